/*
 * Keeps one running copy per bundle, settings file and user. claim() takes a lock file beside the
 * socket path, and the copy that wins starts a local server with listen(). A copy that loses calls
 * handOverToRunningCopy(), which sends one line over the socket and waits for it to come back. The
 * running copy writes that echo as its receipt before it runs the raise callback. All three steps
 * use the path from socketPath(), so both copies must derive it from the same bundle and settings
 * file.
 */
#include "platform/SingleInstance.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace platform {
namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
constexpr int kHandOverMilliseconds = 5000;
constexpr int kRetryMilliseconds = 50;

// The folder for the socket: the user's runtime folder when there is one.
QString socketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it is an absolute path to an existing folder; otherwise
    // the system temporary folder is used.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        return runtime;
    }
    return QDir::tempPath();
}

}  // namespace

QString SingleInstance::socketPath(const QString& bundlePath, const QString& settingsFile) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QFileInfo(bundlePath).absoluteFilePath().toUtf8());
    // A zero byte between the two paths keeps this pair apart from any other pair whose paths join
    // into the same bytes.
    hash.addData(QByteArray(1, '\0'));
    hash.addData(QFileInfo(settingsFile).absoluteFilePath().toUtf8());
    // Only 16 hex digits of the digest are kept; with uid 1000 this gives "zul-1000-", then the 16
    // digits, then ".socket".
    const QString name = QStringLiteral("zul-%1-%2.socket")
                             .arg(getuid())
                             .arg(QString::fromLatin1(hash.result().toHex().left(16)));
    return socketFolder() + QLatin1Char('/') + name;
}

SingleInstance::SingleInstance(QString socketPath) : m_socketPath(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    m_claim = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
    // Never stale by age: only a claim whose process is gone is taken over.
    m_claim->setStaleLockTime(0);
    if (m_claim->tryLock(0)) {
        return true;
    }
    // LockFailedError means another live process holds the lock. Any other error, such as no
    // permission or an unknown failure, leaves the claim unmade, and the start goes ahead.
    if (m_claim->error() == QLockFile::LockFailedError) {
        return false;
    }
    log(QStringLiteral("Cannot claim %1.lock: later starts are not handed over").arg(m_socketPath));
    return true;
}

bool SingleInstance::handOverToRunningCopy(int startingMilliseconds) const {
    QLocalSocket socket;
    QDeadlineTimer starting(startingMilliseconds);
    socket.connectToServer(m_socketPath);
    // Each attempt waits up to 5 s to connect, then the loop retries every 50 ms until the
    // starting deadline has passed. With the default of 0 the deadline is already over, so only
    // one attempt is made.
    while (!socket.waitForConnected(kHandOverMilliseconds)) {
        if (starting.hasExpired()) {
            return false;
        }
        QThread::msleep(kRetryMilliseconds);
        socket.connectToServer(m_socketPath);
    }
    socket.write(kRaiseRequest);
    if (!socket.waitForBytesWritten(kHandOverMilliseconds)) {
        return false;
    }
    // The running copy answers once it has taken the request.
    return socket.waitForReadyRead(kHandOverMilliseconds) && socket.readAll() == kRaiseRequest;
}

bool SingleInstance::listen(std::function<void()> raise) {
    m_raise = std::move(raise);
    m_server = std::make_unique<QLocalServer>();
    // Only the same user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the claim, so a socket file there is what a copy that
    // did not end cleanly left behind.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        log(QStringLiteral("Cannot listen for later starts on %1: %2")
                .arg(m_socketPath, m_server->errorString()));
        m_server.reset();
        return false;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket,
                             &QLocalSocket::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    return;
                }
                if (socket->readLine() == kRaiseRequest) {
                    // The echo goes out before raise runs, so the later start's wait ends even
                    // when raising takes long.
                    socket->write(kRaiseRequest);
                    if (m_raise) {
                        m_raise();
                    }
                }
                // The connection is closed after the first whole line, whatever it held; the
                // disconnected connection above then deletes the socket.
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

}  // namespace platform
