/*
 * Tests the main window against the AppDelegate it shows. Each test builds a fresh UserDefaults
 * file in a temporary directory, an AppDelegate over it and a shown MainWindow. It then drives
 * widgets found by object name and checks the delegate's state, the stored defaults and the alerts
 * recorded by a ScriptedAlertPresenter installed as the current presenter. Several values are sent
 * from worker threads, so the checks wait for them to reach the labels through the event loop.
 * SampleRunTest adds a sample library opened in photoapp::StandInApplication so that runs really
 * tag photos, and reads the library's keywords back after each run.
 */
#include "app/MainWindow.h"

#include "app/AppDelegate.h"
#include "app/TextFieldModel.h"
#include "detection/comprehensiveMode.h"
#include "library/KeptSelection.h"
#include "library/SBUtils-iPhoto.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/AlertPresenter.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/OpenPanelDialog.h"
#include "platform/ui/QtAlertPresenter.h"
#include "scripts/sample-library/SampleLibrary.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using zul::AppDelegate;
using zul::MainWindow;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The presenter is installed before the delegate and window exist, so any alert raised
        // while they are built is recorded rather than shown.
        platform::AlertPresenter::setCurrent(&m_presenter);
        // Points the system bus at a socket path inside the fresh temporary directory, where the
        // test creates no socket, so any attempt to reach the system bus fails instead of talking
        // to the host's bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                (QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"))).toUtf8());
        // The defaults file lives in the per-test directory, so every test starts from a file that
        // does not yet exist.
        m_defaults =
            std::make_unique<platform::UserDefaults>(m_dir.filePath(QStringLiteral("d.ini")));
        // The delegate keeps a raw pointer to the defaults, so m_defaults must stay alive until
        // the delegate is gone; TearDown and the member order both see to that.
        m_delegate = std::make_unique<AppDelegate>(m_defaults.get());
        m_window = std::make_unique<MainWindow>(*m_delegate);
        m_window->show();
        // Later checks of isVisible and of the window size only mean something once the window is
        // on screen; an ASSERT here skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void TearDown() override {
        // The window is built over a reference to the delegate, so it is destroyed first.
        m_window.reset();
        m_delegate.reset();
        // Leaves no current presenter pointing at m_presenter once the fixture is destroyed.
        platform::AlertPresenter::setCurrent(nullptr);
    }

    template <typename T>
    T* widget(const char* name) {
        // findChild searches all descendants by object name and yields nullptr when no child of
        // type T has that name; callers that dereference the result rely on the name existing.
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    // The sheets shown so far whose title is `title`.
    int sheetsTitled(const QString& title) const {
        // Adds each match as a bool, counting only alerts shown as sheets; alerts of any other
        // kind with the same title are not counted.
        int n = 0;
        for (const auto& shown : m_presenter.shown()) {
            n += shown.kind == platform::ScriptedAlertPresenter::Shown::Kind::Sheet &&
                 shown.alert.messageText == title;
        }
        return n;
    }

    // Waits until the run started last has completed.
    bool runEnds() {
        // qWaitFor keeps processing events while it polls, which lets the run's queued updates
        // arrive; it gives up after 20 seconds and returns false, and callers assert on that.
        return QTest::qWaitFor([&] { return !m_delegate->runInProgress(); }, 20000);
    }

    // Declaration order sets destruction order: the directory outlives the defaults file, and the
    // presenter outlives the delegate and window that may still call it.
    QTemporaryDir m_dir;
    platform::ScriptedAlertPresenter m_presenter;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainWindow> m_window;
};

// Each field is looked up by both type and object name, so a renamed widget or one of the wrong
// type fails here; the button texts carry '&' mnemonics.
TEST_F(MainWindowTest, ShowsEveryPartOfARunUnderItsOwnName) {
    for (const char* name :
         {"infoText", "processingText", "currentText", "totalText", "fileAText", "fileBText",
          "etaString", "hashDuplicateCount", "originalCount", "trashedCount",
          "filenameDuplicateCount", "dateDuplicateCount", "fileSizeDupeCount", "similarCount",
          "selectionCount", "libraryCount"}) {
        EXPECT_NE(widget<QLabel>(name), nullptr) << name;
    }
    EXPECT_NE(widget<QProgressBar>("progressIndicator"), nullptr);
    EXPECT_NE(widget<QWidget>("startButtonsArea"), nullptr);
    EXPECT_NE(widget<QWidget>("infoTextViewArea"), nullptr);
    EXPECT_EQ(widget<QPushButton>("pauseButton")->text(), QStringLiteral("&Pause"));
    EXPECT_EQ(widget<QPushButton>("cancelButton")->text(), QStringLiteral("&Cancel"));
}

// Every value is sent from its own thread. A label only changes once the update crosses to the GUI
// thread, so each case waits for the text instead of reading it at once.
TEST_F(MainWindowTest, FieldsFollowValuesSentFromAWorker) {
    const struct {
        const char* label;
        std::function<void(AppDelegate&)> send;
        QString shown;
    } cases[] = {
        {"processingText", [](AppDelegate& d) { d.setProcessingText(QStringLiteral("Hashing")); },
         QStringLiteral("Hashing")},
        {"currentText", [](AppDelegate& d) { d.cfgCurrentText(QStringLiteral("12")); },
         QStringLiteral("12")},
        {"totalText", [](AppDelegate& d) { d.cfgTotalText(1200); }, QStringLiteral("1200")},
        {"fileAText", [](AppDelegate& d) { d.cfgFileAText(QStringLiteral("a.jpg")); },
         QStringLiteral("a.jpg")},
        {"fileBText", [](AppDelegate& d) { d.setFileBText(QStringLiteral("b.jpg")); },
         QStringLiteral("b.jpg")},
        {"hashDuplicateCount", [](AppDelegate& d) { d.setHashDuplicateCount(3); },
         QStringLiteral("3")},
        {"originalCount", [](AppDelegate& d) { d.setOriginalCount(4); }, QStringLiteral("4")},
        {"trashedCount", [](AppDelegate& d) { d.setTrashedCount(5); }, QStringLiteral("5")},
        {"filenameDuplicateCount", [](AppDelegate& d) { d.setFilenameDuplicateCount(6); },
         QStringLiteral("6")},
        {"dateDuplicateCount", [](AppDelegate& d) { d.setDateDuplicateCount(7); },
         QStringLiteral("7")},
        {"fileSizeDupeCount", [](AppDelegate& d) { d.setFileSizeDupeCount(8); },
         QStringLiteral("8")},
        {"similarCount", [](AppDelegate& d) { d.setSimilarCount(9); }, QStringLiteral("9")},
        {"selectionCount", [](AppDelegate& d) { d.setSelectionCount(10); }, QStringLiteral("10")},
        {"libraryCount", [](AppDelegate& d) { d.setLibraryCount(11); }, QStringLiteral("11")},
        {"infoText", [](AppDelegate& d) { d.cfgInfoText(QStringLiteral("Loading")); },
         QStringLiteral("Loading")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QLabel* label = widget<QLabel>(c.label);
        ASSERT_NE(label, nullptr);
        // The lambda captures the case and the fixture by reference; joining before the next
        // iteration keeps both alive for the thread's whole life.
        std::thread worker([&] { c.send(*m_delegate); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == c.shown; }, 30000))
            << label->text().toStdString();
        // The join happens even when the wait timed out, so no joinable std::thread is destroyed,
        // which would terminate the process.
        worker.join();
    }
}

// At the window's smallest size the help panel is as narrow as it gets: its
// pictures still fit its width, so it needs no sideways scrolling.
TEST_F(MainWindowTest, TheHelpPanelFitsItsWidthAtTheSmallestWindowSize) {
    // The panel's pictures are loaded through the browser itself, so this checks the names its
    // document uses.
    auto* help = widget<QTextBrowser>("infoTextView");
    ASSERT_NE(help, nullptr);
    // Both pictures must resolve, so the width check below measures a document that really holds
    // them.
    for (const char* picture : {"start-buttons.png", "counts.png"}) {
        EXPECT_FALSE(
            help->loadResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(picture)))
                .isNull())
            << picture;
    }
    // minimumSizeHint is the smallest size the layout allows, which also gives the help panel its
    // narrowest width.
    const QSize smallest = m_window->minimumSizeHint();
    m_window->resize(smallest);
    // The resize may be applied later by the window system, so the test waits until the size it
    // asked for is the size the window has.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->size() == smallest; }, 30000))
        << m_window->width() << "x" << m_window->height();
    // Lets the layout and the scroll bar's range catch up with the new size before the range is
    // read.
    QApplication::processEvents();
    // A maximum of zero means the document fits the viewport with nothing to scroll. On failure,
    // the message prints both widths.
    EXPECT_EQ(help->horizontalScrollBar()->maximum(), 0)
        << "panel " << help->viewport()->width() << " wide, its text "
        << help->document()->idealWidth();
}

// Before any run, the total and its caption are both hidden; setting the current position from a
// worker makes both appear once the event loop delivers it.
TEST_F(MainWindowTest, ThePositionShowsItsTotalOnlyOnceARunHasSetIt) {
    QLabel* total = widget<QLabel>("totalText");
    QLabel* of = widget<QLabel>("totalCaption");
    EXPECT_FALSE(total->isVisible());
    EXPECT_FALSE(of->isVisible());
    std::thread worker([&] { m_delegate->cfgCurrentText(QStringLiteral("all")); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return total->isVisible() && of->isVisible(); }, 30000));
    worker.join();
}

// The bar spans 0 to 10000 and shows the model's value as a share of its maximum. For example, 50
// of 200 is 0.25, or 2500, and 500 of 200 is held at 10000. A busy, animating model sets the range
// to 0..0, Qt's busy look. Stopping the animation brings back 0..10000 at 0, and 100 of 200 shows
// 5000.
TEST_F(MainWindowTest, ProgressBarFollowsItsModel) {
    zul::ProgressBarModel& model = m_delegate->progressIndicatorModel();
    QProgressBar* bar = widget<QProgressBar>("progressIndicator");
    const struct {
        const char* what;
        std::function<void()> change;
        int minimum, maximum, value;
    } cases[] = {
        {"quarter",
         [&] {
             model.setMaxValue(200);
             model.setDoubleValue(50);
         },
         0, 10000, 2500},
        {"past the end", [&] { model.setDoubleValue(500); }, 0, 10000, 10000},
        {"busy",
         [&] {
             model.setIndeterminate(true);
             model.startAnimation();
         },
         0, 0, 0},
        {"still", [&] { model.stopAnimation(); }, 0, 10000, 0},
        {"determinate again",
         [&] {
             model.setIndeterminate(false);
             model.setDoubleValue(100);
         },
         0, 10000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases run in order on one model, so each starts from the state the previous one
        // left; the maximum of 200 set by the first still holds in the last.
        c.change();
        EXPECT_EQ(bar->minimum(), c.minimum);
        EXPECT_EQ(bar->maximum(), c.maximum);
        EXPECT_EQ(bar->value(), c.value);
    }
}

// Pause and cancel stay disabled until prepareForRun. Pausing writes "Paused" to the time-left
// field, and cancelling clears the pause and checks the cancel button in both the widget and the
// delegate's model.
TEST_F(MainWindowTest, PauseAndCancelButtonsDriveTheRunWhileOneIsInProgress) {
    auto* pause = widget<QPushButton>("pauseButton");
    auto* cancel = widget<QPushButton>("cancelButton");
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());

    m_delegate->prepareForRun();
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());

    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(m_delegate->paused());
    EXPECT_EQ(widget<QLabel>("etaString")->text(), QStringLiteral("Paused"));

    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(m_delegate->cancelled());
    EXPECT_FALSE(m_delegate->paused());
    EXPECT_TRUE(cancel->isChecked());
    EXPECT_TRUE(m_delegate->cancelButton().isOn());

    // After runComplete the pause button is disabled again; the cancel button stays checked until
    // the next prepareForRun clears it.
    m_delegate->runComplete();
    EXPECT_FALSE(pause->isEnabled());
    m_delegate->prepareForRun();  // the next run starts with the cancel button off
    EXPECT_FALSE(cancel->isChecked());
    // Ends the second run state so the fixture tears down with no run marked in progress.
    m_delegate->runComplete();
}

// Each start control comes in pairs, a button and the menu action for the same run; both must turn
// off between prepareForRun and runComplete and back on afterwards.
TEST_F(MainWindowTest, StartButtonsAndTheirMenuItemsWorkOnlyWhileNoRunIsInProgress) {
    const struct {
        const char* button;
        const char* menuItem;
    } starts[] = {{"scanLibraryButton", "actionScanLibrary"},
                  {"scanSelectionButton", "actionScanSelection"},
                  {"vozarEzButton", "actionFindSimilar"}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.button);
        auto* button = widget<QPushButton>(start.button);
        auto* item = m_window->findChild<QAction*>(QString::fromLatin1(start.menuItem));
        ASSERT_NE(item, nullptr);
        // A '&' in the label gives the button a keyboard mnemonic.
        EXPECT_TRUE(button->text().contains(QLatin1Char('&')));
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(item->isEnabled());
        m_delegate->prepareForRun();
        EXPECT_FALSE(button->isEnabled());
        EXPECT_FALSE(item->isEnabled());
        m_delegate->runComplete();
        EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(item->isEnabled());
    }
}

TEST_F(MainWindowTest, PreferencesOpenWithCtrlComma) {
    // The preferences dialog already exists as a hidden child of the window; the shortcut only
    // shows it.
    auto* preferences = m_window->findChild<QDialog*>(QStringLiteral("PreferencesWindow"));
    ASSERT_NE(preferences, nullptr);
    EXPECT_FALSE(preferences->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preferences->isVisible(); }, 30000));
}

// get and set are pointers to AppDelegate members, so one loop covers every check box.
// storedWhenOn tells how a box's state is stored: true stores the checked state itself, false
// stores its inverse.
TEST_F(MainWindowTest, OptionCheckBoxesAreBoundBothWays) {
    const struct {
        const char* box;
        QString key;
        bool (AppDelegate::*get)() const;
        void (AppDelegate::*set)(bool);
        bool storedWhenOn;
    } options[] = {
        {"tagAll", AppDelegate::kTagAllKey, &AppDelegate::tagAll, &AppDelegate::setTagAll, true},
        {"tagUnique", AppDelegate::kTagUniqueKey, &AppDelegate::tagUnique,
         &AppDelegate::setTagUnique, true},
        {"tagHashSets", AppDelegate::kTagHashSetsKey, &AppDelegate::tagHashSets,
         &AppDelegate::setTagHashSets, true},
        {"propagateRatings", AppDelegate::kPropRatingsKey, &AppDelegate::propagateRatings,
         &AppDelegate::setPropagateRatings, true},
        {"propagateComments", AppDelegate::kPropCommentsKey, &AppDelegate::propagateComments,
         &AppDelegate::setPropagateComments, true},
        {"autoTrash", AppDelegate::kAutoTrashKey, &AppDelegate::autoTrash,
         &AppDelegate::setAutoTrash, true},
        {"autoVozarEZ", AppDelegate::kAutoVozarEZKey, &AppDelegate::autoVozarEZ,
         &AppDelegate::setAutoVozarEZ, false},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.box);
        auto* box = widget<QCheckBox>(o.box);
        ASSERT_NE(box, nullptr);
        // The box starts out showing whatever the delegate holds, whichever value the defaults
        // file gave it.
        EXPECT_EQ(box->isChecked(), ((*m_delegate).*o.get)());

        // Flipping from the current state makes every click a real change, whatever the starting
        // value.
        const bool wanted = !box->isChecked();
        box->click();
        EXPECT_EQ(((*m_delegate).*o.get)(), wanted);
        // With storedWhenOn true, the stored bool equals the new state; for autoVozarEZ it is the
        // inverse, so checking that box stores false.
        EXPECT_EQ(m_defaults->boolForKey(o.key), wanted == o.storedWhenOn);

        ((*m_delegate).*o.set)(!wanted);
        EXPECT_EQ(box->isChecked(), !wanted);
    }
}

TEST_F(MainWindowTest, OptionChoicesAreBoundBothWaysAndShowEveryStoredValue) {
    const struct {
        const char* box;
        QString key;
        std::int64_t (AppDelegate::*get)() const;
        void (AppDelegate::*set)(std::int64_t);
        // Number of entries the combo box must hold.
        int entries;
        // Stored value -> entry shown.
        std::map<std::int64_t, int> shown;
    } options[] = {
        {"hashOption",
         AppDelegate::kHashOptionKey,
         &AppDelegate::hashOption,
         &AppDelegate::setHashOption,
         6,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, -1}, {-1, -1}}},
        {"propRatingsOption",
         AppDelegate::kRatingOptionKey,
         &AppDelegate::propRatingsOption,
         &AppDelegate::setPropRatingsOption,
         2,
         {{0, 0}, {1, 1}, {7, 1}, {-3, 1}}},
        {"propCommentsOption",
         AppDelegate::kCommentOptionKey,
         &AppDelegate::propCommentsOption,
         &AppDelegate::setPropCommentsOption,
         3,
         {{0, 0}, {1, 1}, {2, 2}, {9, 2}, {-1, 2}}},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.box);
        auto* box = widget<QComboBox>(o.box);
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->count(), o.entries);
        // Walking from the last entry down makes every step after the first a real change of
        // index, including the step to entry 0, so each one must write through to the delegate and
        // the defaults.
        for (int entry = o.entries - 1; entry >= 0; --entry) {
            box->setCurrentIndex(entry);
            EXPECT_EQ(((*m_delegate).*o.get)(), entry);
            EXPECT_EQ(m_defaults->integerForKey(o.key), entry);
        }
        // std::map visits keys in ascending order, so negative values are set first, whatever the
        // written order. Out-of-range values show as follows: for hashOption, 6 and -1 show no
        // entry (-1); for ratings, 7 and -3 show entry 1; for comments, 9 and -1 show entry 2.
        for (const auto& [value, entry] : o.shown) {
            ((*m_delegate).*o.set)(value);
            EXPECT_EQ(box->currentIndex(), entry) << value;
            // Showing a value does not store another one.
            EXPECT_EQ(m_defaults->integerForKey(o.key), value);
        }
    }
}

TEST_F(MainWindowTest, LibraryTabShowsTheLocationAndChoosesItAgain) {
    auto* location = widget<QLineEdit>("libraryLocationText");
    EXPECT_TRUE(location->text().isEmpty());
    const QString chosen = m_dir.filePath(QStringLiteral("Mine.photolibrary"));
    // The queued answer is what the next open panel returns: accepted, with one file URL.
    m_presenter.queuePanelAnswer({true, {QUrl::fromLocalFile(chosen)}});
    widget<QPushButton>("changeLibraryButton")->click();
    EXPECT_EQ(location->text(), chosen);
    EXPECT_EQ(m_delegate->libraryPath(), chosen);

    // A cancelled panel with no URLs leaves the location field empty.
    m_presenter.queuePanelAnswer({false, {}});
    widget<QPushButton>("changeLibraryButton")->click();
    EXPECT_TRUE(location->text().isEmpty());
}

// Records the addresses the window asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(MainWindowTest, WebPageActionsOpenTheAddressesOfInfoPlist) {
    UrlRecorder recorder;
    // QDesktopServices calls the slot named "open" on the recorder for every file URL the window
    // asks it to open.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    // ZUL_TEST_BUNDLE_PATH comes from the build; the README path inside it is the address every
    // control must open.
    const QUrl readme = QUrl::fromLocalFile(QStringLiteral(ZUL_TEST_BUNDLE_PATH) +
                                            QStringLiteral("/Contents/Resources/README.md"));
    const struct {
        const char* control;
        bool isAction;
    } controls[] = {{"webPageButton", false}, {"actionWebPage", true}, {"actionTechSupport", true}};
    for (const auto& c : controls) {
        SCOPED_TRACE(c.control);
        recorder.opened.clear();
        if (c.isAction) {
            m_window->findChild<QAction*>(QString::fromLatin1(c.control))->trigger();
        } else {
            widget<QPushButton>(c.control)->click();
        }
        // Exactly one open per control: none would mean the control does nothing, and two would
        // mean it opens twice.
        ASSERT_EQ(recorder.opened.size(), 1);
        EXPECT_EQ(recorder.opened.front(), readme);
        EXPECT_TRUE(QFileInfo::exists(readme.toLocalFile()));
    }
    // Removed before the local recorder is destroyed, so the desktop services are left holding no
    // dangling handler.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // No error sheet may appear for any of the three opens.
    EXPECT_EQ(sheetsTitled(QStringLiteral("Cannot Open Web Page")), 0);
}

// The pairing shows 1000 choosing the whole library (selectionLibraryMode true) and 1001 choosing
// the selection alone, which matches the order of the buttons "Library" and "Selection".
TEST_F(MainWindowTest, SelectionQuestionAsksHowToCompareAndEveryAnswerStartsTheScan) {
    const struct {
        int answer;
        bool selectionLibraryMode;
    } answers[] = {{1000, true}, {1001, false}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.answer);
        m_presenter.clear();
        // Each pass starts outside selection mode and with the opposite library mode, so the
        // answer itself must set the mode checked afterwards.
        m_delegate->setSelectionMode(false);
        m_delegate->setSelectionLibraryMode(!a.selectionLibraryMode);
        widget<QPushButton>("scanSelectionButton")->click();

        // The recorded list is cleared at the top of each pass, so the question must be the only
        // alert the click raised.
        const auto shown = m_presenter.shown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.front().kind, platform::ScriptedAlertPresenter::Shown::Kind::Sheet);
        EXPECT_EQ(shown.front().alert.messageText, QStringLiteral("Selection Mode"));
        EXPECT_EQ(shown.front().alert.informativeText,
                  QStringLiteral("Do you wish to compare the selected images with the entire "
                                 "library to find duplicates?  Alternatively, ZUL will detect "
                                 "duplicates only amongst the selected images."));
        EXPECT_EQ(shown.front().alert.buttons,
                  QStringList({QStringLiteral("Library"), QStringLiteral("Selection")}));
        // Asked, not started yet.
        EXPECT_TRUE(m_delegate->selectionMode());
        EXPECT_FALSE(m_delegate->runInProgress());

        // Runs the sheet's completion with the answer code, which is what starts the scan.
        m_presenter.answerSheet(a.answer);
        EXPECT_EQ(m_delegate->selectionLibraryMode(), a.selectionLibraryMode);
        EXPECT_TRUE(m_delegate->runInProgress());
        // The photo application is not running: the scan tells so and ends.
        EXPECT_TRUE(runEnds());
    }
}

TEST_F(MainWindowTest, AScanWithoutThePhotoApplicationSaysHowToOpenALibrary) {
    widget<QPushButton>("scanLibraryButton")->click();
    ASSERT_TRUE(runEnds());
    QStringList errors;
    // All alerts count here, sheets or not, so a second error shown any other way would also fail
    // the comparison.
    for (const auto& shown : m_presenter.shown()) {
        if (shown.alert.messageText == QStringLiteral("Error")) {
            errors.append(shown.alert.informativeText);
        }
    }
    EXPECT_EQ(errors, QStringList{QStringLiteral(
                          "A serious error has occurred in communicating with iPhoto.\n"
                          "Application not running\nThe photo application is not running.\n"
                          "Open a library with \"photolibrary open LIBRARY\", then try again.")});
    // The run never began: no position is shown.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return widget<QLabel>("currentText")->text().isEmpty(); }, 30000));
    EXPECT_FALSE(widget<QLabel>("totalCaption")->isVisible());
}

// The sample library, open in the stand-in photo application.
class SampleRunTest : public MainWindowTest {
protected:
    // Builds the sample library and its picture files in the per-test directory and opens it.
    // applicationDidBecomeActive makes the delegate read the library's counts, giving the 19
    // photos and 7 selected that the tests assert.
    void SetUp() override {
        MainWindowTest::SetUp();
        m_sample =
            zul::sample::SampleLibrary::make(m_dir.filePath(QStringLiteral("Sample.photolibrary")),
                                             m_dir.filePath(QStringLiteral("pictures")));
        photoapp::StandInApplication::open(m_sample.libraryPath());
        m_delegate->applicationDidBecomeActive();
    }

    void TearDown() override {
        // The library is closed before the base class destroys the window and delegate.
        photoapp::StandInApplication::quit();
        MainWindowTest::TearDown();
    }

    // Keywords of each photo, by file name.
    std::map<QString, std::set<QString>> keywords() const {
        // The library is opened afresh on each call, so it reads what the last run wrote. Keys are
        // case-sensitive QString file names: IMG_2040.jpg and IMG_2040.JPG are separate entries,
        // while two photos with exactly the same name would overwrite each other.
        std::map<QString, std::set<QString>> byName;
        for (const photoapp::PhotoRecord& photo :
             photoapp::PhotoLibrary::open(m_sample.libraryPath()).list()) {
            byName[photo.imageFilename] = {photo.keywords.begin(), photo.keywords.end()};
        }
        return byName;
    }

    QString shown(const char* label) { return widget<QLabel>(label)->text(); }

    zul::sample::SampleLibrary m_sample;
};

// A full library scan of the 19 sample photos, checked by the counts on the window and then by the
// keywords each photo ends up with.
TEST_F(SampleRunTest, LibraryScanFromTheWindowTagsTheDuplicates) {
    ASSERT_EQ(m_delegate->libraryCount(), 19u);
    widget<QPushButton>("scanLibraryButton")->click();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(sheetsTitled(QStringLiteral("All Done")), 1);

    EXPECT_EQ(shown("totalText"), QStringLiteral("19"));
    EXPECT_EQ(shown("hashDuplicateCount"), QStringLiteral("6"));
    EXPECT_EQ(shown("filenameDuplicateCount"), QStringLiteral("5"));
    EXPECT_EQ(shown("dateDuplicateCount"), QStringLiteral("13"));
    EXPECT_EQ(shown("fileSizeDupeCount"), QStringLiteral("6"));
    EXPECT_EQ(shown("similarCount"), QStringLiteral("11"));
    EXPECT_EQ(shown("trashedCount"), QStringLiteral("0"));

    const QString hash = QStringLiteral("Hash Duplicate");
    const QString name = QStringLiteral("Filename Duplicate");
    const QString date = QStringLiteral("Date Duplicate");
    // The keyword of the first group of similar photos; every similar photo in the sample falls
    // into that one group.
    const QString same = QStringLiteral("ZUL Similar 0");
    const std::map<QString, std::set<QString>> expected = {
        {QStringLiteral("Harbour.jpg"), {hash, date, same}},
        {QStringLiteral("Harbour copy.jpg"), {hash, date, same}},
        {QStringLiteral("DSC_0101.jpg"), {hash, date, same}},
        {QStringLiteral("IMG_2040.jpg"), {hash, name, date, same}},
        {QStringLiteral("IMG_2040.JPG"), {hash, name, date, same}},
        {QStringLiteral("img_2040.jpeg"), {hash, name, date, same}},
        {QStringLiteral("Meadow.jpg"), {name, date, same}},
        {QStringLiteral("Meadow.png"), {name, date, same}},
        {QStringLiteral("Meadow small.jpg"), {date, same}},
        {QStringLiteral("Lighthouse.jpg"), {date, same}},
        {QStringLiteral("Lighthouse turned.jpg"), {date, same}},
        {QStringLiteral("Forest.jpg"), {}},
        {QStringLiteral("Dunes.jpg"), {}},
        {QStringLiteral("Party 1.jpg"), {date}},
        {QStringLiteral("Party 2.jpg"), {date}},
        {QStringLiteral("Bridge.jpg"), {}},
        {QStringLiteral("Canyon.jpg"), {}},
        {QStringLiteral("Glacier.jpg"), {}},
        {QStringLiteral("Orchard.jpg"), {}},
    };
    EXPECT_EQ(keywords(), expected);
    // The finished run's thread is still held after the run ends; it is only joined by the next
    // start.
    EXPECT_EQ(m_delegate->runThreadCount(), 1u);
}

// Find similar works on the seven selected photos: only similarity tags may appear, and exactly
// the five lookalikes get them.
TEST_F(SampleRunTest, SimilarityRunFromTheWindowTagsTheLookalikesOfTheSelection) {
    ASSERT_EQ(m_delegate->selectionCount(), 7u);
    widget<QPushButton>("vozarEzButton")->click();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(sheetsTitled(QStringLiteral("All Done")), 1);
    EXPECT_EQ(shown("similarCount"), QStringLiteral("5"));

    std::set<QString> similar;
    // A file enters the set only if it carries at least one tag, so untagged photos stay out of
    // the comparison.
    for (const auto& [file, tags] : keywords()) {
        for (const QString& tag : tags) {
            EXPECT_TRUE(tag.startsWith(QStringLiteral("ZUL Similar "))) << file.toStdString();
            similar.insert(file);
        }
    }
    EXPECT_EQ(similar, (std::set<QString>{
                           QStringLiteral("Meadow.jpg"), QStringLiteral("Meadow.png"),
                           QStringLiteral("Meadow small.jpg"), QStringLiteral("Lighthouse.jpg"),
                           QStringLiteral("Lighthouse turned.jpg")}));
}

TEST_F(SampleRunTest, EveryRunLeavesTheWindowIdle) {
    const struct {
        const char* what;
        const char* button;
        // Cancelled from the info-text handler below, the moment that warning appears.
        bool cancel;   // as soon as the run warns not to use the photo application
        bool refused;  // nothing selected: the run ends before it begins
        QString processing;
        QString current;  // empty: no position, and no "of N"
    } cases[] = {
        {"completed scan", "scanLibraryButton", false, false, QStringLiteral("Completed"),
         QStringLiteral("19")},
        {"cancelled scan", "scanLibraryButton", true, false, QString(), QString()},
        {"find similar", "vozarEzButton", false, false, QString(), QStringLiteral("7")},
        {"refused find similar", "vozarEzButton", false, true, QString(), QString()},
    };
    // The cases share one library and run in order; the refused case comes last because it clears
    // the selection the earlier find similar needs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refused) {
            photoapp::PhotoLibrary::open(m_sample.libraryPath()).selectNone();
        }
        bool warned = false;
        // The handler runs on every info-text change during the run. It captures the case and
        // warned by reference, which is why it is disconnected before the next pass.
        const QMetaObject::Connection watch = QObject::connect(
            &m_delegate->infoText(), &zul::TextFieldModel::stringValueChanged,
            [&](const QString& text) {
                if (text.startsWith(QStringLiteral("WARNING: Do not use iPhoto"))) {
                    warned = true;
                    if (c.cancel) {
                        m_delegate->cancelRun();
                    }
                }
            });
        widget<QPushButton>(c.button)->click();
        // A cancelled or refused run must still end, or the wait times out and the case fails.
        ASSERT_TRUE(runEnds());
        QObject::disconnect(watch);
        // A refused run ends before the warning is ever shown.
        EXPECT_EQ(warned, !c.refused);
        EXPECT_EQ(sheetsTitled(QStringLiteral("All Done")), c.cancel || c.refused ? 0 : 1);
        EXPECT_EQ(sheetsTitled(QStringLiteral("Unable To Process")), c.refused ? 1 : 0);
        // The fields are cleared by queued updates, so the test waits for them. The selection
        // count shown must match what the photo application reports now, which is zero after
        // selectNone.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return shown("infoText").isEmpty() && shown("processingText") == c.processing &&
                       shown("etaString").isEmpty() &&
                       shown("selectionCount") == QString::number(zul::SBUtils::selectionCount());
            },
            30000))
            << shown("infoText").toStdString() << " | " << shown("processingText").toStdString()
            << " | " << shown("selectionCount").toStdString();
        EXPECT_EQ(shown("fileAText"), QString());
        EXPECT_EQ(shown("fileBText"), QString());
        EXPECT_EQ(shown("currentText"), c.current);
        // The "of N" caption shows exactly when a position does.
        EXPECT_EQ(widget<QLabel>("totalCaption")->isVisible(), !c.current.isEmpty());
        // Clears the recorded alerts so the next case counts only its own sheets.
        m_presenter.clear();
    }
}

// The real question on the window: put away without a button, it starts
// nothing and writes nothing; a button starts the scan.
TEST_F(SampleRunTest, TheSelectionQuestionPutAwayWithoutAButtonStartsNothing) {
    // The real presenter shows genuine QMessageBox sheets on the window, so each answer goes
    // through Qt's own dismissal paths.
    platform::QtAlertPresenter real(m_window.get());
    platform::AlertPresenter::setCurrent(&real);
    const std::map<QString, std::set<QString>> before = keywords();
    // Builds an answer that clicks every button of the box whose text matches the title.
    const auto pressTitled = [](const QString& title) {
        return [title](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == title) {
                    button->click();
                }
            }
        };
    };
    const struct {
        const char* how;
        std::function<void(QMessageBox*)> answer;
        bool starts;
    } cases[] = {
        {"Escape",
         [](QMessageBox* box) {
             // Escape goes to the focused widget if there is one, otherwise to the box itself.
             QWidget* focus = box->focusWidget();
             QTest::keyClick(focus != nullptr ? focus : box, Qt::Key_Escape);
         },
         false},
        {"its window closed", [](QMessageBox* box) { box->close(); }, false},
        {"Selection", pressTitled(QStringLiteral("Selection")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        m_delegate->setSelectionMode(false);
        widget<QPushButton>("scanSelectionButton")->click();
        // QPointer turns null when the box is deleted, which is how the test tells that a
        // dismissed question is gone.
        QPointer<QMessageBox> question = m_window->findChild<QMessageBox*>();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(question->isVisible());
        EXPECT_EQ(question->text(), QStringLiteral("Selection Mode"));

        c.answer(question);
        // The case that starts a run comes last, since it changes the keywords that later cases
        // compare with the snapshot.
        if (c.starts) {
            EXPECT_TRUE(m_delegate->runInProgress());
            EXPECT_TRUE(m_delegate->selectionMode());
            ASSERT_TRUE(runEnds());
            EXPECT_NE(keywords(), before);
            continue;
        }
        // A question put away without a button must be deleted, and must leave no run, no thread,
        // no selection mode and no keyword change behind.
        EXPECT_TRUE(QTest::qWaitFor([&] { return question.isNull(); }, 30000));
        EXPECT_FALSE(m_delegate->runInProgress());
        EXPECT_EQ(m_delegate->runThreadCount(), 0u);
        EXPECT_FALSE(m_delegate->selectionMode());
        EXPECT_TRUE(widget<QPushButton>("scanSelectionButton")->isEnabled());
        EXPECT_EQ(keywords(), before);
    }
    // Closes any message boxes still open before the real presenter goes out of scope.
    for (QMessageBox* sheet : m_window->findChildren<QMessageBox*>()) {
        sheet->close();
    }
    // The fixture's presenter is put back before the local one is destroyed.
    platform::AlertPresenter::setCurrent(&m_presenter);
}

// The photo application opens another library after the count was read:
// the run covers that library, and the window says so from its start.
TEST_F(SampleRunTest, EachStartReadsTheCountOfTheLibraryOpenNow) {
    ASSERT_EQ(shown("libraryCount"), QStringLiteral("19"));
    // A second library with three photos. The keywords a scan uses are added up front, so the run
    // imports no keyword picture and the count stays at 3.
    photoapp::PhotoLibrary other =
        photoapp::PhotoLibrary::create(m_dir.filePath(QStringLiteral("Other.photolibrary")));
    for (int i = 0; i < 3; ++i) {
        photoapp::PhotoRow row;
        row.imageFilename = QStringLiteral("p%1.jpg").arg(i);
        other.addPhotoRow(row);
    }
    other.addKeywords(zul::comprehensiveMode::scanKeywords(*m_delegate));
    photoapp::StandInApplication::open(other.path());
    // Becoming active again does not re-read a count already read.
    m_delegate->applicationDidBecomeActive();
    EXPECT_EQ(shown("libraryCount"), QStringLiteral("19")) << "a count once read is kept";

    widget<QPushButton>("scanLibraryButton")->click();
    // Checked right after the click with no wait: the start itself re-reads the count from the
    // library open now, before the run goes on.
    EXPECT_EQ(shown("libraryCount"), QStringLiteral("3"));
    EXPECT_EQ(shown("totalText"), QStringLiteral("3"));
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(sheetsTitled(QStringLiteral("All Done")), 1);
    EXPECT_EQ(shown("totalText"), QStringLiteral("3"));
}

// A killed run kept the user's selection while another library was open at
// ZUL's start: the next run in its library puts it back before it reads the
// selection, so that run ends with the user's selection, not the killed run's.
TEST_F(SampleRunTest, ARunStartPutsBackASelectionKeptForItsLibrary) {
    photoapp::PhotoLibrary sample = photoapp::PhotoLibrary::open(m_sample.libraryPath());
    const std::vector<photoapp::PhotoRecord> photos = sample.list();
    ASSERT_GE(photos.size(), 3u);
    // The user's selection, in this order: photos[2] and then photos[0]. It is written as kept for
    // the sample library, while photos[1] is made the current selection.
    const std::vector<std::int64_t> user = {photos[2].id, photos[0].id};
    zul::KeptSelection::write({m_sample.libraryPath(), {{false, user[0]}, {false, user[1]}}});
    sample.selectPhotos({photos[1].id});

    widget<QPushButton>("scanLibraryButton")->click();
    ASSERT_TRUE(runEnds());
    // The run ends with the user's two photos selected in the kept order, not with photos[1].
    EXPECT_EQ(photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"))
                  ->selectionIds(),
              user);
    // Once put back, the kept selection is removed.
    EXPECT_EQ(zul::KeptSelection::read(), std::nullopt);
}

// The first run in a library that lacks ZUL's keywords imports the keyword
// picture: one photo more, which "Images in library" counts once the run is
// over.
TEST_F(SampleRunTest, ImagesInLibraryCountsTheKeywordPictureARunImported) {
    // Each pass starts by removing all keywords, so each run must import the keyword picture
    // again.
    for (const char* button : {"scanLibraryButton", "vozarEzButton"}) {
        SCOPED_TRACE(button);
        photoapp::PhotoLibrary library = photoapp::PhotoLibrary::open(m_sample.libraryPath());
        library.removeKeywords(library.keywords());
        const std::size_t before = library.list().size();
        // On the second pass, the count already includes the picture imported by the first.
        ASSERT_EQ(shown("libraryCount"), QString::number(before));

        widget<QPushButton>(button)->click();
        ASSERT_TRUE(runEnds());
        EXPECT_EQ(sheetsTitled(QStringLiteral("All Done")), 1);
        ASSERT_EQ(library.list().size(), before + 1) << "the keyword picture was imported";
        EXPECT_EQ(shown("libraryCount"), QString::number(before + 1));
        m_presenter.clear();
    }
}

// A run that is over has no time left: the field reads zero while the run's
// last alert is up and is cleared when the run ends; a cancelled run shows
// "Canceling" until it ends, and then nothing. The runs start from slow rates,
// so a time left of an earlier stage would still be on show.
TEST_F(SampleRunTest, TheTimeLeftFieldShowsNoTimeLeftOnceARunIsOver) {
    // Forwards every sheet to the scripted presenter, but first hands it to onSheet, which reads
    // the window while that sheet is just coming up.
    class SheetWatch : public platform::ScriptedAlertPresenter {
    public:
        std::function<void(const platform::Alert&)> onSheet;
        void beginSheet(const platform::Alert& alert,
                        std::function<void(int)> completion) override {
            onSheet(alert);
            ScriptedAlertPresenter::beginSheet(alert, std::move(completion));
        }
    } presenter;
    const struct {
        const char* what;
        const char* button;
        bool cancel;  // as soon as the run warns not to use the photo application
        QStringList shownAfterCancel;
    } cases[] = {
        {"completed scan", "scanLibraryButton", false, {}},
        {"completed find similar", "vozarEzButton", false, {}},
        {"cancelled scan", "scanLibraryButton", true, {QStringLiteral("Canceling"), QString()}},
    };
    platform::AlertPresenter::setCurrent(&presenter);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* rate :
             {"estStartupRate", "estDataLoadingRate", "estScanRate", "estHashRate",
              "estTaggingRate", "estIqRate", "estFinalizingRate"}) {
            // The rates go to the standard defaults, not to this fixture's file. Slow rates make
            // every time-left estimate long, so a stale one would show as a nonzero time.
            platform::UserDefaults::standard().setDouble(QString::fromLatin1(rate), 0.001);
        }
        QStringList atAllDone;
        // The time left is read the moment the "All Done" sheet begins; it must be "00:00:00"
        // there.
        presenter.onSheet = [&](const platform::Alert& alert) {
            if (alert.messageText == QStringLiteral("All Done")) {
                atAllDone.append(shown("etaString"));
            }
        };
        bool cancelled = false;
        QStringList shownAfterCancel;
        const QMetaObject::Connection warning = QObject::connect(
            &m_delegate->infoText(), &zul::TextFieldModel::stringValueChanged,
            [&](const QString& text) {
                // The cancelled flag makes the cancel happen only once, even if the warning
                // appears again.
                if (c.cancel && !cancelled &&
                    text.startsWith(QStringLiteral("WARNING: Do not use iPhoto"))) {
                    cancelled = true;
                    m_delegate->cancelRun();
                }
            });
        // After the cancel, each change of the field is recorded: "Canceling" first, then an empty
        // field when the run ends.
        const QMetaObject::Connection field =
            QObject::connect(m_delegate.get(), &AppDelegate::etaStringChanged, [&] {
                if (cancelled) {
                    shownAfterCancel.append(shown("etaString"));
                }
            });
        widget<QPushButton>(c.button)->click();
        ASSERT_TRUE(runEnds());
        QObject::disconnect(warning);
        QObject::disconnect(field);

        EXPECT_EQ(atAllDone, c.cancel ? QStringList() : QStringList{QStringLiteral("00:00:00")});
        EXPECT_EQ(shownAfterCancel, c.shownAfterCancel);
        EXPECT_EQ(shown("etaString"), QString());
        presenter.clear();
    }
    // The fixture's presenter is put back before the local SheetWatch is destroyed.
    platform::AlertPresenter::setCurrent(&m_presenter);
}

TEST_F(SampleRunTest, WaitingForRunsAtQuitCancelsTheRunAndJoinsItsThread) {
    widget<QPushButton>("scanLibraryButton")->click();
    ASSERT_TRUE(m_delegate->runInProgress());
    // Checked right after the click, while the run is still going: waitForRuns returns only once
    // the run is cancelled and its thread joined.
    m_delegate->waitForRuns();
    EXPECT_FALSE(m_delegate->runInProgress());
    EXPECT_EQ(m_delegate->runThreadCount(), 0u);
}

TEST_F(SampleRunTest, NextStartJoinsTheFinishedRunThread) {
    widget<QPushButton>("vozarEzButton")->click();
    ASSERT_TRUE(runEnds());
    // The thread has stopped working but is still held, so the count is 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_delegate->runThreadsWorking() == 0; }, 30000));
    EXPECT_EQ(m_delegate->runThreadCount(), 1u);
    widget<QPushButton>("vozarEzButton")->click();
    // Starting again joins the finished thread before starting a new one, so the count stays 1
    // rather than 2.
    EXPECT_EQ(m_delegate->runThreadCount(), 1u);
    ASSERT_TRUE(runEnds());
}

TEST_F(MainWindowTest, ReadAccessPanelTellsThatALastCancelSkipsTheFolder) {
    platform::QtAlertPresenter real(m_window.get());
    platform::AlertPresenter::setCurrent(&real);
    // A run is marked in progress so that the delegate asks for read access to the selected files.
    m_delegate->prepareForRun();
    // Every panel that comes up is read and cancelled.
    QStringList messages;
    // Every 10 ms, while the delegate waits in a modal panel, the timer reads the panel's message
    // and cancels it; the timer fires inside the panel's own event loop.
    QTimer cancel;
    cancel.setInterval(10);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<platform::OpenPanelDialog*>(QApplication::activeModalWidget());
        if (panel != nullptr && panel->isVisible()) {
            messages.append(panel->findChild<QLabel*>(QStringLiteral("openPanelMessage"))->text());
            panel->reject();
        }
    });
    cancel.start();
    // Both paths lie in /Volumes/Photos. The panels for them count toward the same folder, and
    // together they must come up kAccessPanelShows times.
    m_delegate->userSelectedFiles(QStringLiteral("/Volumes/Photos/Lib.photolibrary"));
    m_delegate->userSelectedFiles(QStringLiteral("/Volumes/Photos/other.jpg"));
    cancel.stop();
    ASSERT_EQ(messages.size(), AppDelegate::kReadAccessPanelShows);
    EXPECT_FALSE(messages[0].contains(QStringLiteral("If you cancel again")));
    // The third panel warns that one more cancel skips the folder for the rest of the run; the
    // first one does not warn.
    EXPECT_TRUE(messages[2].endsWith(
        QStringLiteral("If you cancel again, ZUL will not ask again for files in /Volumes/Photos "
                       "during this run: they will be skipped as unreadable.")));
    // Ends the run state and puts the fixture's presenter back before the real one goes out of
    // scope.
    m_delegate->runComplete();
    platform::AlertPresenter::setCurrent(&m_presenter);
}

}  // namespace

#include "MainWindowTest.moc"
