/*
 * Tests the crash report window. The fixture's SetUp also prepares a log, and each test opens a
 * window for it, drives buttons, switches or keys, and then checks the widgets, the stored
 * defaults, the log file or captured log lines. Loops delete all controllers at the end of each
 * case so the next one starts without a window. EMAIL and XDG_DATA_HOME are set per test to steer
 * the email field and where discarded logs go.
 */
#include "Shared Code/KTLCrashReporterWindowController.h"

#include "Shared Code/KTLCrashReporter.h"
#include "platform/DateFormat.h"
#include "platform/InternalInconsistency.h"
#include "platform/Log.h"
#include "tests/crash/CrashReporterFixture.h"
#include "tests/crash/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using zul::KTLCrashReporter;
using zul::KTLCrashReporterWindowController;
using zul::test::InfoPlistBundle;
using zul::test::LogCapture;

// This is a ceiling only: qWaitForWindowActive returns as soon as the window is active.
constexpr int kGenerousWaitMs = 60000;

class KTLCrashReporterWindowControllerTest : public zul::test::CrashReporterFixture {
protected:
    void SetUp() override {
        CrashReporterFixture::SetUp();
        prepareNewLog();
    }

    template <typename T = QWidget>
    static T* child(KTLCrashReporterWindowController* controller, const char* name) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. A missing widget is recorded as a failure and null is returned.
        T* widget = controller->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(KTLCrashReporterWindowControllerTest, TheTitleNamesTheApplicationAndItsShortVersion) {
    const struct {
        std::optional<QString> version;
        QString title;
    } cases[] = {
        {QStringLiteral("1.0"), QStringLiteral("Crash Reporter: ZUL (1.0)")},
        {std::nullopt, QStringLiteral("Crash Reporter: ZUL")},
    };
    for (const auto& c : cases) {
        QVariantMap info = InfoPlistBundle::zulInfo();
        // The short version is removed and put back only in the first case. In the second case the
        // title drops the parenthesized part.
        info.remove(QStringLiteral("CFBundleShortVersionString"));
        if (c.version) {
            info.insert(QStringLiteral("CFBundleShortVersionString"), *c.version);
        }
        useInfo(info);
        EXPECT_EQ(showWindow()->windowTitle(), c.title);
        qDeleteAll(controllers());
    }
}

TEST_F(KTLCrashReporterWindowControllerTest, TheWindowOpensReadyForTheUsersDescription) {
    for (const std::optional<QByteArray>& email :
         {std::optional<QByteArray>("someone@example.org"), std::optional<QByteArray>()}) {
        SCOPED_TRACE(email.value_or("no EMAIL").toStdString());
        if (email) {
            // Each case sets or clears EMAIL before the window opens, because the window takes its
            // address from it.
            qputenv("EMAIL", *email);
        } else {
            qunsetenv("EMAIL");
        }
        KTLCrashReporterWindowController* controller = showWindow();
        QPlainTextEdit* comments = controller->commentsTextView();
        EXPECT_EQ(
            comments->placeholderText(),
            QStringLiteral("Please enter a description of the actions leading up to the crash."));
        // The comments view opens at 10 points and holds the focus, so the user can type right
        // away.
        EXPECT_EQ(comments->font().pointSize(), 10);
        EXPECT_EQ(controller->focusWidget(), comments);
        EXPECT_EQ(controller->emailAddress(),
                  email ? std::optional<QString>(QString::fromUtf8(*email)) : std::nullopt);
        EXPECT_EQ(child<QLineEdit>(controller, "emailAddressField")->text(),
                  QString::fromUtf8(email.value_or(QByteArray())));
        // Both switches are on by registration, and nothing is written.
        EXPECT_TRUE(child<QCheckBox>(controller, "includeSystemInformationSwitch")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(controller, "includeEmailAddressSwitch")->isChecked());
        EXPECT_FALSE(m_defaults->containsKey(
            KTLCrashReporterWindowController::kIncludeAnonymousSystemInformationKey));
        EXPECT_FALSE(
            m_defaults->containsKey(KTLCrashReporterWindowController::kIncludeEmailAddressKey));
        for (QPushButton* button : {controller->reportButton(), controller->ignoreButton(),
                                    controller->discardButton()}) {
            EXPECT_TRUE(button->isEnabled());
        }
        // No work is in progress, so all three buttons are enabled and the progress indicator is
        // hidden.
        EXPECT_FALSE(controller->progressIndicator()->isVisible());
        qDeleteAll(controllers());
    }
}

TEST_F(KTLCrashReporterWindowControllerTest, TabAndShiftTabMoveTheFocusInsteadOfTyping) {
    KTLCrashReporterWindowController* controller = showWindow();
    controller->activateWindow();
    // Focus moves are read through QApplication::focusWidget, which follows the active window, so
    // the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller, kGenerousWaitMs));
    QPlainTextEdit* comments = controller->commentsTextView();
    comments->setFocus();
    QTest::keyClicks(comments, QStringLiteral("It froze"));
    QTest::keyClick(comments, Qt::Key_Return);

    QTest::keyClick(comments, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(),
              child<QCheckBox>(controller, "includeSystemInformationSwitch"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), comments);
    QTest::keyClick(comments, Qt::Key_Backtab, Qt::ShiftModifier);
    // From the comments view, Backtab wraps around to the report button.
    EXPECT_EQ(QApplication::focusWidget(), controller->reportButton());

    // Return stays in the text as a newline, while Tab and Backtab only moved focus and added no
    // characters.
    EXPECT_EQ(comments->toPlainText(), QStringLiteral("It froze\n"));
}

TEST_F(KTLCrashReporterWindowControllerTest, IgnoreHidesTheWindowAndKeepsTheLogForTheNextLaunch) {
    KTLCrashReporterWindowController* controller = showWindow();
    QPointer<KTLCrashReporterWindowController> alive(controller);
    controller->ignoreButton()->click();
    EXPECT_FALSE(controller->isVisible());
    // Flushing deferred deletes lets any deleteLater run; the QPointer still being set shows that
    // ignore only hides the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive);  // hidden, not closed
    EXPECT_TRUE(QFile::exists(m_log));
    EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_lastReport);

    KTLCrashReporter::checkForNewCrashes(*m_defaults);
    ASSERT_NE(shownController(), nullptr);
    // The date is unchanged, so the next check offers the same log again.
    EXPECT_EQ(shownController()->crashLogPath(), m_log);
}

TEST_F(KTLCrashReporterWindowControllerTest, DiscardMovesTheLogToTheTrash) {
    // This is the freedesktop trash layout under XDG_DATA_HOME. A file left there from an earlier
    // run is removed first, so the existence check proves this move.
    const QString trashed =
        QDir(qEnvironmentVariable("XDG_DATA_HOME"))
            .filePath(QStringLiteral("Trash/files/") + QFileInfo(m_log).fileName());
    QFile::remove(trashed);
    KTLCrashReporterWindowController* controller = showWindow();
    controller->discardButton()->click();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_FALSE(QFile::exists(m_log));
    EXPECT_TRUE(QFile::exists(trashed));
    EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), m_lastReport);
}

TEST_F(KTLCrashReporterWindowControllerTest, DiscardWithNoTrashKeepsTheLogWhereItWas) {
    KTLCrashReporterWindowController* controller = showWindow();
    // No Trash can be made where the data folder is a file; Qt would then
    // put the log under the working folder.
    QTemporaryDir workingFolder;
    const QString noData = workingFolder.filePath(QStringLiteral("not-a-folder"));
    QFile(noData).open(QIODevice::WriteOnly);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(noData));
    const QString savedCurrent = QDir::currentPath();
    QDir::setCurrent(workingFolder.path());
    LogCapture log;
    controller->discardButton()->click();
    // The working folder and XDG_DATA_HOME are restored right after the click, before any
    // expectation runs.
    QDir::setCurrent(savedCurrent);
    qputenv("XDG_DATA_HOME", dataHome);

    EXPECT_FALSE(controller->isVisible());
    EXPECT_TRUE(QFile::exists(m_log));
    // No files folder under the working folder shows the log did not land there instead.
    EXPECT_FALSE(QFileInfo::exists(workingFolder.filePath(QStringLiteral("files"))));
    const QString failure =
        QStringLiteral("KTLCrashReporter: Unable to move %1 to trash: ").arg(m_log);
    // filter matches substrings, so the line may carry error text after the colon; exactly one
    // such line is expected.
    EXPECT_EQ(log.lines().filter(failure).size(), 1) << log.lines().join(u'\n').toStdString();
}

TEST_F(KTLCrashReporterWindowControllerTest, DiscardOfALogAlreadyGoneIsLoggedAndHidesTheWindow) {
    KTLCrashReporterWindowController* controller = showWindow();
    ASSERT_TRUE(QFile::remove(m_log));
    LogCapture log;
    controller->discardButton()->click();
    EXPECT_FALSE(controller->isVisible());
    // The log is removed before the click, so discard logs that it is missing and still hides the
    // window.
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("KTLCrashReporter: Unable to create FSRef for file %1").arg(m_log)));
}

TEST_F(KTLCrashReporterWindowControllerTest, TheSwitchesAreWrittenWhenTheUserChangesThem) {
    qputenv("EMAIL", "someone@example.org");
    KTLCrashReporterWindowController* controller = showWindow();
    // The form values are read again after each change.
    const auto values = [controller] { return controller->crashReportFormValues(); };
    EXPECT_EQ(values().value(QStringLiteral("systemInformationIncluded")), QVariant(true));
    EXPECT_TRUE(values().contains(QStringLiteral("machine")));
    EXPECT_EQ(values().value(QStringLiteral("emailAddress")),
              QVariant(QStringLiteral("someone@example.org")));

    child<QCheckBox>(controller, "includeSystemInformationSwitch")->click();
    child<QCheckBox>(controller, "includeEmailAddressSwitch")->click();
    // A fresh UserDefaults read from the same file shows the values reached disk, not only memory.
    const platform::UserDefaults reread(m_defaults->filePath());
    EXPECT_FALSE(
        reread.boolForKey(KTLCrashReporterWindowController::kIncludeAnonymousSystemInformationKey));
    EXPECT_FALSE(reread.boolForKey(KTLCrashReporterWindowController::kIncludeEmailAddressKey));
    EXPECT_EQ(values().value(QStringLiteral("systemInformationIncluded")), QVariant(false));
    // Turning system information off drops the machine entry. Turning the email off drops the
    // address and disables its field.
    EXPECT_FALSE(values().contains(QStringLiteral("machine")));
    EXPECT_FALSE(values().contains(QStringLiteral("emailAddress")));
    QLineEdit* field = child<QLineEdit>(controller, "emailAddressField");
    EXPECT_FALSE(field->isEnabled());

    // An address the user types is the one sent.
    child<QCheckBox>(controller, "includeEmailAddressSwitch")->click();
    EXPECT_TRUE(field->isEnabled());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("other@example.org"));
    // Typing over the selected text replaces the EMAIL value in the form.
    EXPECT_EQ(values().value(QStringLiteral("emailAddress")),
              QVariant(QStringLiteral("other@example.org")));
}

TEST_F(KTLCrashReporterWindowControllerTest, TheDateIsWrittenInThePreferredReportingLocale) {
    const QString key = KTLCrashReporterWindowController::kPreferredReportingLocaleKey;
    const struct {
        QString inDefaults, inInfo, expected;
    } cases[] = {
        {{}, {}, QStringLiteral("en_US")},
        {{}, QStringLiteral("fr_FR"), QStringLiteral("fr_FR")},
        {QStringLiteral("de_DE"), QStringLiteral("fr_FR"), QStringLiteral("de_DE")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QVariantMap info = InfoPlistBundle::zulInfo();
        if (!c.inInfo.isEmpty()) {
            info.insert(key, c.inInfo);
        }
        useInfo(info);
        m_defaults->setObject(key, c.inDefaults.isEmpty() ? QVariant() : QVariant(c.inDefaults));
        KTLCrashReporterWindowController* controller = showWindow();
        const auto format = [&c](const QDateTime& moment) {
            return platform::localizedStringFromDate(moment, platform::DateFormatStyle::Medium,
                                                     platform::DateFormatStyle::Medium, c.expected);
        };
        const QDateTime before = QDateTime::currentDateTime();
        const QString date =
            controller->crashReportFormValues().value(QStringLiteral("date")).toString();
        const QDateTime after = QDateTime::currentDateTime();
        // The clock is read before and after the call, and matching either reading covers a second
        // boundary that falls during formatting.
        EXPECT_TRUE(date == format(before) || date == format(after)) << date.toStdString();
        qDeleteAll(controllers());
    }
}

TEST_F(KTLCrashReporterWindowControllerTest, ClosingTheWindowEndsTheController) {
    QPointer<KTLCrashReporterWindowController> controller(showWindow());
    // While the window is shown, the controller holds a reference to itself.
    EXPECT_EQ(controller->self_reference(), controller.data());
    controller->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After close and a flush of deferred deletes the QPointer is null, so closing the window
    // deletes the controller.
    EXPECT_TRUE(controller.isNull());
}

TEST_F(KTLCrashReporterWindowControllerTest, AWindowNeedsALogAndAnAddress) {
    const struct {
        QString path;
        QUrl url;
        const char* failure;
    } cases[] = {
        {QString(), QUrl(QStringLiteral("http://127.0.0.1:9/")), "nil != crashLogPath"},
        {QStringLiteral("/tmp/ZUL.crash"), QUrl(), "nil != submissionURL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        try {
            // Each case leaves one argument empty. The call raises the parameter check naming that
            // argument and creates no controller.
            KTLCrashReporterWindowController::showWindowForCrashLogPath(c.path, c.url, *m_defaults);
            ADD_FAILURE() << "no exception";
        } catch (const platform::InternalInconsistency& e) {
            EXPECT_EQ(e.reason(), QStringLiteral("Invalid parameter not satisfying: %1")
                                      .arg(QLatin1String(c.failure)));
        }
        EXPECT_TRUE(controllers().isEmpty());
    }
}

}  // namespace
