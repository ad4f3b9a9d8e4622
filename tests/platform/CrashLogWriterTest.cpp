#include "platform/CrashLogWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// Real processes that install the writer and crash (CrashingProgram): each
// leaves exactly one well-named log and ends with its signal's status.

extern char** environ;

namespace {

// Runs the crashing program with XDG_DATA_HOME set; the wait status.
int runCrashingProgram(const QString& how, const QString& dataHome) {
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
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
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

}  // namespace
