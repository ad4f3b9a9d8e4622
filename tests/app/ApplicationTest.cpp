#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/PreferencesWindow.h"
#include "app/ToolTipDelayStyle.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/Bundle.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using platform::AlertPresenter;
using platform::Bundle;
using platform::ScriptedAlertPresenter;
using platform::UserDefaults;
using zul::AppDelegate;
using zul::Application;
using zul::MainWindow;

// The widget of the window (or of its preferences) named `name`.
template <typename T = QWidget>
T* find(QWidget* window, const char* name) {
    // findChild searches all descendants by object name, so widgets inside the preferences tabs
    // are found from the main window. A missing widget records a non-fatal failure that names it
    // and then yields nullptr.
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// A copy of the build's bundle whose Info.plist holds the two tab switches
// as given (nullopt leaves the key out); it is the main bundle while it lives.
class TestBundle {
public:
    // Only Info.plist differs from the build bundle. Resources is a symbolic link, so the
    // information text and its images still come from the build.
    TestBundle(std::optional<bool> updateTab, std::optional<bool> libraryTab) {
        const QString contents = m_dir.filePath(QStringLiteral("ZUL.app/Contents"));
        QDir().mkpath(contents);
        QFile::link(QStringLiteral(ZUL_TEST_BUNDLE_PATH "/Contents/Resources"),
                    contents + QStringLiteral("/Resources"));
        QString keys;
        // A key is written only when its value is present. For example, updateTab false adds
        // `<key>SUshow</key><false/>`, while nullopt adds nothing.
        auto add = [&keys](const char* key, std::optional<bool> value) {
            if (value) {
                keys += QStringLiteral("<key>%1</key><%2/>")
                            .arg(QLatin1String(key),
                                 *value ? QStringLiteral("true") : QStringLiteral("false"));
            }
        };
        add("SUshow", updateTab);
        add("LibTabShow", libraryTab);
        QFile plist(contents + QStringLiteral("/Info.plist"));
        plist.open(QIODevice::WriteOnly);
        // The name and identifier are always written. The window-title checks expect the
        // CFBundleName value given here.
        plist.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   "<plist version=\"1.0\"><dict>"
                                   "<key>CFBundleName</key><string>ZUL Test</string>"
                                   "<key>CFBundleIdentifier</key><string>org.zul.ZUL</string>"
                                   "%1</dict></plist>")
                        .arg(keys)
                        .toUtf8());
        plist.close();
        // The main bundle is switched only after the plist is written and closed, so readers see
        // the whole file.
        Bundle::setMainBundlePath(m_dir.filePath(QStringLiteral("ZUL.app")));
    }
    // The destructor body runs before m_dir is destroyed, so the main bundle points back at the
    // build before the copy is deleted.
    ~TestBundle() { Bundle::setMainBundlePath(QStringLiteral(ZUL_TEST_BUNDLE_PATH)); }

private:
    QTemporaryDir m_dir;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlertPresenter::setCurrent(&m_presenter);
        // The system bus address points at a path in the fresh temporary directory where nothing
        // listens. Any system bus connection made during a test therefore fails instead of
        // reaching the host bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                (QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"))).toUtf8());
        // Each test starts from an empty defaults file in its own directory, apart from the
        // suppression key set next.
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("d.ini")));
        // The test bundles lie outside any Applications folder: no move offer.
        m_defaults->setBool(QStringLiteral("moveToApplicationsFolderAlertSuppress"), true);
    }

    void TearDown() override {
        // The application goes first, so it never outlives the presenter it was launched with.
        m_application.reset();
        AlertPresenter::setCurrent(nullptr);
    }

    // Each call replaces any earlier application. Loops reset m_application at the end of each
    // pass so that only one exists at a time.
    Application& launch() {
        m_application = std::make_unique<Application>(m_defaults.get());
        return *m_application;
    }

    // Both accessors dereference m_application, so they are valid only after launch().
    AppDelegate& delegate() { return m_application->delegate(); }
    MainWindow& window() { return m_application->window(); }

    // A library of `photos` photos, `selected` of them selected, open in the
    // stand-in application.
    photoapp::PhotoLibrary openLibrary(int photos, int selected) {
        photoapp::PhotoLibrary library =
            photoapp::PhotoLibrary::create(m_dir.filePath(QStringLiteral("Test.photolibrary")));
        std::vector<std::int64_t> ids;
        for (int i = 0; i < photos; ++i) {
            photoapp::PhotoRow row;
            row.imageFilename = QStringLiteral("p%1.jpg").arg(i);
            ids.push_back(library.addPhotoRow(row));
        }
        // Keeps the first `selected` ids. With photos 5 and selected 2, the first two rows are
        // selected.
        ids.resize(static_cast<size_t>(selected));
        library.selectPhotos(ids);
        photoapp::StandInApplication::open(library.path());
        return library;
    }

    QTemporaryDir m_dir;
    ScriptedAlertPresenter m_presenter;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<Application> m_application;
};

TEST_F(ApplicationTest, PreferenceTabsFollowTheirSwitchesAndAMissingSwitchRemovesItsTab) {
    // A missing key must behave like false, so each nullopt expects its tab to be absent.
    const struct {
        const char* what;
        std::optional<bool> updateTab, libraryTab;
    } cases[] = {
        {"both missing", std::nullopt, std::nullopt},
        {"both on", true, true},
        {"updates off", false, true},
        {"library off", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Scoped to one pass, so the bundle is restored only after the reset at the end of the
        // loop has destroyed the application.
        TestBundle bundle(c.updateTab, c.libraryTab);
        launch();
        QTabWidget* tabs = find<QTabWidget>(&window(), "prefTabs");
        // find must succeed in every case, so a switched-off tab still exists as a child of the
        // window. Only indexOf returning -1 shows that it was taken out of the tab widget.
        EXPECT_EQ(tabs->indexOf(find(&window(), "updateTab")) >= 0, c.updateTab.value_or(false));
        EXPECT_EQ(tabs->indexOf(find(&window(), "libraryTab")) >= 0, c.libraryTab.value_or(false));
        EXPECT_EQ(delegate().showSparkle(), c.updateTab.value_or(false));
        // The scan tab has no switch and is expected in every case.
        EXPECT_GE(tabs->indexOf(find(&window(), "scanTab")), 0);
        EXPECT_EQ(window().windowTitle(), QStringLiteral("ZUL Test"));
        m_application.reset();
    }
}

TEST_F(ApplicationTest, AMissingWebAddressIsToldInASheet) {
    TestBundle bundle(true, true);  // names no web addresses
    launch();
    // Each action is run in turn, and the presenter is cleared first so that exactly one sheet is
    // counted per action.
    for (auto action :
         {&AppDelegate::brevant, &AppDelegate::addWebpage, &AppDelegate::techSupport}) {
        m_presenter.clear();
        (delegate().*action)(nullptr);
        const auto shown = m_presenter.shown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.front().kind, ScriptedAlertPresenter::Shown::Kind::Sheet);
        EXPECT_EQ(shown.front().alert.messageText, QStringLiteral("Cannot Open Web Page"));
    }
}

TEST_F(ApplicationTest, AwakeFromNibShowsTheInformationTextAndTheToolTips) {
    // Launched without TestBundle, so the build bundle supplies the text, images and title.
    launch();
    QTextBrowser* info = find<QTextBrowser>(&window(), "infoTextView");
    EXPECT_TRUE(info->toPlainText().contains(QStringLiteral("What the keywords mean")));
    EXPECT_TRUE(info->toPlainText().contains(QStringLiteral("ZUL Similar")));
    EXPECT_FALSE(info->document()
                     ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("counts.png")))
                     .isNull());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("ZUL"));

    const QString duplicatesTip = QStringLiteral(
        "Hash duplicate count represents the total number of images tagged with Hash Duplicate or "
        "Hash Original keywords.  The images detected by this process are supplied by the File "
        "Size potential duplicates.\n\nWARNING: Unless you have enabled the Auto-Reject option in "
        "preferences all images in a set of duplicates will be tagged with the \"Hash Duplicate\" "
        "keyword.  Be sure you always save one image in a set of duplicates when you process them "
        "in iPhoto.");
    const QString autoRejectTip = QStringLiteral(
        "Auto-Reject declares an original in a set of duplicates.  The originals count is the "
        "number of images that have been declared an original and received the \"Hash Original\" "
        "keyword.  The reject count is the number of images that have been declared duplicates, "
        "received the \"Hash Duplicate\" keyword, and have been moved to iPhoto's Trash.");
    QWidget* w = &window();
    const struct {
        QString property;
        QWidget* control;
        QString text;
    } tips[] = {
        {delegate().duplicatesDetectedBoxToolTip(), find(w, "duplicatesDetectedBox"),
         duplicatesTip},
        {delegate().autoRejectBoxToolTip(), find(w, "autoRejectBox"), autoRejectTip},
        {delegate().selectionBoxToolTip(), find(w, "selectionBox"),
         QStringLiteral("The number of images currently selected in iPhoto.")},
        {delegate().scanSelectionToolTip(), find(w, "scanSelectionButton"),
         QStringLiteral("Once you have selected a subset of images in iPhoto you can scan just "
                        "that selection for duplicates.")},
        {delegate().vozarEzSelectionToolTip(), find(w, "vozarEzButton"),
         QStringLiteral("Once you have selected a subset of images in iPhoto you can scan just "
                        "that selection for similarities regardless of their Potential Duplicate "
                        "status.")},
        {delegate().libraryBoxToolTip(), find(w, "libraryBox"),
         QStringLiteral("The number of images in your current iPhoto library.")},
        {delegate().scanLibraryToolTip(), find(w, "scanLibraryButton"),
         QStringLiteral("This will scan your entire iPhoto library.")},
    };
    // Each tip is held in two forms: the delegate property is the plain text, and the control's
    // tooltip is that text passed through toolTipMarkup.
    for (const auto& tip : tips) {
        SCOPED_TRACE(tip.control->objectName().toStdString());
        EXPECT_EQ(tip.property, tip.text);
        EXPECT_EQ(tip.control->toolTip(), MainWindow::toolTipMarkup(tip.text));
    }
}

TEST_F(ApplicationTest, FinishLaunchingWritesTheToolTipDelayWhateverItWasAndClearsTheCounts) {
    // The three starting states are no stored value, a valid integer, and a non-numeric string.
    for (const QVariant& before : {QVariant(), QVariant(750), QVariant(QStringLiteral("x"))}) {
        SCOPED_TRACE(before.toString().toStdString());
        if (before.isValid()) {
            m_defaults->setObject(AppDelegate::kInitialToolTipDelayKey, before);
        }
        launch();
        // A nonzero count and a tooltip are planted before finishing, so that their clearing can
        // be observed.
        delegate().setLibraryCount(12);
        find(&window(), "infoTextView")->setToolTip(QStringLiteral("tip"));
        delegate().applicationDidFinishLaunching();
        EXPECT_EQ(m_defaults->integerForKey(AppDelegate::kInitialToolTipDelayKey), 1);
        // A second UserDefaults on the same file also reads 1, so the value reached the file
        // rather than only memory.
        EXPECT_EQ(UserDefaults(m_defaults->filePath())
                      .integerForKey(AppDelegate::kInitialToolTipDelayKey),
                  1);
        EXPECT_EQ(delegate().libraryCount(), 0u);
        EXPECT_TRUE(find(&window(), "infoTextView")->toolTip().isEmpty());
        m_application.reset();
    }
}

TEST_F(ApplicationTest, ToolTipsWaitAsLongAsTheUserDefaultSays) {
    // The style consults the defaults on every styleHint call. When the key is unset it returns
    // the application style's own delay, after finishing it returns 1, and for a negative value it
    // falls back to the own delay.
    zul::ToolTipDelayStyle style(*m_defaults);
    const int ownDelay = QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), ownDelay);
    launch().delegate().applicationDidFinishLaunching();
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1);
    m_defaults->setInteger(AppDelegate::kInitialToolTipDelayKey, -5);
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), ownDelay);
}

TEST_F(ApplicationTest, FirstActivationAfterLaunchReadsBothCounts) {
    openLibrary(5, 2);
    Application& application = launch();
    // The library count may arrive after the window becomes active, so it is polled for up to
    // 30000 ms before the selection is checked.
    application.finishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate().libraryCount() == 5; }, 30000));
    EXPECT_EQ(delegate().selectionCount(), 2u);
    EXPECT_EQ(find<QLabel>(&window(), "libraryCount")->text(), QStringLiteral("5"));
    EXPECT_EQ(find<QLabel>(&window(), "selectionCount")->text(), QStringLiteral("2"));
}

TEST_F(ApplicationTest, ActivationChangesNoCountWhileARunIsInProgress) {
    photoapp::PhotoLibrary library = openLibrary(5, 2);
    launch();
    delegate().applicationDidBecomeActive();
    ASSERT_EQ(delegate().selectionCount(), 2u);

    // With the library count zeroed and the selection emptied, prepareForRun makes the next
    // activation leave both counts as they were.
    delegate().setLibraryCount(0);
    library.selectPhotos({});
    delegate().prepareForRun();
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(delegate().selectionCount(), 2u);
    EXPECT_EQ(delegate().libraryCount(), 0u);
    delegate().runComplete();

    // After runComplete, activation reads again: the selection becomes 0, and the library count is
    // re-read as 5 because it had been zeroed.
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(delegate().selectionCount(), 0u);
    EXPECT_EQ(delegate().libraryCount(), 5u);
}

TEST_F(ApplicationTest, ActivationWithoutThePhotoApplicationGivesZeroAndAsksAgainNextTime) {
    launch();
    // With no library open, activation zeroes both counts, dropping the selection from 3 to 0.
    delegate().setSelectionCount(3);
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(delegate().selectionCount(), 0u);
    EXPECT_EQ(delegate().libraryCount(), 0u);

    openLibrary(4, 1);
    // A zero library count is asked for again, so opening a library later gives 4 and 1 on the
    // next activation.
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(delegate().selectionCount(), 1u);
    EXPECT_EQ(delegate().libraryCount(), 4u);
}

TEST_F(ApplicationTest, LibraryCountOnceReadIsKeptWhileTheSelectionFollows) {
    photoapp::PhotoLibrary library = openLibrary(4, 1);
    launch();
    delegate().applicationDidBecomeActive();
    ASSERT_EQ(delegate().libraryCount(), 4u);

    photoapp::PhotoRow row;
    row.imageFilename = QStringLiteral("late.jpg");
    // The library now has 5 photos, all selected. The stored library count of 4 is nonzero, so it
    // is kept while the selection moves to 5.
    library.addPhotoRow(row);
    library.selectAll();
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(delegate().libraryCount(), 4u);
    EXPECT_EQ(delegate().selectionCount(), 5u);

    photoapp::StandInApplication::quit();
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(delegate().selectionCount(), 0u);
    EXPECT_EQ(delegate().libraryCount(), 4u);
}

}  // namespace
