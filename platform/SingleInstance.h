#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace platform {

// One running copy of an application per bundle and user: the first start
// claims a lock file and listens on a local socket, both named after the two;
// a later start finds the claim taken, asks the running copy through the
// socket to come to the front and ends, as a second launch of a running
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

    // Claims being the one running copy, until this object goes away. False
    // when a live copy holds the claim; a claim left by a copy that ended
    // abnormally is taken over. When no claim can be made at all (logged),
    // true: the application then runs unguarded.
    bool claim();

    // Asks a copy listening on the socket to come to the front, waiting up
    // to `startingMilliseconds` for a copy that claimed but does not listen
    // yet. True when one took the request.
    bool handOverToRunningCopy(int startingMilliseconds = 0) const;

    // Listens on the socket; `raise` runs on the main thread at every later
    // start. A socket left behind by a copy that ended abnormally is
    // replaced. False (logged) when the socket cannot be made: the
    // application then runs without it.
    bool listen(std::function<void()> raise);

private:
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_claim;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_raise;
};

}  // namespace platform
