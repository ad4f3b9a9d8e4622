#include "platform/UserNotificationCenter.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace platform {
namespace {

bool sendOverSessionBus(const UserNotification& n) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    if (!n.soundName.isEmpty()) {
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    }
    call << QStringLiteral("ZUL") << 0u << QString() << n.title << n.informativeText
         << QStringList() << hints << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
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
        m_delivered.append(notification);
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
