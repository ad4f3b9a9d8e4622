#include "platform/CrashLogWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Real processes that install the writer and crash (CrashingProgram): each
// leaves exactly one well-named log and ends with its signal's status; the
// log tells where the fault was, or who sent the signal; a crash while
// another thread's log hangs still ends the process.

extern char** environ;

namespace {

constexpr std::chrono::seconds kGenerousWait{120};

// The crashing program, started with XDG_DATA_HOME set and its standard
// output on a pipe.
class CrashingProcess {
public:
    CrashingProcess(const QString& how, const QString& dataHome) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back("XDG_DATA_HOME=" + dataHome.toStdString());
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = ZUL_TEST_CRASHING_PROGRAM;
        std::string argument = how.toStdString();
        char* argv[] = {program.data(), argument.data(), nullptr};
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            m_pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }

    ~CrashingProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            ::close(m_out);
        }
    }

    pid_t pid() const { return m_pid; }

    // The next line the program printed; what there is of it once the
    // program has ended or when no line end comes within a generous bound.
    std::string readLine() {
        std::string line;
        const auto giveUp = std::chrono::steady_clock::now() + kGenerousWait;
        char c = 0;
        while (m_out >= 0 && line.size() < 256 && (line.empty() || line.back() != '\n')) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            pollfd ready{m_out, POLLIN, 0};
            const int polled =
                left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
            if (polled == 0) {
                ADD_FAILURE() << "no line from the crashing program within "
                              << kGenerousWait.count() << " s";
                break;
            }
            const ssize_t got = polled > 0 ? ::read(m_out, &c, 1) : -1;
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got != 1) {
                break;
            }
            line += c;
        }
        return line;
    }

    // The wait status once the program has ended; -1 when it has not ended
    // within a generous bound (it is then killed).
    int waitForEnd() {
        if (m_pid <= 0) {
            return -1;
        }
        const auto giveUp = std::chrono::steady_clock::now() + kGenerousWait;
        int status = 0;
        while (std::chrono::steady_clock::now() < giveUp) {
            const pid_t ended = waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid) {
                m_pid = 0;
                return status;
            }
            if (ended < 0 && errno != EINTR) {
                return -1;
            }
            usleep(10000);
        }
        ADD_FAILURE() << "the crashing program did not end within " << kGenerousWait.count()
                      << " s";
        return -1;
    }

private:
    pid_t m_pid = 0;
    int m_out = -1;
};

// Runs the crashing program to its end; the wait status.
int runCrashingProgram(const QString& how, const QString& dataHome) {
    return CrashingProcess(how, dataHome).waitForEnd();
}

// The text of the only log in the data home's log folder; empty (and a
// failure) unless there is exactly one.
QString onlyLog(const QTemporaryDir& dataHome) {
    const QDir folder(dataHome.filePath(QStringLiteral("Logs/DiagnosticReports")));
    const QStringList logs = folder.entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(logs.size(), 1) << logs.join(u' ').toStdString();
    QFile log(folder.filePath(logs.value(0)));
    if (logs.size() != 1 || !log.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(log.readAll());
}

QString shortHostName() {
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    return QString::fromUtf8(host).section(QLatin1Char('.'), 0, 0);
}

TEST(CrashLogWriterTest, ACrashLeavesOneWellNamedLogAndEndsWithItsSignal) {
    const struct {
        const char* how;
        int signal;
        const char* crashingFunction;
        bool mainThread;
    } cases[] = {
        {"segfault", SIGSEGV, "crashBySegfault", true},
        {"abort", SIGABRT, "crashByAbort", true},
        {"throw", SIGABRT, "crashByThrow", true},
        {"thread-segfault", SIGSEGV, "crashBySegfault", false},
        // No room is left on the thread's own stack for the handler.
        {"thread-overflow", SIGSEGV, "overflowStack", false},
        // Removed after start: the log folder is made again.
        {"folder-gone", SIGSEGV, "crashBySegfault", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        QTemporaryDir dataHome;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const int status = runCrashingProgram(QString::fromLatin1(c.how), dataHome.path());
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        // The folder is made by the writer itself.
        const QDir folder(dataHome.filePath(QStringLiteral("Logs/DiagnosticReports")));
        const QStringList logs = folder.entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(logs.size(), 1) << logs.join(u' ').toStdString();
        const QRegularExpression name(QStringLiteral(R"(^ZUL_(\d{4}-\d\d-\d\d-\d{6})_%1\.crash$)")
                                          .arg(QRegularExpression::escape(shortHostName())));
        const QRegularExpressionMatch match = name.match(logs.front());
        ASSERT_TRUE(match.hasMatch()) << logs.front().toStdString();
        const QDateTime stamp =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd-HHmmss"));
        EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
        EXPECT_LE(stamp, after);

        QFile log(folder.filePath(logs.front()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("Application: ZUL\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("Version: 1.0 (1.0.0)\n")));
        EXPECT_TRUE(text.contains(
            QStringLiteral("Signal: %1 (%2)")
                .arg(c.signal == SIGSEGV ? QStringLiteral("SIGSEGV") : QStringLiteral("SIGABRT"))
                .arg(c.signal)));
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral(R"(\nTime: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}\n)"))));
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(R"(\nThread: \d+)"))));
        EXPECT_EQ(text.contains(QStringLiteral("(main thread)")), c.mainThread);
        const QString backtrace = text.section(QStringLiteral("\nBacktrace:\n"), 1);
        EXPECT_GE(backtrace.count(QLatin1Char('\n')), 3) << text.toStdString();
        EXPECT_TRUE(backtrace.contains(QLatin1String(c.crashingFunction))) << text.toStdString();
    }
}

TEST(CrashLogWriterTest, AFaultNamesItsAddressAndASentSignalItsSender) {
    enum class How { Fault, Kill, Queue };
    const struct {
        const char* what;
        How how;
        int signal;
        QString signalLine;  // "%1" the test's process id, "%2" its user id
    } cases[] = {
        {"fault", How::Fault, SIGSEGV, QStringLiteral("SIGSEGV (11), code 1, address 0x0")},
        {"kill -SEGV", How::Kill, SIGSEGV,
         QStringLiteral("SIGSEGV (11), code 0, sent by process %1 of user %2")},
        {"sigqueue SIGBUS", How::Queue, SIGBUS,
         QStringLiteral("SIGBUS (7), code -1, sent by process %1 of user %2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dataHome;
        CrashingProcess process(QLatin1String(c.how == How::Fault ? "segfault" : "wait"),
                                dataHome.path());
        ASSERT_GT(process.pid(), 0);
        if (c.how != How::Fault) {
            ASSERT_EQ(process.readLine(), "ready\n");
            ASSERT_EQ(c.how == How::Kill ? ::kill(process.pid(), c.signal)
                                         : sigqueue(process.pid(), c.signal, sigval{42}),
                      0);
        }
        const int status = process.waitForEnd();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const QString text = onlyLog(dataHome);
        const QString expected =
            c.how == How::Fault ? c.signalLine : c.signalLine.arg(getpid()).arg(getuid());
        EXPECT_EQ(text.section(QStringLiteral("\nSignal: "), 1).section(u'\n', 0, 0).toStdString(),
                  expected.toStdString());
    }
}

TEST(CrashLogWriterTest, AnAbortNamesTheProcessItselfAsSender) {
    QTemporaryDir dataHome;
    const int status = runCrashingProgram(QStringLiteral("abort"), dataHome.path());
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    const QString text = onlyLog(dataHome);
    const QString process = text.section(QStringLiteral("Process: "), 1).section(u'\n', 0, 0);
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nSignal: SIGABRT (6), code -6, sent by process %1 of user %2\n")
            .arg(process)
            .arg(getuid())))
        << text.toStdString();
}

TEST(CrashLogWriterTest, ACrashWhileAnotherThreadsLogHangsStillEndsTheProcess) {
    // The first thread's log is written and then hangs for good (its
    // message to stderr cannot be written); the second crash ends the
    // process, with its own signal, once its wait (shortened to a second by
    // the program) is over.
    QTemporaryDir dataHome;
    const int status = runCrashingProgram(QStringLiteral("hung-writer"), dataHome.path());
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const QString text = onlyLog(dataHome);
    EXPECT_TRUE(text.contains(QStringLiteral("\nSignal: SIGABRT (6)"))) << text.toStdString();
    EXPECT_TRUE(
        text.section(QStringLiteral("\nBacktrace:\n"), 1).contains(QLatin1String("crashByAbort")))
        << text.toStdString();
}

}  // namespace
