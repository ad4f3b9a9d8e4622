/*
 * Stands in for the login manager's Inhibit method on a test D-Bus, so tests can see what was
 * asked and whether each granted lock is still open. serve connects a named connection, starts the
 * worker thread and moves the object onto it before registering. Inhibit records every call under
 * the mutex and, unless refusing, hands out the write end of a new pipe while keeping the read
 * end. lockHeld polls that read end for a hang-up. The destructor disconnects, stops the thread
 * and closes every kept read end.
 */
#include "tests/platform/FakeLogind.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zul::test {

bool FakeLogind::serve(const QString& address) {
    m_connectionName = QStringLiteral("fake-login1");
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        return false;
    }
    m_thread.start();
    moveToThread(&m_thread);
    return bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
           bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                              QDBusConnection::ExportAllSlots);
}

FakeLogind::~FakeLogind() {
    // The connection name is set only by serve, so a fake that was never served skips the
    // disconnect.
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    m_thread.quit();
    m_thread.wait();
    // The read ends are closed only after the thread has stopped, so no Inhibit call can be
    // appending to the vector meanwhile.
    for (int fd : m_lockReadEnds) {
        ::close(fd);
    }
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who,
                                            const QString& why, const QString& mode) {
    std::lock_guard lock(m_mutex);
    // Refused calls are recorded too, so a test can count attempts as well as grants.
    m_calls.append({what, who, why, mode});
    if (m_refusing) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Inhibitor locks are not allowed"));
        return {};
    }
    int ends[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of any child process.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        return {};
    }
    // Only granted calls push a read end, so index n means the n-th granted lock, not the n-th
    // call.
    m_lockReadEnds.push_back(ends[0]);
    QDBusUnixFileDescriptor lockFd(ends[1]);  // keeps a copy of its own
    ::close(ends[1]);
    // With ends[1] closed, the only write ends left are lockFd's copy and copies made from it; the
    // pipe hangs up once all of those close.
    return lockFd;
}

QList<FakeLogind::Call> FakeLogind::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool FakeLogind::lockHeld(int n, int waitMs) const {
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        // An index with no granted lock, such as one for a refused call, answers not held.
        if (n < 0 || n >= static_cast<int>(m_lockReadEnds.size())) {
            return false;
        }
        // The descriptor is copied under the lock and polled outside it, so a long wait does not
        // hold up Inhibit.
        fd = m_lockReadEnds[static_cast<size_t>(n)];
    }
    // The read end reports hang-up once every copy of the write end is closed.
    pollfd p{fd, POLLIN, 0};
    // A hang-up is reported even though only POLLIN is asked for. A result of 0 is a timeout with
    // no event, meaning held; a hang-up or a poll error answers false. With waitMs 0 the check is
    // immediate.
    return ::poll(&p, 1, waitMs) == 0;
}

}  // namespace zul::test
