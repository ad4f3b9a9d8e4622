#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <mutex>

namespace platform {

struct UserNotification {
    QString title;
    QString informativeText;
    QString soundName;  // kDefaultSoundName or empty for silence
};

inline const QString kUserNotificationDefaultSoundName = QStringLiteral("default");

// Posts user notifications as freedesktop notifications over the session
// D-Bus (org.freedesktop.Notifications.Notify). Thread-safe.
class UserNotificationCenter {
public:
    static UserNotificationCenter& defaultCenter();

    // Hands the notification to the desktop. Returns false when it cannot be
    // made (no session bus, no notification service) or the delegate declines
    // it; the caller goes on either way.
    bool deliverNotification(const UserNotification& notification);

    // Asked before each notification is shown; nullptr shows every one.
    void setShouldPresent(std::function<bool(const UserNotification&)> shouldPresent);

    // The notifications handed to deliverNotification, in order (for tests):
    // the last kKeptNotifications of them, so a long session keeps no more.
    static constexpr qsizetype kKeptNotifications = 64;
    QList<UserNotification> deliveredNotifications() const;
    void clearDelivered();

private:
    mutable std::mutex m_mutex;
    std::function<bool(const UserNotification&)> m_shouldPresent;
    QList<UserNotification> m_delivered;
};

}  // namespace platform
