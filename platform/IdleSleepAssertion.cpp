/*
 * Keeps idle-sleep assertions in a locked map from id to a logind inhibitor descriptor. create
 * asks logind over the system bus for an idle:sleep lock and stores its own duplicate of the
 * descriptor that comes back; release erases the entry and closes that descriptor, which ends the
 * lock. An assertion at the off level takes no lock and is stored as -1, so its release only
 * erases it. Ids count up, skipping 0 and any still held.
 */
#include "platform/IdleSleepAssertion.h"

#include "platform/Bundle.h"
#include "platform/BusConnection.h"
#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <mutex>

namespace platform {
namespace {

const QString kConnectionName = QStringLiteral("zul-idle-sleep-assertion");
constexpr int kCallTimeoutMs = 3000;

struct Held {
    std::mutex mutex;
    std::map<IdleSleepAssertion::AssertionID, int> fds;  // -1: level off, no lock
    IdleSleepAssertion::AssertionID lastId = 0;
};

// A function-local static, built on first use; its construction is thread-safe.
Held& held() {
    static Held h;
    return h;
}

IdleSleepAssertion::AssertionID keep(int fd) {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    // The loop skips 0, which create returns on failure, and skips ids still held once the counter
    // wraps.
    do {
        ++h.lastId;
    } while (h.lastId == 0 || h.fds.count(h.lastId) != 0);
    h.fds.emplace(h.lastId, fd);
    return h.lastId;
}

QString who() {
    const QString name =
        Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    // Without a bundle name the lock is filed under ZUL.
    return name.isEmpty() ? QStringLiteral("ZUL") : name;
}

// Asks logind for an idle-sleep inhibitor lock; the result code and, on
// success, a descriptor of our own.
std::pair<std::int32_t, int> inhibit(const QString& why) {
    QDBusConnection bus = BusConnection::system(kConnectionName);
    if (!bus.isConnected()) {
        log(QStringLiteral("Idle sleep cannot be prevented: no system bus (%1)")
                .arg(bus.lastError().message()));
        return {IdleSleepAssertion::NoSystemBus, -1};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The lock covers idle and sleep, and in block mode logind holds them off until the descriptor
    // is closed.
    call << QStringLiteral("idle:sleep") << who() << why << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        log(QStringLiteral("Idle sleep cannot be prevented: %1 %2")
                .arg(reply.errorName(), reply.errorMessage()));
        return {IdleSleepAssertion::Refused, -1};
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    // The descriptor is duplicated with close-on-exec, so this copy stays open after the
    // QDBusUnixFileDescriptor closes its own.
    const int fd =
        descriptor.isValid() ? fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        log(QStringLiteral(
            "Idle sleep cannot be prevented: the inhibitor lock came without a descriptor"));
        return {IdleSleepAssertion::Refused, -1};
    }
    return {IdleSleepAssertion::Success, fd};
}

}  // namespace

const QString IdleSleepAssertion::kNoIdleSleep = QStringLiteral("NoIdleSleepAssertion");

IdleSleepAssertion::Created IdleSleepAssertion::create(const QString& type, std::uint32_t level,
                                                       const QString& name) {
    if (type != kNoIdleSleep) {
        return {BadArgument, 0};
    }
    if (level == kLevelOff) {
        return {Success, keep(-1)};
    }
    const auto [result, fd] = inhibit(name);
    if (result != Success) {
        return {result, 0};
    }
    return {Success, keep(fd)};
}

std::int32_t IdleSleepAssertion::release(AssertionID id) {
    int fd = -1;
    {
        Held& h = held();
        std::lock_guard lock(h.mutex);
        auto it = h.fds.find(id);
        if (it == h.fds.end()) {
            return NotFound;
        }
        fd = it->second;
        h.fds.erase(it);
    }
    // The descriptor is closed outside the mutex; -1 marks an off-level assertion with nothing to
    // close.
    if (fd >= 0) {
        ::close(fd);
    }
    return Success;
}

int IdleSleepAssertion::heldCount() {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    return static_cast<int>(h.fds.size());
}

}  // namespace platform
