/*
 * Stands in for the desktop notification service on a test D-Bus, running on its own thread after
 * serve. Every Notify call's application name, summary, body and hints are recorded under the
 * mutex, and shown() returns a copy for tests to inspect. The destructor disconnects and stops the
 * thread.
 */
#include "tests/platform/FakeNotifications.h"

#include <QDBusConnection>

namespace zul::test {

bool FakeNotifications::serve(const QString& address) {
    m_connectionName = QStringLiteral("fake-notifications");
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        return false;
    }
    m_thread.start();
    moveToThread(&m_thread);
    return bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots);
}

FakeNotifications::~FakeNotifications() {
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    m_thread.quit();
    m_thread.wait();
}

QList<FakeNotifications::Shown> FakeNotifications::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

uint FakeNotifications::Notify(const QString& appName, uint, const QString&, const QString& summary,
                               const QString& body, const QStringList&, const QVariantMap& hints,
                               int) {
    std::lock_guard lock(m_mutex);
    m_shown.append({appName, summary, body, hints});
    // The returned id is the count after appending, so ids run 1, 2, 3 and so on, and replacesId
    // is ignored.
    return static_cast<uint>(m_shown.size());
}

}  // namespace zul::test
