/*
 * Exercises OfferMoveToApplicationsFolder: when it shows the move alert, which title and
 * informative text it uses, and what each answer stores in UserDefaults. offer() queues one
 * scripted modal answer with the check box state and then calls the function with the fixture's
 * defaults file. offered() returns the first alert shown, so cases that loop clear the presenter
 * first. The log sink collects any move lines, which shows whether accepting started a move. Cases
 * that need a fresh tree build a MoveSandbox of their own.
 */
#include "move/OfferMoveToApplicationsFolder.h"

#include "platform/Log.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "tests/move/MoveSandbox.h"
#include "tests/support/UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace zul {
namespace {

using platform::ScriptedAlertPresenter;
using test::makeReadOnly;
using test::MoveSandbox;
using test::StandInTools;

// The alert's first button is Move and the next is Do Not Move.
constexpr int kMove = platform::kAlertFirstButtonReturn;
constexpr int kDoNotMove = platform::kAlertFirstButtonReturn + 1;

// The informative text is kInformative followed by at most one of kAdministrator or kDownloads,
// each starting with a space.
const QString kInformative =
    QStringLiteral("I can move myself to the Applications folder if you'd like.");
const QString kAdministrator =
    QStringLiteral(" Note that this will require an administrator password.");
const QString kDownloads = QStringLiteral(" This will keep your Downloads folder uncluttered.");
const QString kHomeMessage = QStringLiteral("Move to Applications folder in your Home folder?");
const QString kMessage = QStringLiteral("Move to Applications folder?");

class OfferMoveToApplicationsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AlertPresenter::setCurrent(&m_presenter);
        platform::setLogSink([this](const QString& line) {
            std::lock_guard lock(m_logMutex);
            m_log.append(line);
        });
        // The local Applications folder must exist for the destination checks the offer makes.
        QDir().mkpath(m_sandbox.localApplications());
    }

    void TearDown() override {
        platform::setLogSink(nullptr);
        platform::AlertPresenter::setCurrent(nullptr);
    }

    // A bundle at `path` that is the running one.
    void runningFrom(const QString& path) {
        m_sandbox.makeBundle(path);
        m_sandbox.useAsMainBundle(path);
    }

    // Offers the move, answering `answer` with the check box as given.
    void offer(int answer = kDoNotMove, bool suppressionOn = false) {
        // The answer is queued before the call because the modal alert is answered from the
        // presenter's queue.
        m_presenter.queueModalAnswer(answer, suppressionOn);
        OfferMoveToApplicationsFolder(m_defaults);
    }

    // Returns nullopt when no alert was shown; otherwise the first alert, so only the first offer
    // since the last clear() is inspected.
    std::optional<platform::Alert> offered() const {
        const auto shown = m_presenter.shown();
        if (shown.isEmpty()) {
            return std::nullopt;
        }
        return shown.constFirst().alert;
    }

    QStringList log() {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    MoveSandbox m_sandbox;
    ScriptedAlertPresenter m_presenter;
    // Built from m_sandbox, which is declared first and so already exists.
    platform::UserDefaults m_defaults{m_sandbox.root() + QStringLiteral("/defaults.ini")};
    std::mutex m_logMutex;
    QStringList m_log;
};

// Each case queues a Move answer, yet no alert may appear, no move is logged and the bundle stays
// in place.
TEST_F(OfferMoveToApplicationsFolderTest, NothingIsOfferedWhereTheBundleCountsAsInstalled) {
    const struct {
        const char* what;
        QString folder;  // where ZUL.app lies
        bool suppressed;
    } cases[] = {
        {"suppressed, in Downloads", m_sandbox.downloads(), true},
        {"in the local Applications folder", m_sandbox.localApplications(), false},
        {"in the user's Applications folder", m_sandbox.userApplications(), false},
        {"under a folder named Applications",
         m_sandbox.root() + QStringLiteral("/disk/Applications/Tools"), false},
        {"in a sibling that only begins with an Applications folder's name",
         m_sandbox.localApplications() + QStringLiteral("-old"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.clear();
        m_defaults.setBool(kMoveToApplicationsFolderAlertSuppressKey, c.suppressed);
        runningFrom(c.folder + QStringLiteral("/ZUL.app"));
        offer(kMove);
        EXPECT_FALSE(offered());
        EXPECT_TRUE(log().isEmpty());
        EXPECT_TRUE(QFile::exists(c.folder + QStringLiteral("/ZUL.app/Contents/Info.plist")));
    }
}

// The copy a move makes lies where the links lead, and the running bundle's
// path comes with its links resolved: both sides are compared resolved.
TEST_F(OfferMoveToApplicationsFolderTest,
       AnApplicationsFolderThatIsALinkHoldsWhatLiesWhereItLeads) {
    // Each case uses a fresh sandbox, turns `link` into a symbolic link to `target` and runs the
    // bundle from `bundle`; only a bundle outside every resolved Applications folder is offered
    // the move.
    const struct {
        const char* what;
        QString link;    // under the sandbox; made a link to `target`
        QString target;  // under the sandbox; holds an application
        QString bundle;  // under the sandbox
        bool offered;
    } cases[] = {
        {"the user's folder a link, the bundle where it leads", "home/Applications",
         "home/RealApps", "home/RealApps/ZUL.app", false},
        {"the local folder a link, the bundle where it leads", "opt", "RealOpt", "RealOpt/ZUL.app",
         false},
        {"the bundle reached through a link into the local folder", "Shortcut", "opt",
         "Shortcut/ZUL.app", false},
        {"a folder named Applications reached through a link", "disk/Tools",
         "disk/Applications/Tools", "disk/Tools/ZUL.app", false},
        {"the user's folder a link, the bundle elsewhere", "home/Applications", "home/RealApps",
         "home/Downloads/ZUL.app", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.clear();
        MoveSandbox sandbox;
        const QString root = sandbox.root() + QLatin1Char('/');
        QDir().mkpath(sandbox.localApplications());
        // Clears anything already at the link's path so QFile::link can create the link there.
        QDir(root + c.link).removeRecursively();
        // Other.app inside the target makes it a folder that holds an application.
        QDir().mkpath(root + c.target + QStringLiteral("/Other.app"));
        QDir().mkpath(QFileInfo(root + c.link).path());
        ASSERT_TRUE(QFile::link(root + c.target, root + c.link));
        sandbox.makeBundle(root + c.bundle);
        sandbox.useAsMainBundle(root + c.bundle);

        offer(kDoNotMove);
        EXPECT_EQ(offered().has_value(), c.offered);
    }
}

TEST_F(OfferMoveToApplicationsFolderTest, NoneIsOfferedOutsideABundle) {
    // An empty main-bundle path means the process is not running from a bundle.
    m_sandbox.useAsMainBundle(QString());
    offer(kMove);
    EXPECT_FALSE(offered());
}

TEST_F(OfferMoveToApplicationsFolderTest, TheAlertAsksWithTwoButtonsAndTheCheckBox) {
    runningFrom(m_sandbox.root() + QStringLiteral("/Somewhere/ZUL.app"));
    offer();
    ASSERT_TRUE(offered());
    EXPECT_EQ(offered()->messageText, kMessage);
    EXPECT_EQ(offered()->informativeText, kInformative);
    EXPECT_EQ(offered()->buttons, (QStringList{QStringLiteral("Move to Applications Folder"),
                                               QStringLiteral("Do Not Move")}));
    EXPECT_TRUE(offered()->showsSuppressionButton);
}

// The home Applications folder is chosen only when it holds an entry ending exactly in ".app";
// "Tool.APP" and a plain "app" do not count.
TEST_F(OfferMoveToApplicationsFolderTest, TheUsersFolderIsChosenOnlyWhenItHoldsAnApplication) {
    const struct {
        const char* what;
        QStringList entries;  // made in ~/Applications; none: no such folder
        QString message;
    } cases[] = {
        {"no user folder", {}, kMessage},
        {"no entry ending in .app",
         {QStringLiteral("notes.txt"), QStringLiteral("Tool.APP"), QStringLiteral("app")},
         kMessage},
        {"an application in it",
         {QStringLiteral("notes.txt"), QStringLiteral("Other.app")},
         kHomeMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.clear();
        QDir(m_sandbox.userApplications()).removeRecursively();
        for (const QString& entry : c.entries) {
            QDir().mkpath(m_sandbox.userApplications() + QLatin1Char('/') + entry);
        }
        runningFrom(m_sandbox.root() + QStringLiteral("/Somewhere/ZUL.app"));
        offer();
        ASSERT_TRUE(offered());
        EXPECT_EQ(offered()->messageText, c.message);
    }
}

// A folder or existing item that cannot be written to adds the administrator note, which replaces
// the Downloads note even when the bundle is in Downloads.
TEST_F(OfferMoveToApplicationsFolderTest,
       TheInformativeTextNamesAdministratorRightsOrTheDownloadsFolder) {
    test::UnreadableFile::ThreadScope withoutOverride;
    const struct {
        const char* what;
        bool inDownloads;
        bool folderReadOnly;
        bool itemReadOnly;  // an item of the same name at the destination
        QString addition;
    } cases[] = {
        {"elsewhere, writable", false, false, false, QString()},
        {"in Downloads, writable", true, false, false, kDownloads},
        {"in Downloads, folder not writable", true, true, false, kAdministrator},
        {"elsewhere, folder not writable", false, true, false, kAdministrator},
        {"writable folder, item there not writable", false, false, true, kAdministrator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.clear();
        MoveSandbox sandbox;
        QDir().mkpath(sandbox.localApplications());
        const QString destination = sandbox.localApplications() + QStringLiteral("/ZUL.app");
        if (c.itemReadOnly) {
            sandbox.makeBundle(destination);
            makeReadOnly(destination);
        }
        if (c.folderReadOnly) {
            makeReadOnly(sandbox.localApplications());
        }
        const QString bundle =
            (c.inDownloads ? sandbox.downloads() : sandbox.root() + QStringLiteral("/Somewhere")) +
            QStringLiteral("/ZUL.app");
        sandbox.makeBundle(bundle);
        sandbox.useAsMainBundle(bundle);
        offer();
        ASSERT_TRUE(offered());
        EXPECT_EQ(offered()->informativeText, kInformative + c.addition);
    }
}

TEST_F(OfferMoveToApplicationsFolderTest, TheDownloadsFolderIsTheUsersXdgDownloadFolder) {
    const QString downloads = m_sandbox.root() + QStringLiteral("/Fetched");
    // The user-dirs.dirs entry makes the Fetched folder the downloads folder instead of the
    // sandbox default.
    QFile dirs(m_sandbox.home() + QStringLiteral("/.config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + QFile::encodeName(downloads) + "\"\n");
    dirs.close();
    runningFrom(downloads + QStringLiteral("/ZUL.app"));
    offer();
    ASSERT_TRUE(offered());
    EXPECT_EQ(offered()->informativeText, kInformative + kDownloads);
}

TEST_F(OfferMoveToApplicationsFolderTest, TheTextsComeFromTheStringsTable) {
    const QString bundle = m_sandbox.downloads() + QStringLiteral("/ZUL.app");
    m_sandbox.makeBundle(bundle);
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources/en.lproj"));
    QFile table(bundle + QStringLiteral("/Contents/Resources/en.lproj/MoveApplication.strings"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // The informative base text has no entry in the table and so stays in English.
    table.write(
        "\"Move to Applications folder?\" = \"Verschieben?\";\n"
        "\"This will keep your Downloads folder uncluttered.\" = \"Aufgeraeumt.\";\n");
    table.close();
    m_sandbox.useAsMainBundle(bundle);
    offer();
    ASSERT_TRUE(offered());
    EXPECT_EQ(offered()->messageText, QStringLiteral("Verschieben?"));
    // The table's value has no leading space, yet the result does, so the space is joined outside
    // the lookup.
    EXPECT_EQ(offered()->informativeText, kInformative + QStringLiteral(" Aufgeraeumt."));
}

TEST_F(OfferMoveToApplicationsFolderTest, RefusingStoresTheCheckBoxOnlyWhenItIsOn) {
    runningFrom(m_sandbox.downloads() + QStringLiteral("/ZUL.app"));

    // Refusing with the check box off stores nothing; with it on, true is stored and read back
    // through a new UserDefaults on the same file, which shows it reached the file.
    offer(kDoNotMove, false);
    EXPECT_FALSE(m_defaults.containsKey(kMoveToApplicationsFolderAlertSuppressKey));
    offer(kDoNotMove, true);
    EXPECT_TRUE(platform::UserDefaults(m_defaults.filePath())
                    .boolForKey(kMoveToApplicationsFolderAlertSuppressKey));
    EXPECT_EQ(m_presenter.shown().size(), 2);  // offered again after the first refusal

    // Once suppressed, even a queued Move answer shows nothing and starts no move.
    offer(kMove);
    EXPECT_EQ(m_presenter.shown().size(), 2);  // never again
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(
        QFile::exists(m_sandbox.downloads() + QStringLiteral("/ZUL.app/Contents/Info.plist")));
}

TEST_F(OfferMoveToApplicationsFolderTest, AcceptingWithTheCheckBoxOnStoresNothing) {
    test::UnreadableFile::ThreadScope withoutOverride;
    makeReadOnly(m_sandbox.localApplications());
    StandInTools::setPkexec(StandInTools::Pkexec::Dismissed);
    runningFrom(m_sandbox.downloads() + QStringLiteral("/ZUL.app"));

    // Accepting with the check box on stores no suppression key; the move is tried and logs the
    // cancellation.
    offer(kMove, true);

    EXPECT_FALSE(m_defaults.containsKey(kMoveToApplicationsFolderAlertSuppressKey));
    EXPECT_EQ(
        log(),
        (QStringList{QStringLiteral("INFO -- Moving myself to the Applications folder"),
                     QStringLiteral("INFO -- Not moving because user canceled authorization")}));
}

// Offers made from the root volume never run losetup, whether suppressed or not; from another
// volume it runs exactly once, and only for the offer that is not suppressed.
TEST_F(OfferMoveToApplicationsFolderTest, TheDiskImageListingIsAskedForOnlyOffTheRootVolume) {
    // /dev/shm is a volume of its own where it is mounted; the root volume
    // holds the sandbox.
    const QString otherVolume = QStringLiteral("/dev/shm");
    QTemporaryDir onOtherVolume(otherVolume + QStringLiteral("/zul-move-XXXXXX"));
    // The second half needs the temporary folder to exist and /dev/shm to be a mount point, which
    // mountpoint -q reports with status 0.
    const bool haveOtherVolume =
        onOtherVolume.isValid() &&
        test::runCommand(QStringLiteral("mountpoint"), {QStringLiteral("-q"), otherVolume}) == 0;

    runningFrom(m_sandbox.root() + QStringLiteral("/Somewhere/ZUL.app"));
    m_defaults.setBool(kMoveToApplicationsFolderAlertSuppressKey, true);
    offer();
    m_defaults.setBool(kMoveToApplicationsFolderAlertSuppressKey, false);
    offer();
    EXPECT_EQ(StandInTools::losetupRuns(), 0);

    if (!haveOtherVolume) {
        GTEST_SKIP() << otherVolume.toStdString() << " is no volume of its own here";
    }
    runningFrom(onOtherVolume.path() + QStringLiteral("/ZUL.app"));
    m_defaults.setBool(kMoveToApplicationsFolderAlertSuppressKey, true);
    offer();
    EXPECT_EQ(StandInTools::losetupRuns(), 0);
    m_defaults.setBool(kMoveToApplicationsFolderAlertSuppressKey, false);
    offer();
    EXPECT_EQ(StandInTools::losetupRuns(), 1);
}

}  // namespace
}  // namespace zul
