#include "tests/support/ThreadWaits.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/syscall.h>

namespace zul::test {

bool blockedJoining(pid_t waiter, pid_t joined) {
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(waiter));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // "NR arg0 arg1 arg2 ..." while the thread is in a system call; the
    // futex's third argument is the value it waits on.
    const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
    bool number = false;
    bool value = false;
    return fields.size() > 3 && fields[0].toLong(&number) == SYS_futex && number &&
           fields[3].toLongLong(&value, 0) == joined && value;
}

}  // namespace zul::test
