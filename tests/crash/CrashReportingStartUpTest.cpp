#include "Shared Code/KTLCrashReporter.h"
#include "Shared Code/KTLCrashReporterWindowController.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/Log.h"
#include "tests/crash/CrashReporterFixture.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

// The crash-log check as the last step of start-up: whatever it raises is
// logged once, and ZUL starts all the same; the window it offers ends
// start-up in front of the main window, with the focus.

namespace {

using zul::KTLCrashReporter;
using zul::KTLCrashReporterWindowController;
using zul::test::InfoPlistBundle;

constexpr int kGenerousWaitMs = 120000;

class CrashReportingStartUpTest : public zul::test::CrashReporterFixture {
protected:
    void SetUp() override {
        CrashReporterFixture::SetUp();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                (QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"))).toUtf8());
        // The test bundle lies outside any Applications folder: without this
        // the move offer, answered by its first button, would move it and
        // end the test's process before the crash-log check.
        m_defaults->setBool(QStringLiteral("moveToApplicationsFolderAlertSuppress"), true);
        prepareNewLog();
    }
};

TEST_F(CrashReportingStartUpTest, ACrashReporterThatCannotWorkIsLoggedAndStartUpGoesOn) {
    const struct {
        const char* what;
        std::optional<QString> address;  // none: no address anywhere
        QString logged;                  // empty: the window is offered
    } cases[] = {
        {"no address", std::nullopt,
         QStringLiteral("Missing KTLCrashReporterCrashSubmissionURL: You must specify the URL for "
                        "crash log submission as the KTLCrashReporterCrashSubmissionURL in either "
                        "Info.plist or the user defaults!")},
        {"no URL", QStringLiteral("http://exa mple.org/%zz"),
         QStringLiteral("Crash reports cannot be offered: Invalid parameter not satisfying: nil "
                        "!= submissionURL")},
        {"an address", QStringLiteral("http://127.0.0.1:9/reports"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap info = InfoPlistBundle::zulInfo();
        info.remove(KTLCrashReporter::kCrashSubmissionURLKey);
        if (c.address) {
            info.insert(KTLCrashReporter::kCrashSubmissionURLKey, *c.address);
        }
        useInfo(info);
        QStringList logged;
        std::mutex mutex;
        platform::setLogSink([&](const QString& line) {
            std::lock_guard lock(mutex);
            logged.append(line);
        });
        {
            zul::Application application(m_defaults.get());
            application.finishLaunching();
            EXPECT_TRUE(application.window().isVisible());
            if (c.logged.isEmpty()) {
                ASSERT_NE(shownController(), nullptr);
                EXPECT_EQ(shownController()->crashLogPath(), m_log);
            } else {
                EXPECT_TRUE(controllers().isEmpty());
            }
        }
        platform::setLogSink(nullptr);
        if (!c.logged.isEmpty()) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(logged.count(c.logged), 1) << logged.join(u'\n').toStdString();
        }
        qDeleteAll(controllers());
    }
}

TEST_F(CrashReportingStartUpTest, TheReportWindowEndsStartUpInFrontWithTheFocus) {
    zul::Application application(m_defaults.get());
    application.finishLaunching();
    KTLCrashReporterWindowController* report = shownController();
    ASSERT_NE(report, nullptr);
    QWidget& main = application.window();
    // Once the window system has told of an activation, every one that
    // start-up asked for has been asked for; the rest are handled at once.
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QApplication::activeWindow() != nullptr; }, kGenerousWaitMs));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();

    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), report);
    EXPECT_EQ(QGuiApplication::focusWindow(), report->windowHandle());
    EXPECT_TRUE(report->isActiveWindow());
    EXPECT_FALSE(main.isActiveWindow());
    // Where the two overlap, the report window is the one on top.
    const QPoint centre = report->geometry().center();
    ASSERT_TRUE(main.geometry().contains(centre));
    EXPECT_EQ(QApplication::topLevelAt(centre), report);
}

}  // namespace
