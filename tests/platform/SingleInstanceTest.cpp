/*
 * Tests for platform::SingleInstance, which coordinates copies of the program through a
 * Unix-domain socket in a per-test temporary folder. A later start either hands over to a running
 * copy, whose listen callback then fires, or finds nobody and goes on with its own start. claim()
 * gives one copy exclusive ownership of the path even before it listens, and ownership ends when
 * that object is destroyed. A socket file or lock file left behind by a copy that died is taken
 * over. Hand-overs run on a worker thread because the running copy is served by the main thread's
 * event loop, which qWaitFor keeps turning.
 */
#include "platform/SingleInstance.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using platform::SingleInstance;

// A later start, asking from a thread of its own while the main thread serves
// the running copy's socket.
bool laterStartHandsOver(const QString& socketPath) {
    std::atomic<bool> done{false};
    bool handedOver = false;
    std::thread start([&] {
        // handOverToRunningCopy blocks until it gets an answer, so it runs on its own thread and
        // the main thread stays free to accept the connection.
        handedOver = SingleInstance(socketPath).handOverToRunningCopy();
        done = true;
    });
    // qWaitFor processes events while it polls, so the listener's side of the exchange can run on
    // this thread. It returns as soon as done is set, with 60000 ms as the upper bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    start.join();
    return handedOver;
}

// What a copy that was killed leaves behind: a socket file nobody listens on.
void leaveDeadSocket(const QString& path) {
    // The socket is bound but never listened on before it is closed. The socket file stays on
    // disk, but a connect to it is refused, which is what a killed copy leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    // address was zero-initialised, so the byte after the copied name ends the path as long as the
    // name is shorter than sun_path.
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // Each test gets its own QTemporaryDir, so socket and lock paths never collide between tests.
    QString socketPath() const { return m_folder.filePath(QStringLiteral("zul.socket")); }

    QTemporaryDir m_folder;
};

TEST_F(SingleInstanceTest, WithNoCopyRunningTheStartGoesOn) {
    // With no socket file at the path there is nothing to hand over to, so the result is false and
    // the caller carries on starting.
    EXPECT_FALSE(SingleInstance(socketPath()).handOverToRunningCopy());
}

TEST_F(SingleInstanceTest, ALaterStartBringsTheRunningCopyToTheFrontEachTime) {
    SingleInstance running(socketPath());
    int raised = 0;
    ASSERT_TRUE(running.listen([&] { ++raised; }));
    EXPECT_TRUE(laterStartHandsOver(socketPath()));
    // The raise callback runs on the main thread's event loop after the connection is accepted, so
    // the test waits for it rather than checking right away.
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 60000));
    // A second hand-over shows that the listener keeps serving after it has answered its first
    // connection.
    EXPECT_TRUE(laterStartHandsOver(socketPath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 2; }, 60000));
}

TEST_F(SingleInstanceTest, ASocketLeftByACopyThatDiedIsTakenOver) {
    leaveDeadSocket(socketPath());
    // The leftover socket refuses the connection, so the start goes on, and listen() on the same
    // path must then succeed despite the stale file.
    EXPECT_FALSE(SingleInstance(socketPath()).handOverToRunningCopy());
    SingleInstance running(socketPath());
    bool raised = false;
    ASSERT_TRUE(running.listen([&] { raised = true; }));
    EXPECT_TRUE(laterStartHandsOver(socketPath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised; }, 60000));
}

TEST_F(SingleInstanceTest, OneCopyHoldsTheClaimUntilItGoesAway) {
    auto first = std::make_unique<SingleInstance>(socketPath());
    ASSERT_TRUE(first->claim());
    // Also while the first copy is still starting and does not listen yet.
    EXPECT_FALSE(SingleInstance(socketPath()).claim());
    ASSERT_TRUE(first->listen([] {}));
    EXPECT_FALSE(SingleInstance(socketPath()).claim());
    // Destroying the owning object releases the claim, so a new object can claim the path.
    first.reset();
    EXPECT_TRUE(SingleInstance(socketPath()).claim());
}

TEST_F(SingleInstanceTest, ALaterStartWaitsForACopyThatClaimedButDoesNotListenYet) {
    SingleInstance running(socketPath());
    ASSERT_TRUE(running.claim());
    ASSERT_FALSE(SingleInstance(socketPath()).claim());
    bool raised = false;
    // The later start asks before the running copy listens, and keeps asking.
    std::atomic<bool> done{false};
    bool handedOver = false;
    std::thread start([&] {
        // The thread starts before listen() is called, so its first attempts find nobody
        // listening. The 90000 ms outer wait gives the 60000 passed here room to run out.
        handedOver = SingleInstance(socketPath()).handOverToRunningCopy(60000);
        done = true;
    });
    ASSERT_TRUE(running.listen([&] { raised = true; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 90000));
    start.join();
    EXPECT_TRUE(handedOver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return raised; }, 60000));
}

TEST_F(SingleInstanceTest, AClaimLeftByACopyThatDiedIsTakenOver) {
    // A forked child claims the path and then leaves through _exit, which skips destructors, so
    // its claim is never released.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends without letting go of the claim, as a killed copy does.
        SingleInstance copy(socketPath());
        ::_exit(copy.claim() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A claim leaves a file named after the socket path with ".lock" appended. The next line shows
    // that a new claim succeeds once its owner's process is gone.
    ASSERT_TRUE(QFileInfo::exists(socketPath() + QStringLiteral(".lock")));
    EXPECT_TRUE(SingleInstance(socketPath()).claim());
}

TEST(SingleInstanceSocketPathTest, EachBundleAndSettingsFileHasItsOwnSocket) {
    const QString bundle = QStringLiteral("/opt/ZUL.app");
    const QString settings = QStringLiteral("/home/a/.config/org.zul.ZUL.ini");
    // socketPath is derived from both the bundle path and the settings path. It is the same for
    // the same inputs and differs when either one changes.
    const QString path = SingleInstance::socketPath(bundle, settings);
    EXPECT_EQ(path, SingleInstance::socketPath(bundle, settings));
    EXPECT_NE(path,
              SingleInstance::socketPath(QStringLiteral("/home/a/Applications/ZUL.app"), settings));
    EXPECT_NE(path, SingleInstance::socketPath(bundle, QStringLiteral("/tmp/x/org.zul.ZUL.ini")));
    // A socket's path must fit the address of a local socket.
    EXPECT_LT(path.toLocal8Bit().size(), static_cast<int>(sizeof(sockaddr_un::sun_path)));
}

}  // namespace
