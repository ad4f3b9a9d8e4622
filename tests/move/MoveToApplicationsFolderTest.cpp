/*
 * Exercises MoveToApplicationsFolder inside a MoveSandbox, with a source bundle in the sandbox's
 * downloads folder and an install directory whose name holds spaces and single quotes. Moves that
 * succeed relaunch the copy and end the process, so those run as gtest death tests through
 * moveInChild or moveInChildToItsEnd. Moves that fail return, so those are called directly. SetUp
 * sends alerts to a ScriptedAlertPresenter and log lines to a mutex-guarded list. Each test then
 * checks the logged lines, the single failure alert and what the source, destination, Trash and
 * install directory hold afterwards. StandInTools scripts how the pkexec step behaves and records
 * the arguments it gets.
 */
#include "move/MoveToApplicationsFolder.h"

#include "platform/Log.h"
#include "platform/ScriptedAlertPresenter.h"
#include "tests/move/MoveSandbox.h"
#include "tests/support/UnreadableFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace zul {
namespace {

using platform::ScriptedAlertPresenter;
using test::ImmutableFolder;
using test::makeImmutable;
using test::makeReadOnly;
using test::MountedImage;
using test::MoveSandbox;
using test::payloadOf;
using test::StandInTools;
using test::waitFor;

const QString kMoving = QStringLiteral("INFO -- Moving myself to the Applications folder");
const QString kCouldNotMove = QStringLiteral("Could not move to Applications folder");
// A user extended attribute set on the source, whose absence at the destination shows that a plain
// move does not carry it over.
const QString kOriginAttribute = QStringLiteral("user.xdg.origin.url");

// Flags 0 let setxattr create or replace the attribute; false means the call failed, which the
// plain-move test treats as a file system without user attributes and skips.
bool setAttribute(const QString& path, const QString& name) {
    const QByteArray value = "https://example.invalid/ZUL.zip";
    return ::setxattr(QFile::encodeName(path).constData(), name.toUtf8().constData(),
                      value.constData(), static_cast<size_t>(value.size()), 0) == 0;
}

// A null buffer with size 0 asks getxattr only for the value's length, so any result of 0 or more
// means the attribute exists and -1 means it does not.
bool hasAttribute(const QString& path, const QString& name) {
    return ::getxattr(QFile::encodeName(path).constData(), name.toUtf8().constData(), nullptr, 0) >=
           0;
}

// The move in a death test's child: the shells it starts must not inherit
// the harness's pipe, or the harness would wait for them while they wait
// for the child, which it has not reaped yet.
void moveInChild(const MoveTarget& target) {
    // Descriptors 0 to 2 are left inheritable so the shells still write to the stderr that
    // EXPECT_EXIT matches; a negative F_GETFD result means the descriptor is not open and it is
    // skipped.
    for (int fd = 3; fd < 1024; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    // A successful move ends the process itself; if it returns instead, gtest reports that the
    // death-test statement did not die.
    MoveToApplicationsFolder(target);
}

// The status of a death test's child whose move returned.
constexpr int kMoveReturned = 3;

// The move in a death test's child, which writes every alert shown as an
// "ALERT -- " line when the move returns and then ends with kMoveReturned.
void moveInChildToItsEnd(const MoveTarget& target, const ScriptedAlertPresenter& presenter) {
    // The alert lines are written only after the move, so in stderr they follow every log line the
    // move wrote, which the immutable-item regexes depend on.
    moveInChild(target);
    for (const auto& shown : presenter.shown()) {
        std::fprintf(stderr, "ALERT -- %s\n", shown.alert.messageText.toUtf8().constData());
    }
    // std::_Exit flushes no stdio buffers, so without this flush the ALERT lines could be lost
    // before the harness reads them.
    std::fflush(stderr);
    std::_Exit(kMoveReturned);
}

// Member initialisers run in declaration order, so m_sandbox exists before m_source and the other
// paths that are built from it.
class MoveToApplicationsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The "fast" style forks without re-executing the test binary, so the child keeps the
        // presenter, log sink, sandbox and working folder set up here.
        GTEST_FLAG_SET(death_test_style, "fast");
        platform::AlertPresenter::setCurrent(&m_presenter);
        // The lock guards m_log because log lines may arrive while log() copies the list; log()
        // takes the same lock.
        platform::setLogSink([this](const QString& line) {
            std::lock_guard lock(m_logMutex);
            m_log.append(line);
        });
        // The source carries payload "new", which later checks compare against to see whether it
        // was left untouched.
        m_sandbox.makeBundle(m_source, "new");
        m_sandbox.useAsMainBundle(m_source);
        QDir().mkpath(m_installDirectory);
        // Where a Trash that cannot be made would misplace items.
        QDir().mkpath(m_workingFolder);
        // Running from m_workingFolder lets the failed-move test confirm that no files or info
        // folder ends up in the current directory.
        QDir::setCurrent(m_workingFolder);
    }

    void TearDown() override {
        // m_savedWorkingFolder was read when the fixture was built, before SetUp changed the
        // directory.
        QDir::setCurrent(m_savedWorkingFolder);
        platform::setLogSink(nullptr);
        platform::AlertPresenter::setCurrent(nullptr);
    }

    MoveTarget target(bool needsAuthorization) const {
        MoveTarget t;
        t.bundlePath = m_source;
        t.installDirectory = m_installDirectory;
        t.destinationPath = m_destination;
        t.needsAuthorization = needsAuthorization;
        return t;
    }

    QStringList log() {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    // What lies in the install directory besides the destination and what
    // a file system keeps there of its own.
    QStringList besideTheDestination() const {
        // Hidden entries are listed so leftover temporary names such as ".ZUL.app-..." are caught;
        // lost+found is dropped because the ext4 image mounted over the install directory brings
        // one.
        QStringList entries =
            QDir(m_installDirectory)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        entries.removeAll(QStringLiteral("ZUL.app"));
        entries.removeAll(QStringLiteral("lost+found"));
        return entries;
    }

    // Whether the failure alert, and nothing else, was shown.
    bool failureAlertShown() const {
        // True only for exactly one modal alert with the failure text, empty informative text and
        // no buttons; a second alert or a different text gives false.
        const auto shown = m_presenter.shown();
        return shown.size() == 1 && shown[0].kind == ScriptedAlertPresenter::Shown::Kind::Modal &&
               shown[0].alert.messageText == kCouldNotMove &&
               shown[0].alert.informativeText.isEmpty() && shown[0].alert.buttons.isEmpty();
    }

    // Whether the copy at the destination was started, after this process
    // (the test's child) ended.
    bool relaunched() const {
        // Checks, through waitFor, whether the sandbox's list of started programs holds the
        // destination's executable, because the relaunch is only seen after the child has ended.
        const QString executable = m_destination + QStringLiteral("/Contents/MacOS/ZUL");
        return waitFor([&] { return m_sandbox.started().contains(executable); });
    }

    MoveSandbox m_sandbox;
    ScriptedAlertPresenter m_presenter;
    std::mutex m_logMutex;
    QStringList m_log;
    // Built from m_sandbox, which is declared earlier and so is constructed first.
    const QString m_source = m_sandbox.downloads() + QStringLiteral("/ZUL.app");
    // Spaces and single quotes reach every command as one word.
    const QString m_installDirectory =
        m_sandbox.localApplications() + QStringLiteral("/Apps 'n' More");
    const QString m_destination = m_installDirectory + QStringLiteral("/ZUL.app");
    const QString m_workingFolder = m_sandbox.root() + QStringLiteral("/working");
    // Captured at construction, before SetUp switches to m_workingFolder, so TearDown can restore
    // it.
    const QString m_savedWorkingFolder = QDir::currentPath();
};

TEST_F(MoveToApplicationsFolderTest, APrivilegedStepThatIsNotGivenOrCopiesNothingMovesNothing) {
    const struct {
        const char* what;
        StandInTools::Pkexec pkexec;
        bool oldCopyThere;
        // For example, the "pretends, nothing there" cause becomes "the copy is not whole:
        // '<destination>' is missing" after arg fills %1 with m_destination.
        QString cause;  // "%1": the destination; none: the dialog was dismissed
    } cases[] = {
        {"dialog dismissed", StandInTools::Pkexec::Dismissed, false, {}},
        {"failed", StandInTools::Pkexec::Fails, false,
         QStringLiteral("the program ended with status 1")},
        // It says it copied, and did not.
        {"pretends, nothing there", StandInTools::Pkexec::Pretends, false,
         QStringLiteral("the copy is not whole: '%1' is missing")},
        {"pretends, an old copy of the same size there", StandInTools::Pkexec::Pretends, true,
         QStringLiteral("the copy is not whole: '%1/Contents/Resources/payload' differs from the "
                        "original")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.clear();
        {
            std::lock_guard lock(m_logMutex);
            m_log.clear();
        }
        QDir(m_destination).removeRecursively();
        if (c.oldCopyThere) {
            m_sandbox.makeBundle(m_destination, "old");
        }
        StandInTools::reset();
        StandInTools::setPkexec(c.pkexec);

        MoveToApplicationsFolder(target(true));

        // An empty cause marks the dismissed dialog, which is logged as a cancellation with no
        // alert; any other cause gives three log lines and the failure alert.
        if (c.cause.isEmpty()) {
            EXPECT_EQ(log(), (QStringList{kMoving, QStringLiteral("INFO -- Not moving because "
                                                                  "user canceled authorization")}));
            EXPECT_TRUE(m_presenter.shown().isEmpty());
        } else {
            EXPECT_EQ(log(),
                      (QStringList{kMoving,
                                   QStringLiteral("ERROR -- Could not copy '%1' to '%2' (%3)")
                                       .arg(m_source, m_destination, c.cause.arg(m_destination)),
                                   QStringLiteral("ERROR -- Could not copy myself to "
                                                  "/Applications with authorization")}));
            EXPECT_TRUE(failureAlertShown());
        }
        const QStringList arguments = StandInTools::pkexecArguments();
        // Eight arguments are expected: /bin/sh, -c and the script, then "sh" as $0 so that the
        // destination and source become $1 and $2, then two temporary names.
        ASSERT_EQ(arguments.size(), 8);
        EXPECT_EQ(arguments.mid(0, 6), (QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                                    kPrivilegedCopyScript, QStringLiteral("sh"),
                                                    m_destination, m_source}));
        // Two free names beside the destination.
        for (const QString& name : arguments.mid(6)) {
            EXPECT_TRUE(name.startsWith(m_installDirectory + QStringLiteral("/.ZUL.app-")))
                << name.toStdString();
        }
        // The two temporary names must differ from each other.
        EXPECT_NE(arguments[6], arguments[7]);
        // After every refusal or false copy, an old copy stays "old", the source stays "new" and
        // no temporary entry is left in the install directory.
        EXPECT_EQ(payloadOf(m_destination), c.oldCopyThere ? "old" : "");
        EXPECT_EQ(payloadOf(m_source), "new");
        EXPECT_EQ(besideTheDestination(), QStringList());
    }
}

// A destination that does not end in .app is refused before pkexec is started, so no arguments are
// recorded and no copy-detail line is logged.
TEST_F(MoveToApplicationsFolderTest, ADestinationWithoutAppFailsBeforeAnyPrompt) {
    StandInTools::setPkexec(StandInTools::Pkexec::Runs);
    MoveTarget t = target(true);
    t.destinationPath = m_installDirectory + QStringLiteral("/ZUL.bundle");

    MoveToApplicationsFolder(t);

    EXPECT_TRUE(StandInTools::pkexecArguments().isEmpty());
    EXPECT_EQ(log(), (QStringList{kMoving, QStringLiteral("ERROR -- Could not copy myself to "
                                                          "/Applications with authorization")}));
    EXPECT_TRUE(failureAlertShown());
    // The refused destination must not have been created.
    EXPECT_FALSE(QFile::exists(t.destinationPath));
}

// Runs in a death-test child because on success the move relaunches and exits with status 0.
TEST_F(MoveToApplicationsFolderTest, WithAuthorisationTheItemThereIsReplacedAndTheCopyRelaunched) {
    m_sandbox.makeBundle(m_destination, "old");
    StandInTools::setPkexec(StandInTools::Pkexec::Runs);

    EXPECT_EXIT(moveInChild(target(true)), ::testing::ExitedWithCode(0),
                "INFO -- Moving myself to the Applications folder");

    EXPECT_EQ(payloadOf(m_destination), "new");
    EXPECT_FALSE(QFile::exists(m_source));
    // No Trash folder appears, which shows the authorised path deleted the old copy rather than
    // trashing it.
    EXPECT_FALSE(QFile::exists(m_sandbox.trash()));  // deleted outright, not trashed
    EXPECT_EQ(besideTheDestination(), QStringList());
    EXPECT_TRUE(relaunched());
}

// The attribute is set on both the bundle folder and a file inside it, so both levels are checked
// at the destination.
TEST_F(MoveToApplicationsFolderTest, APlainMoveTrashesTheItemThereCopiesRemovesAndRelaunches) {
    m_sandbox.makeBundle(m_destination, "old");
    const QString payload = m_source + QStringLiteral("/Contents/Resources/payload");
    if (!setAttribute(m_source, kOriginAttribute) || !setAttribute(payload, kOriginAttribute)) {
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    }

    EXPECT_EXIT(moveInChild(target(false)), ::testing::ExitedWithCode(0),
                "INFO -- Moving myself to the Applications folder");

    // The plain path moves the old copy into the home Trash under its own name.
    EXPECT_EQ(payloadOf(m_sandbox.trash() + QStringLiteral("/ZUL.app")), "old");
    EXPECT_FALSE(QFile::exists(m_source));
    EXPECT_TRUE(relaunched());
    EXPECT_EQ(payloadOf(m_destination), "new");
    EXPECT_FALSE(hasAttribute(m_destination, kOriginAttribute));
    EXPECT_FALSE(hasAttribute(m_destination + QStringLiteral("/Contents/Resources/payload"),
                              kOriginAttribute));
}

// Each case makes one path immutable once the old copy lies at the destination, then runs the move
// in a child whose stderr must show the expected error lines followed by the failure alert, or
// whose exit shows success.
TEST_F(MoveToApplicationsFolderTest, AnImmutableItemThereIsNeitherWipedNorCopiedInto) {
    // Builds a regex for a copy error ending in the given reason; the parentheses are escaped so
    // they match literally.
    const auto copyFailed = [](const std::string& why) {
        return "ERROR -- Could not copy '.*' to '.*' \\(.*" + why + "\\)";
    };
    const std::string authorisationFailed =
        "ERROR -- Could not copy myself to /Applications with authorization";
    const std::string notTrashed = "ERROR -- Could not trash '.*/ZUL.app'";
    const std::string notPlainlyCopied = "ERROR -- Could not copy myself to .*/ZUL.app";
    const QString payload = QStringLiteral("/Contents/Resources/payload");
    const struct {
        const char* what;
        bool needsAuthorization;
        QString immutable;  // made immutable once the old copy lies at the destination
        std::string lines;  // logged after the first; none: the move succeeds
        QByteArray payloadThere;
        // Only the authorised case with an immutable payload leaves a ".ZUL.app-old-" folder
        // behind.
        bool oldLeftBeside = false;  // what could not be removed of the old copy
    } cases[] = {
        // It cannot step aside: nothing of it is removed.
        {"with authorisation, the item there", true, m_destination,
         copyFailed("Operation not permitted") + ".*" + authorisationFailed, "old"},
        // No copy can be made beside it.
        {"with authorisation, the folder that holds the item", true, m_installDirectory,
         copyFailed("Operation not permitted") + ".*" + authorisationFailed, "old"},
        // The item steps aside whole; of its removal the immutable file stays.
        {"with authorisation, a file inside the item there", true, m_destination + payload, "",
         "new", true},
        {"without, the item there", false, m_destination, notTrashed, "old"},
        {"without, the folder that holds the item", false, m_installDirectory,
         copyFailed("Operation not permitted") + ".*" + notPlainlyCopied, "old"},
        // The item goes to the Trash whole: it is moved, not taken apart.
        {"without, a file inside the item there", false, m_destination + payload, "", "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            ImmutableFolder folder(m_installDirectory);
            // The whole test is skipped where immutable flags cannot be used on the install
            // directory.
            if (!folder.unavailableReason().isEmpty()) {
                GTEST_SKIP() << folder.unavailableReason().toStdString();
            }
            m_sandbox.makeBundle(m_destination, "old");
            ASSERT_TRUE(makeImmutable(c.immutable));
            StandInTools::setPkexec(StandInTools::Pkexec::Runs);

            // An empty `lines` means success: the child relaunches and exits 0 and the source is
            // gone; otherwise the child returns with kMoveReturned and the source must still hold
            // "new".
            if (c.lines.empty()) {
                EXPECT_EXIT(moveInChildToItsEnd(target(c.needsAuthorization), m_presenter),
                            ::testing::ExitedWithCode(0), kMoving.toStdString());
                EXPECT_FALSE(QFile::exists(m_source));
                EXPECT_TRUE(relaunched());
            } else {
                EXPECT_EXIT(moveInChildToItsEnd(target(c.needsAuthorization), m_presenter),
                            ::testing::ExitedWithCode(kMoveReturned),
                            kMoving.toStdString() + ".*" + c.lines + ".*ALERT -- " +
                                kCouldNotMove.toStdString());
                EXPECT_EQ(payloadOf(m_source), "new");
            }
            EXPECT_EQ(payloadOf(m_destination), c.payloadThere);
            // No ZUL.app may appear nested inside the destination, which would mean the copy went
            // into the old item instead of replacing it.
            EXPECT_FALSE(QFile::exists(m_destination + QStringLiteral("/ZUL.app")));
            const QStringList beside = besideTheDestination();
            // Exactly one leftover entry is expected, and it must hold the old payload.
            if (c.oldLeftBeside) {
                ASSERT_EQ(beside.size(), 1);
                EXPECT_TRUE(beside[0].startsWith(QStringLiteral(".ZUL.app-old-")));
                EXPECT_EQ(payloadOf(m_installDirectory + u'/' + beside[0]), "old");
            } else {
                EXPECT_EQ(beside, QStringList());
            }
            // A successful plain move trashes the old copy, either in the home Trash or in the
            // volume's .Trash-0 when an image holds the install directory.
            if (c.lines.empty() && !c.needsAuthorization) {
                // In the home Trash, or in the volume's when an image holds the folder.
                EXPECT_TRUE(payloadOf(m_sandbox.trash() + QStringLiteral("/ZUL.app")) == "old" ||
                            payloadOf(m_installDirectory +
                                      QStringLiteral("/.Trash-0/files/ZUL.app")) == "old");
            }

            // Clears the immutable flag across the whole sandbox so the removals below can
            // succeed.
            test::runCommand(QStringLiteral("chattr"), {QStringLiteral("-R"), QStringLiteral("-f"),
                                                        QStringLiteral("-i"), m_sandbox.root()});
        }
        // Resets the install directory and Trash, and remakes the source only where a successful
        // case moved it away.
        QDir(m_installDirectory).removeRecursively();
        QDir(m_sandbox.trash()).removeRecursively();
        QDir().mkpath(m_installDirectory);
        if (!QFile::exists(m_source)) {
            m_sandbox.makeBundle(m_source, "new");
        }
    }
}

// An 8 MiB ext4 image is mounted over the install directory while the source payload is 16 MiB, so
// the copy must fail for lack of space in both modes.
TEST_F(MoveToApplicationsFolderTest, AMoveThatRunsOutOfSpaceLeavesTheOldCopyAndNoPartOfTheNew) {
    const QString reason = MountedImage::unavailableReason();
    if (!reason.isEmpty()) {
        GTEST_SKIP() << reason.toStdString();
    }
    // More than the file system holds.
    QByteArray big(16 * 1024 * 1024, '\0');
    // The bytes vary instead of staying zero; for example i = 4097 gives 4097*7 + 1 = 28680, which
    // keeps its low byte 8 when cast to char.
    for (qsizetype i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7 + i / 4096);
    }
    m_sandbox.makeBundle(m_source, big);
    StandInTools::setPkexec(StandInTools::Pkexec::Runs);
    // The plain path runs first, then the authorised one, each against a fresh image and a fresh
    // old copy.
    for (const bool needsAuthorization : {false, true}) {
        SCOPED_TRACE(needsAuthorization ? "with authorisation" : "without");
        m_presenter.clear();
        {
            std::lock_guard lock(m_logMutex);
            m_log.clear();
        }
        MountedImage smallDisk(m_sandbox.root() + QStringLiteral("/small.ext4"), m_installDirectory,
                               8 * 1024 * 1024);
        // A mount that fails skips the test rather than failing it.
        if (!smallDisk.ok()) {
            GTEST_SKIP() << smallDisk.error().toStdString();
        }
        m_sandbox.makeBundle(m_destination, "old");

        MoveToApplicationsFolder(target(needsAuthorization));

        const QStringList lines = log();
        // At least three lines are required before indexing, and on failure the whole log is
        // printed.
        ASSERT_GE(lines.size(), 3) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines[0], kMoving);
        EXPECT_TRUE(lines[1].startsWith(
            QStringLiteral("ERROR -- Could not copy '%1' to '%2' (").arg(m_source, m_destination)));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("No space left on device)")))
            << lines[1].toStdString();
        // The third line names /Applications on the authorised path and the real destination on
        // the plain path.
        EXPECT_EQ(lines[2],
                  needsAuthorization
                      ? QStringLiteral(
                            "ERROR -- Could not copy myself to /Applications with authorization")
                      : QStringLiteral("ERROR -- Could not copy myself to %1").arg(m_destination));
        EXPECT_TRUE(failureAlertShown());
        EXPECT_EQ(payloadOf(m_destination), "old");
        // The old copy must still be whole, including its executable, and nothing was trashed.
        EXPECT_TRUE(QFile::exists(m_destination + QStringLiteral("/Contents/MacOS/ZUL")));
        EXPECT_EQ(besideTheDestination(), QStringList());
        EXPECT_TRUE(payloadOf(m_source) == big);
        EXPECT_FALSE(QFile::exists(m_sandbox.trash() + QStringLiteral("/ZUL.app")));
    }
}

// With diskImageDevice set to a device that does not exist, the move still relaunches the copy but
// leaves the source in place.
TEST_F(MoveToApplicationsFolderTest, FromADiskImageTheSourceStays) {
    MoveTarget t = target(false);
    t.diskImageDevice = QStringLiteral("/dev/zul-no-such-device");

    EXPECT_EXIT(moveInChild(t), ::testing::ExitedWithCode(0), "INFO -- Moving");

    EXPECT_EQ(payloadOf(m_source), "new");
    EXPECT_TRUE(relaunched());
}

TEST_F(MoveToApplicationsFolderTest,
       ASourceThatCanBeNeitherRemovedNorTrashedStaysAndTheMoveGoesOn) {
    test::UnreadableFile::ThreadScope withoutOverride;
    // The empty suffix makes the bundle folder itself read-only, after its subfolders, and the
    // downloads folder is made read-only too, so the source cannot be deleted.
    for (const char* folder : {"/Contents/Resources", "/Contents/MacOS", "/Contents", ""}) {
        makeReadOnly(m_source + QLatin1String(folder));
    }
    makeReadOnly(m_sandbox.downloads());
    // No Trash can be made where the data folder is a file.
    const QString noData = m_sandbox.root() + QStringLiteral("/not-a-folder");
    QFile(noData).open(QIODevice::WriteOnly);
    // With XDG_DATA_HOME pointing at a plain file, no Trash can be made; the variable is set
    // before the fork, so the child inherits it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(noData));

    // The failure to delete the source is logged as warnings and an error, yet the move still
    // exits 0 and relaunches.
    EXPECT_EXIT(moveInChild(target(false)), ::testing::ExitedWithCode(0),
                "WARNING -- Could not delete '.*ZUL.app': .*"
                "ERROR -- Could not trash '.*ZUL.app'.*"
                "WARNING -- Could not delete application after moving it to Applications folder");

    EXPECT_EQ(payloadOf(m_source), "new");
    EXPECT_EQ(payloadOf(m_destination), "new");
    EXPECT_TRUE(relaunched());
}

// First half: the old item cannot be trashed, so the move stops with one error line, nothing is
// copied and both payloads are unchanged.
TEST_F(MoveToApplicationsFolderTest, AFailedPlainMoveShowsTheAlertAndKeepsTheSource) {
    // An item there that cannot be trashed stays, and nothing is copied;
    // nothing lands in the working folder either.
    m_sandbox.makeBundle(m_destination, "old");
    const QString noData = m_sandbox.root() + QStringLiteral("/not-a-folder");
    QFile(noData).open(QIODevice::WriteOnly);
    qputenv("XDG_DATA_HOME", QFile::encodeName(noData));

    MoveToApplicationsFolder(target(false));

    EXPECT_EQ(
        log(),
        (QStringList{kMoving, QStringLiteral("ERROR -- Could not trash '%1'").arg(m_destination)}));
    EXPECT_TRUE(failureAlertShown());
    EXPECT_EQ(payloadOf(m_destination), "old");
    EXPECT_EQ(payloadOf(m_source), "new");
    // Neither files nor info may hold anything in the working folder.
    EXPECT_TRUE(QDir(m_workingFolder + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(m_workingFolder + QStringLiteral("/info")).isEmpty());

    // A copy that fails says why, twice.
    m_presenter.clear();
    {
        std::lock_guard lock(m_logMutex);
        m_log.clear();
    }
    MoveTarget t = target(false);
    // A destination inside a folder that does not exist makes the plain copy fail.
    t.destinationPath = m_sandbox.root() + QStringLiteral("/no such folder/ZUL.app");
    MoveToApplicationsFolder(t);
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("ERROR -- Could not copy '%1' to '%2' (").arg(m_source, t.destinationPath)));
    // The line must be longer than the same text with empty parentheses, which proves a non-empty
    // reason was given.
    EXPECT_GT(lines[1].size(), QStringLiteral("ERROR -- Could not copy '%1' to '%2' ()")
                                   .arg(m_source, t.destinationPath)
                                   .size());
    EXPECT_EQ(lines[2],
              QStringLiteral("ERROR -- Could not copy myself to %1").arg(t.destinationPath));
    EXPECT_TRUE(failureAlertShown());
    EXPECT_EQ(payloadOf(m_source), "new");
}

}  // namespace
}  // namespace zul
