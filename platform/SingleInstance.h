#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace platform {

// One running copy of an application per bundle and user: the first start
// listens on a local socket named after both; a later start finds it there,
// asks it to come to the front and ends, as a second launch of a running
// application does on the desktop. Main thread only.
class SingleInstance {
public:
    // The socket of the bundle at `bundlePath` for the user whose settings
    // live in `settingsFile`: two users, or one user with another settings
    // folder, each get their own copy.
    static QString socketPath(const QString& bundlePath, const QString& settingsFile);

    explicit SingleInstance(QString socketPath);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Asks a copy already listening on the socket to come to the front.
    // True when one took the request: this start should then end.
    bool handOverToRunningCopy() const;

    // Listens on the socket; `raise` runs on the main thread at every later
    // start. A socket left behind by a copy that ended abnormally is
    // replaced. False (logged) when the socket cannot be made: the
    // application then runs without it.
    bool listen(std::function<void()> raise);

private:
    QString m_socketPath;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_raise;
};

}  // namespace platform
