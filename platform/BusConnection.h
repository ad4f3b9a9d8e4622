#pragma once

#include <QDBusConnection>
#include <QString>

namespace platform {

// Connections to the system and session D-Bus, each under a name of its own.
//
// The address comes from DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS
// when set (the system bus otherwise uses its standard socket, the session
// bus the usual lookup). A connection that failed or went down, or whose
// address changed, is made anew at the next request, so a bus that comes up
// later is found then. Without a bus the connection answers
// isConnected() == false at once. Thread-safe.
class BusConnection {
public:
    static QDBusConnection system(const QString& name);
    static QDBusConnection session(const QString& name);
};

}  // namespace platform
