#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zul::test {

// A D-Bus daemon of the test's own, listening in a temporary folder; stopped
// when the object goes. Tests point DBUS_SYSTEM_BUS_ADDRESS or
// DBUS_SESSION_BUS_ADDRESS at address() to stand it in for a system or
// session bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False when dbus-daemon could not be started (error() says why).
    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

}  // namespace zul::test
