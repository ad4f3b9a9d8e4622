/*
 * Runs whole copies of the ZUL bundle as separate processes and checks from outside what the move
 * to an Applications folder did to files, processes and logs. Each test builds a source bundle
 * with makeBundle() and starts it with start(). start() keeps every QProcess in m_processes and
 * points every process's log lines at one shared moves.log. The test then inspects payload files,
 * the Trash, extended attributes and /proc. Relaunched copies are not children the test holds, so
 * they are found by executable path with processesUnder() and polled for with waitFor().
 * TearDown() kills both kinds.
 */
#include "tests/move/MoveSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <csignal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zul {
namespace {

using test::ImmutableFolder;
using test::makeImmutable;
using test::MountedImage;
using test::MoveSandbox;
using test::payloadOf;
using test::StandInTools;
using test::waitFor;

// Waits are generous: the machine may be busy with other tests.
constexpr int kWaitMs = 180 * 1000;

// The processes whose executable lies under `folder`, by process id.
std::vector<pid_t> processesUnder(const QString& folder) {
    std::vector<pid_t> pids;
    // Every numeric entry in /proc is a process id whose exe link names the running executable.
    // Entries whose target does not begin with the folder are skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&numeric));
        if (!numeric) {
            continue;
        }
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
        // The added slash keeps a sibling from matching. With folder /s/ZUL.app, the path
        // /s/ZUL.app/Contents/MacOS/ZUL matches and /s/ZUL.app.old/Contents/MacOS/ZUL does not.
        if (exe.startsWith(folder + QLatin1Char('/'))) {
            pids.push_back(pid);
        }
    }
    return pids;
}

// The extended attribute the first test puts on the source bundle. After an accepted move the
// destination must not carry it.
const char* const kOrigin = "user.xdg.origin.url";

bool hasOrigin(const QString& path) {
    // With a null buffer and size 0, getxattr only reports the value's length, or -1 when the
    // attribute is absent, so this tests presence alone.
    return ::getxattr(QFile::encodeName(path).constData(), kOrigin, nullptr, 0) >= 0;
}

// gtest makes a new fixture for each test, so each test gets its own sandbox, process list and log
// files.
class MoveProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives ~/Applications an unrelated bundle before the test body runs.
        QDir().mkpath(m_sandbox.userApplications() + QStringLiteral("/Other.app"));
    }

    void TearDown() override {
        // Processes started here go first, each waited for. Relaunched copies are not in
        // m_processes and are then found through /proc under the sandbox root.
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished(kWaitMs);
        }
        m_processes.clear();
        // Every copy started on the way, detached or not.
        for (pid_t pid : processesUnder(m_sandbox.root())) {
            ::kill(pid, SIGKILL);
        }
        // Blocks until none is left, so a later pass or the sandbox's removal does not meet a
        // running copy.
        waitFor([&] { return processesUnder(m_sandbox.root()).empty(); });
    }

    // A copy of the built bundle at `path` whose executable answers the offer.
    void makeBundle(const QString& path, const QByteArray& payload = "new") {
        // Only the executable folder is made here; cp -a brings Info.plist and Resources from the
        // built bundle with their modes. A failing ASSERT_* returns from this helper only, not
        // from the test.
        QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
        ASSERT_EQ(test::runCommand(QStringLiteral("cp"),
                                   {QStringLiteral("-a"),
                                    QStringLiteral(ZUL_TEST_BUNDLE_PATH "/Contents/Info.plist"),
                                    QStringLiteral(ZUL_TEST_BUNDLE_PATH "/Contents/Resources"),
                                    path + QStringLiteral("/Contents/")}),
                  0);
        // The executable is the test driver, which answers the move offer with its first button at
        // once.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZUL_TEST_MOVE_DRIVER),
                                path + QStringLiteral("/Contents/MacOS/ZUL")));
        // Overwrites the copied payload, so the tests can tell by content which bundle ended up
        // where.
        QFile file(path + QStringLiteral("/Contents/Resources/payload"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(payload);
    }

    // Starts the bundle's executable as the user would, offscreen, with no
    // buses to talk to.
    QProcess& start(const QString& bundle) {
        // The process is owned by m_processes for the whole test, and moving a unique_ptr does not
        // move the QProcess, so the returned reference stays valid while more processes are
        // started.
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A socket path inside the sandbox that nothing here creates, so both buses are
        // unreachable for the started copy.
        const QString noBus =
            QStringLiteral("unix:path=") + m_sandbox.root() + QStringLiteral("/no-bus");
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
        // movesLog() reads back what every process given this environment wrote.
        environment.insert(QStringLiteral("ZUL_TEST_MOVE_LOG"), movesLogPath());
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(m_sandbox.root());
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        // The n-th process started, counted from 0, writes its stderr to log-n, which logOf(n)
        // reads; the second process writes log-1.
        process->setStandardErrorFile(m_sandbox.root() +
                                      QStringLiteral("/log-%1").arg(m_processes.size()));
        process->start(bundle + QStringLiteral("/Contents/MacOS/ZUL"), {});
        // EXPECT instead of ASSERT, because ASSERT_* cannot be used in a function returning a
        // reference.
        EXPECT_TRUE(process->waitForStarted(kWaitMs));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Waits for the process to end; whether it ended by itself with status 0.
    bool endsWithStatus0(QProcess& process) {
        // A timeout is false. A crash or kill is also false, since it gives CrashExit.
        if (!process.waitForFinished(kWaitMs)) {
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString logOf(size_t index) const {
        QFile file(m_sandbox.root() + QStringLiteral("/log-%1").arg(index));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString movesLogPath() const { return m_sandbox.root() + QStringLiteral("/moves.log"); }

    // What every process started on the way logged, relaunched copies too.
    QStringList movesLog() const {
        QFile file(movesLogPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        // SkipEmptyParts drops the empty piece after the last newline.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString destination() const {
        return m_sandbox.userApplications() + QStringLiteral("/ZUL.app");
    }

    bool runningFromDestination(size_t count = 1) const {
        // The relaunched copy appears some time after the source process ends, hence the polling.
        // count counts every process running from the destination bundle.
        return waitFor([&] { return processesUnder(destination()).size() >= count; });
    }

    MoveSandbox m_sandbox;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    // Members are destroyed in reverse order, so this goes before m_sandbox and any image is
    // unmounted before the sandbox clears attributes and removes its folder.
    std::optional<ImmutableFolder> m_immutable;  // goes before the sandbox
};

TEST_F(MoveProcessTest, AcceptedMoveCopiesRemovesTheSourceAndRelaunchesTheCopy) {
    const struct {
        const char* what;
        bool itemThere;
    } cases[] = {{"nothing at the destination", false}, {"an older copy there", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases run in one test. TearDown() kills what the previous pass started, and the
        // destination and Trash are emptied, so the second case does not see the first case's
        // copy.
        TearDown();
        QDir(destination()).removeRecursively();
        QDir(m_sandbox.trash()).removeRecursively();
        if (c.itemThere) {
            // With an older bundle there, its payload "old" must end up in Trash instead of being
            // overwritten.
            m_sandbox.makeBundle(destination(), "old");
        }
        const QString source = m_sandbox.downloads() + QStringLiteral("/ZUL.app");
        makeBundle(source);
        // The attribute is set only where the file system takes it; otherwise the check below is
        // skipped.
        const bool haveAttributes =
            ::setxattr(QFile::encodeName(source).constData(), kOrigin, "x", 1, 0) == 0;

        QProcess& zul = start(source);
        EXPECT_TRUE(endsWithStatus0(zul));
        // TearDown() empties m_processes, so each pass's process is index 0 and writes log-0
        // afresh.
        const QString log = logOf(m_processes.size() - 1);
        EXPECT_TRUE(
            log.contains(QStringLiteral("INFO -- Moving myself to the Applications folder")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("ALERT -- "))) << log.toStdString();

        EXPECT_FALSE(QFile::exists(source));
        EXPECT_EQ(payloadOf(destination()), "new");
        EXPECT_TRUE(runningFromDestination());
        if (haveAttributes) {
            EXPECT_FALSE(hasOrigin(destination()));
        }
        // In the first case nothing was trashed and payloadOf() returns an empty array.
        EXPECT_EQ(payloadOf(m_sandbox.trash() + QStringLiteral("/ZUL.app")),
                  c.itemThere ? QByteArray("old") : QByteArray());
    }
}

TEST_F(MoveProcessTest, ACopyRunningAtTheDestinationIsSwitchedToAndNothingIsCopied) {
    makeBundle(destination(), "running");
    // This copy is kept running, so the source started next must hand over to it instead of
    // copying.
    start(destination());
    ASSERT_TRUE(runningFromDestination());
    const QString source = m_sandbox.downloads() + QStringLiteral("/ZUL.app");
    makeBundle(source);

    QProcess& zul = start(source);
    EXPECT_TRUE(endsWithStatus0(zul));
    // The source is the second process started, so its stderr is in log-1.
    EXPECT_TRUE(
        logOf(1).contains(QStringLiteral("INFO -- Switching to an already running version")))
        << logOf(1).toStdString();

    // When the source switches to the running copy, neither bundle changes and nothing goes to
    // Trash.
    EXPECT_EQ(payloadOf(source), "new");
    EXPECT_EQ(payloadOf(destination()), "running");
    EXPECT_FALSE(QFile::exists(m_sandbox.trash() + QStringLiteral("/ZUL.app")));
    // Opening the copy started it once more.
    EXPECT_TRUE(runningFromDestination(2));
}

// No copy can be made beside the item, which stays as it was; nothing is
// ever copied into it.
TEST_F(MoveProcessTest, AnItemThereThatTheAdministratorCannotRemoveFailsTheMoveAndKeepsTheSource) {
    // Kept in the fixture so that it is destroyed before the sandbox. When the file system cannot
    // hold the attribute, it mounts an ext4 image on ~/Applications itself.
    m_immutable.emplace(m_sandbox.userApplications());
    if (!m_immutable->unavailableReason().isEmpty()) {
        GTEST_SKIP() << m_immutable->unavailableReason().toStdString();
    }
    // A mount hides what SetUp() made in the folder, so Other.app is made again on top of it.
    QDir().mkpath(m_sandbox.userApplications() + QStringLiteral("/Other.app"));
    m_sandbox.makeBundle(destination(), "old");
    // Unwritable even for root: the move asks for authorisation.
    ASSERT_TRUE(makeImmutable(m_sandbox.userApplications()));
    // pkexec then really runs the command it gets, so the authorised copy meets the immutable
    // folder and fails.
    StandInTools::setPkexec(StandInTools::Pkexec::Runs);
    const QString source = m_sandbox.downloads() + QStringLiteral("/ZUL.app");
    makeBundle(source);

    QProcess& zul = start(source);
    const QString launched = QStringLiteral("LAUNCHED -- ") + source;
    // Its start-up has ended, or it has ended.
    ASSERT_TRUE(waitFor([&] { return movesLog().contains(launched) || zul.waitForFinished(0); }))
        << logOf(0).toStdString();

    const QStringList lines = movesLog();
    const QString text = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(lines.count(QStringLiteral(
                  "ERROR -- Could not copy myself to /Applications with authorization")),
              1)
        << text.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("ALERT -- Could not move to Applications folder")), 1)
        << text.toStdString();
    EXPECT_EQ(lines.count(launched), 1) << text.toStdString();
    // A recorded argument list shows that authorisation was asked for.
    EXPECT_FALSE(StandInTools::pkexecArguments().isEmpty());
    EXPECT_EQ(payloadOf(source), "new");
    EXPECT_EQ(payloadOf(destination()), "old");
    // Nothing was copied into the old bundle as a nested ZUL.app.
    EXPECT_FALSE(QFile::exists(destination() + QStringLiteral("/ZUL.app")));
}

// The copy lies where the link leads, and the copy started there is in an
// Applications folder: it starts as usual instead of offering the move again.
TEST_F(MoveProcessTest, ThroughALinkedApplicationsFolderTheRelaunchedCopyIsNotOfferedAMove) {
    const QString realApps = m_sandbox.home() + QStringLiteral("/RealApps");
    QDir(m_sandbox.userApplications()).removeRecursively();
    QDir().mkpath(realApps + QStringLiteral("/Other.app"));
    // ~/Applications becomes a symbolic link to RealApps, so the copy made through it lies in
    // RealApps.
    ASSERT_TRUE(QFile::link(realApps, m_sandbox.userApplications()));
    const QString source = m_sandbox.downloads() + QStringLiteral("/ZUL.app");
    makeBundle(source);
    const QString copy = realApps + QStringLiteral("/ZUL.app");

    QProcess& zul = start(source);
    EXPECT_TRUE(endsWithStatus0(zul));
    const QString moving = QStringLiteral("INFO -- Moving myself to the Applications folder");
    // The copy's start-up has ended, or it has offered the move once more.
    ASSERT_TRUE(waitFor([&] {
        const QStringList lines = movesLog();
        // The second condition stops the wait early when the relaunched copy offers the move
        // again, so that failure shows without the full timeout.
        return lines.contains(QStringLiteral("LAUNCHED -- ") + copy) || lines.count(moving) > 1;
    })) << logOf(0).toStdString();

    const QStringList lines = movesLog();
    const QString text = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(lines.count(moving), 1) << text.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("LAUNCHED -- ") + copy), 1) << text.toStdString();
    // "Switching" appears only when a source hands over to a running copy, and none was running
    // here.
    EXPECT_FALSE(text.contains(QStringLiteral("Switching"))) << text.toStdString();
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(payloadOf(copy), "new");
    // Exactly one process runs from the copy, so it did not relaunch itself once more.
    EXPECT_EQ(processesUnder(copy).size(), 1u);
}

TEST_F(MoveProcessTest, FromADiskImageTheSourceStaysAndTheImageIsDetachedAfterwards) {
    const QString reason = MountedImage::unavailableReason();
    if (!reason.isEmpty()) {
        GTEST_SKIP() << reason.toStdString();
    }
    // The image file and mount point lie in the sandbox root. Its destructor unmounts and detaches
    // whatever the move left attached.
    MountedImage image(m_sandbox.root());
    if (!image.ok()) {
        GTEST_SKIP() << image.error().toStdString();
    }
    const QString source = image.mountPoint() + QStringLiteral("/ZUL.app");
    makeBundle(source);

    QElapsedTimer sinceStart;
    // Started before the source process, so elapsed() is at least the time from the later start to
    // the detach.
    sinceStart.start();
    QProcess& zul = start(source);
    EXPECT_TRUE(endsWithStatus0(zul));
    EXPECT_EQ(payloadOf(source), "new");
    EXPECT_EQ(payloadOf(destination()), "new");
    EXPECT_TRUE(runningFromDestination());

    // The detach waits 5 seconds from a start that follows this one's.
    EXPECT_TRUE(waitFor([&] { return !image.attached(); }));
    EXPECT_GE(sinceStart.elapsed(), 5000);
    // With the image detached, the bundle on it no longer appears at the mount point.
    EXPECT_FALSE(QFile::exists(source));
}

}  // namespace
}  // namespace zul
