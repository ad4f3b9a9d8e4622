/*
 * Drives QtAlertPresenter's dialogs over a shown main window. Each test first queues an action
 * with whenUp, then calls a blocking method such as runModal or runOpenPanel; that dialog runs its
 * own event loop, where the queued action finds it, reads it and answers it. The tests check the
 * answer codes, the suppression check box, whether AlertPresenter reports a modal session, which
 * window a sheet is attached to, and how the open panel treats library packages, plain folders and
 * files.
 */
#include "platform/ui/QtAlertPresenter.h"

#include "platform/ui/OpenPanelDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using platform::Alert;
using platform::AlertPresenter;
using platform::OpenPanel;
using platform::OpenPanelDialog;
using platform::OpenPanelResult;
using platform::QtAlertPresenter;

// Acts on the application-modal dialog as soon as it is up.
template <typename Dialog>
void whenUp(std::function<void(Dialog*)> act) {
    // A zero timer fires only once control is back in an event loop. When the call that opens the
    // dialog blocks, that loop is the dialog's own, and the active modal widget is the dialog. If
    // it is not a Dialog, the failed assertion ends only this lambda, and act is not run.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

// Returns the first button whose text is title, or null when none has it.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

class QtAlertPresenterTest : public ::testing::Test {
protected:
    // Waits for the window to be exposed, so the presenter's dialogs open over a window that is on
    // screen.
    void SetUp() override {
        m_window.resize(400, 300);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QMainWindow m_window;
    // Declared after m_window, so the window exists when the presenter is built with it and is
    // destroyed after the presenter.
    QtAlertPresenter m_presenter{&m_window};
};

TEST_F(QtAlertPresenterTest, ModalAlertAnswersWithTheButtonPressed) {
    const struct {
        QStringList buttons;
        QString press;  // empty: the Escape key
        int expected;
    } cases[] = {
        {{}, QStringLiteral("OK"), 1000},
        {{QStringLiteral("Library"), QStringLiteral("Selection")}, QStringLiteral("Library"), 1000},
        {{QStringLiteral("Library"), QStringLiteral("Selection")},
         QStringLiteral("Selection"),
         1001},
        {{QStringLiteral("Library"), QStringLiteral("Selection")}, QString(), 1001},
    };
    // With no buttons the box shows one OK button. Answers count from 1000 for the first button,
    // and Escape with two buttons answers as the second, 1001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press.toStdString());
        Alert alert;
        alert.messageText = QStringLiteral("Selection Mode");
        alert.informativeText = QStringLiteral("Do you wish to compare?");
        alert.buttons = c.buttons;
        QString text;
        QString informative;
        QStringList titles;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool modalSession = false;
        whenUp<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            for (QAbstractButton* button : box->buttons()) {
                titles.append(button->text());
            }
            // Read while the box is up. The check after runModal shows the presenter reports a
            // modal session only while the alert runs.
            modalSession = AlertPresenter::modalSessionActive();
            if (c.press.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                buttonTitled(box, c.press)->click();
            }
        });
        EXPECT_EQ(m_presenter.runModal(alert), c.expected);
        EXPECT_EQ(text, QStringLiteral("Selection Mode"));
        EXPECT_EQ(informative, QStringLiteral("Do you wish to compare?"));
        EXPECT_EQ(icon, QMessageBox::Warning);
        // Both lists are sorted, so the test checks which titles appear, not the order the box
        // lays them out in.
        titles.sort();
        QStringList expectedTitles =
            c.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : c.buttons;
        expectedTitles.sort();
        EXPECT_EQ(titles, expectedTitles);
        EXPECT_TRUE(modalSession);
        EXPECT_FALSE(AlertPresenter::modalSessionActive());
    }
}

TEST_F(QtAlertPresenterTest, ADismissableAlertPutAwayWithoutAButtonHasNoAnswer) {
    const struct {
        const char* how;
        std::function<void(QMessageBox*)> act;
        int expected;
    } cases[] = {
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
         platform::kAlertDismissedReturn},
        {"its window closed", [](QMessageBox* box) { box->close(); },
         platform::kAlertDismissedReturn},
        {"second button",
         [](QMessageBox* box) { buttonTitled(box, QStringLiteral("Selection"))->click(); }, 1001},
    };
    // When the alert is dismissable, Escape or closing its window gives kAlertDismissedReturn
    // instead of the second button's 1001. Pressing a button still answers with that button's
    // code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Alert alert;
        alert.messageText = QStringLiteral("Selection Mode");
        alert.buttons = {QStringLiteral("Library"), QStringLiteral("Selection")};
        alert.dismissable = true;
        whenUp<QMessageBox>(c.act);
        EXPECT_EQ(m_presenter.runModal(alert), c.expected);
    }
}

TEST_F(QtAlertPresenterTest, TheSuppressionCheckBoxComesBackWithTheAnswer) {
    const struct {
        const char* what;
        bool tick;
        QString press;  // empty: the Escape key
        int expected;
    } cases[] = {
        {"ticked, second button", true, QStringLiteral("Do Not Move"), 1001},
        {"ticked, Escape", true, QString(), 1001},
        {"not ticked, Escape", false, QString(), 1001},
        {"ticked, first button", true, QStringLiteral("Move"), 1000},
    };
    // The check box's state comes back whatever ends the alert, Escape included, and Escape still
    // answers 1001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Alert alert;
        alert.messageText = QStringLiteral("Move?");
        alert.buttons = {QStringLiteral("Move"), QStringLiteral("Do Not Move")};
        alert.showsSuppressionButton = true;
        QString title;
        bool smallFont = false;
        whenUp<QMessageBox>([&](QMessageBox* box) {
            QCheckBox* check = box->checkBox();
            ASSERT_NE(check, nullptr);
            title = check->text();
            // Passes when the check box's point size is no larger than the box's own.
            smallFont = check->font().pointSizeF() <= box->font().pointSizeF();
            check->setChecked(c.tick);
            if (c.press.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                buttonTitled(box, c.press)->click();
            }
        });
        const platform::ModalAnswer answer = m_presenter.runModalWithSuppression(alert);
        EXPECT_EQ(answer.code, c.expected);
        EXPECT_EQ(answer.suppressionButtonOn, c.tick);
        EXPECT_EQ(title, QStringLiteral("Do not show this message again"));
        EXPECT_TRUE(smallFont);
    }
    // Without the check box the answer never says it is on.
    Alert plain;
    // An alert without showsSuppressionButton has no check box, and its answer reports the box
    // off.
    whenUp<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->checkBox(), nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_FALSE(m_presenter.runModalWithSuppression(plain).suppressionButtonOn);
}

TEST_F(QtAlertPresenterTest, SheetIsUpOnTheMainWindowWhenBeginSheetReturns) {
    Alert alert;
    alert.messageText = QStringLiteral("All Done");
    alert.informativeText = QStringLiteral("Found 2 duplicates.");
    std::optional<int> answer;
    // beginSheet returns at once. The callback only records the code, so answer stays empty until
    // a button is pressed.
    m_presenter.beginSheet(alert, [&answer](int code) { answer = code; });

    // The sheet is a child of the main window, shown window-modal, and no modal session is started
    // for it.
    auto* sheet = m_window.findChild<QMessageBox*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->text(), QStringLiteral("All Done"));
    EXPECT_EQ(sheet->informativeText(), QStringLiteral("Found 2 duplicates."));
    EXPECT_FALSE(AlertPresenter::modalSessionActive());
    EXPECT_FALSE(answer.has_value());

    buttonTitled(sheet, QStringLiteral("OK"))->click();
    // qWaitFor runs the event loop, which the answer and the sheet's removal need after the click;
    // OK answers 1000.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    EXPECT_EQ(*answer, 1000);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return m_window.findChild<QMessageBox*>() == nullptr; }, 30000));
}

TEST_F(QtAlertPresenterTest, SheetGoesOnTheWindowTheAlertNames) {
    QWidget other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    Alert alert;
    alert.messageText = QStringLiteral("Sent");
    alert.sheetWindow = &other;
    // alert.sheetWindow picks the parent: the sheet becomes a child of other, and none appears on
    // the main window. The callback here is null.
    m_presenter.beginSheet(alert, nullptr);

    auto* sheet = other.findChild<QMessageBox*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(m_window.findChild<QMessageBox*>(), nullptr);
    // Closed so no sheet is left up when other is destroyed.
    sheet->close();
}

// A folder with two library packages, a plain folder and a picture.
class OpenPanelTest : public QtAlertPresenterTest {
protected:
    // Builds the folder the open panel starts in. It holds two folders named as packages of the
    // allowed types, a plain folder, and an empty picture.jpg that opening for writing creates.
    void SetUp() override {
        QtAlertPresenterTest::SetUp();
        for (const char* folder : {"Photos.photolibrary", "Old.aplibrary", "Plain"}) {
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(folder)));
        }
        QFile picture(path(QStringLiteral("picture.jpg")));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Accepts files of the two package types only, starting in the test folder.
    OpenPanel libraryPanel() const {
        OpenPanel panel;
        panel.canChooseFiles = true;
        panel.allowedFileTypes = {QStringLiteral("aplibrary"), QStringLiteral("photolibrary")};
        panel.directory = m_dir.path();
        return panel;
    }

    // Takes both files and folders, with a title and a message for the panel to show.
    OpenPanel readAccessPanel() const {
        OpenPanel panel;
        panel.title = QStringLiteral("Read Access Required");
        panel.message = QStringLiteral("ZUL Requires read access to picture.jpg.");
        panel.canChooseFiles = true;
        panel.canChooseDirectories = true;
        panel.directory = m_dir.path();
        return panel;
    }

    QTemporaryDir m_dir;
};

TEST_F(OpenPanelTest, LibraryPanelChoosesPackagesAndEntersOtherFolders) {
    const struct {
        QStringList tried;          // chosen one after the other
        QString expectedChoice;     // empty: the panel stays open
        QString expectedDirectory;  // where the panel is when it stays open
    } cases[] = {
        {{QStringLiteral("Photos.photolibrary")}, QStringLiteral("Photos.photolibrary"), {}},
        {{QStringLiteral("Old.aplibrary")}, QStringLiteral("Old.aplibrary"), {}},
        {{QStringLiteral("Plain")}, {}, QStringLiteral("Plain")},
        {{QStringLiteral("picture.jpg")}, {}, QString()},
    };
    // choose reports whether the panel closed on the choice. A package closes it with the
    // package's URL. A plain folder is entered and the panel stays open. picture.jpg, not of an
    // allowed type, leaves the panel in the test folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tried.join(QLatin1Char(',')).toStdString());
        bool closed = false;
        QString directory;
        bool modalSession = false;
        whenUp<OpenPanelDialog>([&](OpenPanelDialog* panel) {
            modalSession = AlertPresenter::modalSessionActive();
            for (const QString& name : c.tried) {
                closed = panel->choose({path(name)});
            }
            directory = panel->fileDialog()->directory().absolutePath();
            // A panel left open is rejected, so that runOpenPanel returns with ok false.
            if (!closed) {
                panel->reject();
            }
        });
        const OpenPanelResult result = m_presenter.runOpenPanel(libraryPanel());
        EXPECT_TRUE(modalSession);
        if (c.expectedChoice.isEmpty()) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(directory,
                      c.expectedDirectory.isEmpty() ? m_dir.path() : path(c.expectedDirectory));
        } else {
            ASSERT_TRUE(result.ok);
            ASSERT_EQ(result.urls.size(), 1);
            EXPECT_EQ(result.urls[0], QUrl::fromLocalFile(path(c.expectedChoice)));
        }
    }
}

TEST_F(OpenPanelTest, OpeningAPackageWithADoubleClickChoosesIt) {
    whenUp<OpenPanelDialog>([&](OpenPanelDialog* panel) {
        // directoryEntered is what the file dialog emits when a folder is opened. For a package,
        // the panel takes it as the choice and closes with its URL.
        Q_EMIT panel->fileDialog()->directoryEntered(path(QStringLiteral("Photos.photolibrary")));
    });
    const OpenPanelResult result = m_presenter.runOpenPanel(libraryPanel());
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.urls,
              QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("Photos.photolibrary")))});
}

TEST_F(OpenPanelTest, ReadAccessPanelShowsItsMessageAndTakesFilesAndFolders) {
    for (const QString& name : {QStringLiteral("picture.jpg"), QStringLiteral("Plain")}) {
        SCOPED_TRACE(name.toStdString());
        QString title;
        QString message;
        // The panel's title and the text of its label named openPanelMessage are read while it is
        // up. The file and the folder are both accepted.
        whenUp<OpenPanelDialog>([&](OpenPanelDialog* panel) {
            title = panel->windowTitle();
            message = panel->findChild<QLabel*>(QStringLiteral("openPanelMessage"))->text();
            panel->choose({path(name)});
        });
        const OpenPanelResult result = m_presenter.runOpenPanel(readAccessPanel());
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.urls, QList<QUrl>{QUrl::fromLocalFile(path(name))});
        EXPECT_EQ(title, QStringLiteral("Read Access Required"));
        EXPECT_EQ(message, QStringLiteral("ZUL Requires read access to picture.jpg."));
    }
}

TEST_F(OpenPanelTest, PanelStartsInTheNearestFolderThatExists) {
    OpenPanel panel = libraryPanel();
    // Neither gone nor deeper exists, so the panel opens in Plain, the nearest folder on the path
    // that does.
    panel.directory = path(QStringLiteral("Plain/gone/deeper"));
    QString directory;
    whenUp<OpenPanelDialog>([&](OpenPanelDialog* dialog) {
        directory = dialog->fileDialog()->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_FALSE(m_presenter.runOpenPanel(panel).ok);
    EXPECT_EQ(directory, path(QStringLiteral("Plain")));
}

}  // namespace
