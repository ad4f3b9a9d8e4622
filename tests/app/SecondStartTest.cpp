// Two starts of the real ZUL executable with the same bundle and settings.
#include "platform/Bundle.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Two minutes, used for every start, wait and finish, so that only a real hang fails a test on a
// slow machine.
constexpr int kPatience = 120000;

class SecondStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both starts get the same config, data and run folders under the test home, so they share
        // the settings file and the runtime folder the single-instance socket is placed from.
        const QString base = zul::test::testHome() + QStringLiteral("/second-start");
        for (const char* folder : {"config", "data", "run"}) {
            ASSERT_TRUE(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder)));
        }
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));
        // Written before either start, so both read this value from the one settings file.
        const QString settings = base + QStringLiteral("/config/org.zul.ZUL.ini");
        platform::UserDefaults(settings).setBool(
            QStringLiteral("moveToApplicationsFolderAlertSuppress"), true);

        const QString bundle = platform::Bundle::main().bundlePath();
        m_executable = bundle + QStringLiteral("/Contents/MacOS/ZUL");
        // XDG_RUNTIME_DIR is set only around socketPath, so the path it returns is computed with
        // the run folder the children get, and the test process does not keep the variable
        // afterwards.
        qputenv("XDG_RUNTIME_DIR", (base + QStringLiteral("/run")).toUtf8());
        m_socket = platform::SingleInstance::socketPath(bundle, settings);
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void TearDown() override {
        // The first start is still running when the test ends, so it is killed here, as is any
        // second start that did not finish.
        for (QProcess* process : {&m_first, &m_second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kPatience);
            }
        }
    }

    void start(QProcess& process) {
        process.setProcessEnvironment(m_environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(m_executable, {});
        // A failed assertion here returns only from this helper; the test body goes on, and its
        // next assertion then fails.
        ASSERT_TRUE(process.waitForStarted(kPatience)) << process.errorString().toStdString();
    }

    QProcessEnvironment m_environment;
    QString m_executable;
    QString m_socket;
    QProcess m_first;
    QProcess m_second;
};

TEST_F(SecondStartTest, ASecondStartHandsOverToTheRunningCopyAndEnds) {
    start(m_first);
    // The socket file appearing is the sign that the first start listens; a second start before
    // that would find nobody to hand over to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(m_socket); }, kPatience))
        << "the first start never listened on " << m_socket.toStdString();

    start(m_second);
    // The second start must end by itself: exit code 0, a normal exit, and the first copy still
    // running.
    ASSERT_TRUE(m_second.waitForFinished(kPatience));
    EXPECT_EQ(m_second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_second.exitCode(), 0);
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

}  // namespace
