#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <mutex>

namespace zul::test {

// The desktop's notification service, served on a test bus from a thread of
// its own; it records every notification it is asked to show.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    // Registers org.freedesktop.Notifications on the bus at `address`.
    bool serve(const QString& address);
    ~FakeNotifications() override;

    QList<Shown> shown() const;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);

private:
    QThread m_thread;
    QString m_connectionName;
    mutable std::mutex m_mutex;
    QList<Shown> m_shown;
};

}  // namespace zul::test
