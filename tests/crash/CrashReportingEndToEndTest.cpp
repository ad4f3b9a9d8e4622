/*
 * Runs the real executable as a child process three times against one temporary home, checking its
 * exit status, the notes its preloaded driver wrote, the crash logs on disk, the defaults file and
 * the request the collecting server recorded. runZul builds each run's environment, with config
 * and data homes inside the temporary folder, unreachable D-Bus addresses and the driver library
 * and its action, then waits and gathers the result. The single test seeds the defaults and then
 * runs "crash", "send" and "look" in that order, because each run depends on the files the one
 * before it left.
 */
#include "Shared Code/KTLCrashReporter.h"
#include "platform/UserDefaults.h"
#include "tests/crash/CollectingServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

// The real ZUL executable, started offscreen three times in a home of its
// own: it crashes and leaves a crash log; at the next start it offers that
// log, and Send posts it to a collecting server on 127.0.0.1; at the third
// start there is nothing left to offer. Other files in the log folder stay. The user is played by
// ReportWindowDriver, loaded into ZUL with LD_PRELOAD.

namespace {

using zul::KTLCrashReporter;
using zul::test::CollectingServer;

// Shared with the server, so waiting for the process and waiting for a request have the same
// bound.
constexpr int kGenerousWaitMs = CollectingServer::kGenerousWaitMs;

struct ZulRun {
    // A run that never ends is returned with these values, so it matches neither a clean exit nor
    // SIGSEGV and the checks on the run fail.
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;  // the signal's number when the process crashed
    QStringList notes;  // what the driver saw, in order
};

class CrashReportingEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Both homes must exist before ZUL starts, because runZul hands them over as
        // XDG_CONFIG_HOME and XDG_DATA_HOME.
        QDir(m_dir.path()).mkpath(QStringLiteral("config"));
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    }

    QString logFolder() const {
        // Lies under the data home given to ZUL, so the test sees exactly the logs ZUL writes.
        return m_dir.filePath(QStringLiteral("data/Logs/DiagnosticReports"));
    }

    platform::UserDefaults defaults() const {
        // The same ini file that ZUL uses under the config home given to it in runZul.
        return platform::UserDefaults(m_dir.filePath(QStringLiteral("config/org.zul.ZUL.ini")));
    }

    ZulRun runZul(const QString& action) {
        // One notes file per action, so a run never reads the notes of an earlier one.
        const QString notes = m_dir.filePath(QStringLiteral("notes-%1.txt").arg(action));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        // Points at a socket that is never created in the temporary folder, so ZUL cannot reach
        // the machine's real buses.
        const QString noBus =
            QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"));
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
        // The send run expects this value back in the emailAddress part.
        env.insert(QStringLiteral("EMAIL"), QStringLiteral("tester@example.org"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZUL_TEST_REPORT_WINDOW_DRIVER));
        env.insert(QStringLiteral("ZUL_DRIVER_ACTION"), action);
        env.insert(QStringLiteral("ZUL_DRIVER_OUTPUT"), notes);

        QProcess zul;
        zul.setProcessEnvironment(env);
        zul.setWorkingDirectory(m_dir.path());
        zul.setProcessChannelMode(QProcess::ForwardedChannels);
        // Runs in the child before exec: a core limit of zero keeps the intended crash from
        // writing a core file, and the parent-death signal kills ZUL if the test dies.
        zul.setChildProcessModifier([] {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // ZUL ends with the test
        });
        zul.start(QStringLiteral(ZUL_TEST_BUNDLE_MACOS_DIR "/ZUL"), {});
        ZulRun run;
        // On a timeout ZUL is killed and reaped, and the default ZulRun is returned without
        // reading any notes.
        if (!zul.waitForFinished(kGenerousWaitMs)) {
            zul.kill();
            zul.waitForFinished(kGenerousWaitMs);
            ADD_FAILURE() << "ZUL did not end (" << action.toStdString() << ")";
            return run;
        }
        run.exitStatus = zul.exitStatus();
        run.exitCode = zul.exitCode();
        QFile out(notes);
        // A missing notes file leaves notes empty, and SkipEmptyParts drops the empty entry after
        // the final newline.
        if (out.open(QIODevice::ReadOnly)) {
            run.notes =
                QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return run;
    }

    QTemporaryDir m_dir;
};

TEST_F(CrashReportingEndToEndTest, ACrashIsOfferedAtTheNextStartSentAndThenGone) {
    CollectingServer server;
    ASSERT_TRUE(server.isListening());
    {
        // Scoped so this defaults object is gone before the first run starts.
        platform::UserDefaults d = defaults();
        // Keeps the move-to-Applications offer out of the driven runs.
        d.setBool(QStringLiteral("moveToApplicationsFolderAlertSuppress"), true);
        d.setObject(KTLCrashReporter::kCrashSubmissionURLKey, server.url().toString());
        // An hour back, so the log that the crash run writes is newer than the last report.
        KTLCrashReporter::setLastCrashReportDate(d, QDateTime::currentDateTimeUtc().addSecs(-3600));
    }

    // Files of other kinds whose names begin so, newer than the last report:
    // none of them is offered, sent or deleted.
    const QStringList others = {QStringLiteral("ZULshopping-list.txt"),
                                QStringLiteral("ZULdata/holiday.txt"),
                                QStringLiteral("ZULTools_2024-05-01-100000_host.crash")};
    // Each name begins with ZUL but does not match ZUL_*.crash, and one of them lies in a
    // subfolder; after all three runs each must still hold its own name as content.
    for (const QString& other : others) {
        const QString path = QDir(logFolder()).filePath(other);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(other.toUtf8());
    }

    // The crash run finds nothing to offer and then dies by SIGSEGV, which QProcess reports as a
    // CrashExit with the signal's number as the exit code.
    const ZulRun crashed = runZul(QStringLiteral("crash"));
    EXPECT_EQ(crashed.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(crashed.exitCode, SIGSEGV);
    EXPECT_EQ(crashed.notes,
              QStringList({QStringLiteral("offered: none"), QStringLiteral("crashing")}));
    const QStringList logs =
        QDir(logFolder()).entryList({QStringLiteral("ZUL_*.crash")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.front().startsWith(QStringLiteral("ZUL_"))) << logs.front().toStdString();
    const QString log = QDir(logFolder()).filePath(logs.front());
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray logContent = logFile.readAll();
    EXPECT_TRUE(logContent.contains("Signal: SIGSEGV (11)"));
    // Read before the send run deletes the log; this is the date the last report must take
    // afterwards.
    const QDateTime logModified = QFileInfo(log).lastModified();

    // The send run sees the offer, presses Send, gets the success sheet and hides the window, then
    // exits normally.
    const ZulRun sent = runZul(QStringLiteral("send"));
    EXPECT_EQ(sent.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_EQ(sent.notes,
              QStringList({QStringLiteral("offered: Crash Reporter: ZUL (1.0)"),
                           QStringLiteral("sheet: The crash report was successfully submitted. | "
                                          "Thank you for taking the time to help improve ZUL!"),
                           QStringLiteral("window hidden")}));
    // The collecting server describes the request as JSON, and its form parts carry a name and
    // either filename and base64 or text.
    const std::optional<QJsonObject> request = server.nextRequest();
    ASSERT_TRUE(request.has_value());
    bool logSent = false;
    for (const QJsonValue& part : request->value(QStringLiteral("form"))
                                      .toObject()
                                      .value(QStringLiteral("parts"))
                                      .toArray()) {
        const QJsonObject p = part.toObject();
        if (p.value(QStringLiteral("name")).toString() == QLatin1String("crashLog")) {
            logSent = true;
            EXPECT_EQ(p.value(QStringLiteral("filename")).toString(), logs.front());
            // The body is compared byte for byte after the base64 is decoded.
            EXPECT_EQ(
                QByteArray::fromBase64(p.value(QStringLiteral("base64")).toString().toLatin1()),
                logContent);
        }
        if (p.value(QStringLiteral("name")).toString() == QLatin1String("emailAddress")) {
            EXPECT_EQ(p.value(QStringLiteral("text")).toString(),
                      QStringLiteral("tester@example.org"));
        }
    }
    EXPECT_TRUE(logSent);
    // Deleting the log and moving the last-report date to its modification time are what leave the
    // third run nothing to offer.
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(defaults()), logModified);

    // The third run finds nothing; the other files are then checked byte for byte.
    const ZulRun again = runZul(QStringLiteral("look"));
    EXPECT_EQ(again.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(again.notes, QStringList({QStringLiteral("offered: none")}));
    for (const QString& other : others) {
        QFile file(QDir(logFolder()).filePath(other));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << other.toStdString();
        EXPECT_EQ(file.readAll(), other.toUtf8());
    }
}

}  // namespace
