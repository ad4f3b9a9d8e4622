/*
 * Hands out named D-Bus connections. One mutex and a map of name to last address let connect()
 * reuse a connection that is still up at the same address, and otherwise drop it and connect anew.
 */
#include "platform/BusConnection.h"

#include <QHash>

#include <mutex>

namespace platform {
namespace {

std::mutex& connectMutex() {
    static std::mutex m;
    return m;
}

// The address each named connection was made to.
QHash<QString, QString>& connectedAddresses() {
    static QHash<QString, QString> addresses;
    return addresses;
}

QDBusConnection connect(const QString& name, const QString& address,
                        QDBusConnection::BusType fallback) {
    // The lock spans check, disconnect and reconnect, so two threads asking for one name never
    // both connect.
    std::lock_guard lock(connectMutex());
    QDBusConnection bus(name);
    if (bus.isConnected() && connectedAddresses().value(name) == address) {
        return bus;
    }
    QDBusConnection::disconnectFromBus(name);
    bus = address.isEmpty() ? QDBusConnection::connectToBus(fallback, name)
                            : QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        // The failed connection is returned so the caller sees isConnected() false; the name is
        // released and forgotten so the next request tries again.
        const QDBusConnection failed = bus;
        QDBusConnection::disconnectFromBus(name);
        connectedAddresses().remove(name);
        return failed;
    }
    connectedAddresses().insert(name, address);
    return bus;
}

}  // namespace

QDBusConnection BusConnection::system(const QString& name) {
    QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty()) {
        address = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
    }
    return connect(name, address, QDBusConnection::SystemBus);
}

QDBusConnection BusConnection::session(const QString& name) {
    return connect(name, qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                   QDBusConnection::SessionBus);
}

}  // namespace platform
