/*
 * Delivers user notifications to the desktop by calling Notify on the freedesktop notification
 * service over a named session-bus connection. deliverNotification first records the notification
 * in a bounded history and copies the presentation callback under m_mutex. It then runs that
 * callback and the blocking bus call outside the lock. The history keeps the newest
 * kKeptNotifications entries, including ones the callback declined or the bus failed to show.
 */
#include "platform/UserNotificationCenter.h"

#include "platform/BusConnection.h"
#include "platform/Log.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace platform {
namespace {

const QString kConnectionName = QStringLiteral("zul-user-notifications");

bool sendOverSessionBus(const UserNotification& n) {
    QDBusConnection bus = BusConnection::session(kConnectionName);
    if (!bus.isConnected()) {
        log(QStringLiteral("Notification \"%1\" not shown: no session bus").arg(n.title));
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    if (!n.soundName.isEmpty()) {
        // Any non-empty soundName sends the same theme sound name; an empty one sends no sound
        // hint.
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    }
    // Notify's arguments in order: application name, replaces_id 0 for a new notification, no
    // icon, summary, body, no actions, hints, and expire timeout -1 for the server's default. The
    // unsigned literal gives replaces_id its required uint32 type.
    call << QStringLiteral("ZUL") << 0u << QString() << n.title << n.informativeText
         << QStringList() << hints << -1;
    // Waits up to 5000 ms; a timeout or an error reply is not a ReplyMessage and is logged.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        log(QStringLiteral("Notification \"%1\" not shown: %2").arg(n.title, reply.errorMessage()));
        return false;
    }
    return true;
}

}  // namespace

UserNotificationCenter& UserNotificationCenter::defaultCenter() {
    static UserNotificationCenter center;
    return center;
}

bool UserNotificationCenter::deliverNotification(const UserNotification& notification) {
    std::function<bool(const UserNotification&)> shouldPresent;
    {
        std::lock_guard lock(m_mutex);
        // With 64 kept, the 65th delivery drops the oldest first, so the list never grows past the
        // limit.
        if (m_delivered.size() >= kKeptNotifications) {
            m_delivered.removeFirst();
        }
        m_delivered.append(notification);
        // The callback is copied so that it runs unlocked; a callback that calls back into this
        // object does not deadlock.
        shouldPresent = m_shouldPresent;
    }
    if (shouldPresent && !shouldPresent(notification)) {
        return false;
    }
    return sendOverSessionBus(notification);
}

void UserNotificationCenter::setShouldPresent(
    std::function<bool(const UserNotification&)> shouldPresent) {
    std::lock_guard lock(m_mutex);
    m_shouldPresent = std::move(shouldPresent);
}

QList<UserNotification> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

void UserNotificationCenter::clearDelivered() {
    std::lock_guard lock(m_mutex);
    m_delivered.clear();
}

}  // namespace platform
