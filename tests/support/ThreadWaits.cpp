#include "tests/support/ThreadWaits.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <linux/futex.h>
#include <sys/syscall.h>

namespace zul::test {
namespace {

// The system call that the thread `thread` of this process is in, and its
// arguments, as /proc shows them ("NR arg0 arg1 ..."); empty when it is in
// none or cannot be read.
QList<QByteArray> systemCall(pid_t thread) {
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (thread <= 0 || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readLine().trimmed().split(' ');
}

bool isFutex(const QList<QByteArray>& call) {
    bool number = false;
    return call.size() > 3 && call[0].toLong(&number) == SYS_futex && number;
}

}  // namespace

bool blockedJoining(pid_t waiter, pid_t joined) {
    // The futex's third argument is the value it waits on.
    const QList<QByteArray> call = systemCall(waiter);
    bool value = false;
    return isFutex(call) && call[3].toLongLong(&value, 0) == joined && value;
}

bool blockedWaiting(pid_t waiter) {
    const QList<QByteArray> call = systemCall(waiter);
    bool value = false;
    const int operation = static_cast<int>(call.value(2).toLongLong(&value, 0)) & FUTEX_CMD_MASK;
    return isFutex(call) && value && (operation == FUTEX_WAIT || operation == FUTEX_WAIT_BITSET);
}

}  // namespace zul::test
