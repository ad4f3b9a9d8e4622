/*
 * Sends one HTTP/1.1 request over a plain or TLS socket and turns the bytes that come back into
 * signals. start() builds the request text and queues connectToServer(). readAnswer() feeds each
 * buffer-sized read into an HttpAnswer. report() then emits the head once, then any body, and ends
 * the connection according to the parser's state. Every ending path sets m_over and cuts the
 * socket's connections before aborting it, so no signal follows the first ending.
 */
#include "platform/URLConnection.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

namespace platform {
namespace {

// How much the socket takes from the network ahead of the reading.
constexpr qint64 kReadBuffer = 16 * 1024;
const QString kNotHttp = QStringLiteral("The server's answer is not valid HTTP");

// The request's target: the path (at least "/") and the query.
QByteArray target(const QUrl& url) {
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) {
        path = "/";
    }
    if (url.hasQuery()) {
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    return path;
}

QByteArray hostField(const QUrl& url, int defaultPort) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address is bracketed, and a port is written only when it differs from the scheme's
    // default. Thus "::1" on port 8080 over http gives "[::1]:8080", while port 80 gives "[::1]".
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (url.port() != -1 && url.port() != defaultPort) {
        host += ':' + QByteArray::number(url.port());
    }
    return host;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

}  // namespace

QByteArray URLResponse::field(const QByteArray& name) const {
    for (const HttpAnswer::Field& f : fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0) {
            return f.second;
        }
    }
    return {};
}

QUrl URLResponse::redirectTarget() const {
    const QByteArray location = field("Location");
    if (!isRedirect(statusCode) || location.isEmpty()) {
        return {};
    }
    // A relative Location such as "/next" resolves against the request's URL and keeps its scheme
    // and host.
    return url.resolved(QUrl::fromEncoded(location));
}

URLConnection::URLConnection(QObject* parent) : QObject(parent) {}

URLConnection::~URLConnection() {
    closeSocket();
}

void URLConnection::start(const QByteArray& method, const QUrl& url, const QList<Field>& fields,
                          const QByteArray& body, qint64 bodyLimit) {
    m_url = url;
    // A fresh parser for each start, bounded by the caller's body limit.
    m_answer.emplace(bodyLimit);
    const int defaultPort =
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    QByteArray request =
        method + ' ' + target(url) + " HTTP/1.1\r\nHost: " + hostField(url, defaultPort) + "\r\n";
    for (const Field& field : fields) {
        request += field.first + ": " + field.second + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    // Whatever happens is told from the event loop, after start() has
    // returned.
    QMetaObject::invokeMethod(
        this, [this, request, body] { connectToServer(request, body); }, Qt::QueuedConnection);
}

void URLConnection::connectToServer(const QByteArray& request, const QByteArray& body) {
    // A cancel() that comes between start() and this queued call leaves the connection without any
    // socket.
    if (m_over) {
        return;
    }
    const QString scheme = m_url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        fail(QStringLiteral("Protocol \"%1\" is unknown").arg(m_url.scheme()));
        return;
    }
    QSslSocket* tls = scheme == QLatin1String("https") ? new QSslSocket(this) : nullptr;
    m_socket = tls != nullptr ? tls : new QTcpSocket(this);
    m_socket->setReadBufferSize(kReadBuffer);
    connect(m_socket, &QIODevice::readyRead, this, &URLConnection::readAnswer);
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { socketFailed(error); });
    if (tls != nullptr) {
        // port(443) and port(80) give the URL's own port when it has one.
        tls->connectToHostEncrypted(m_url.host(), static_cast<quint16>(m_url.port(443)));
    } else {
        m_socket->connectToHost(m_url.host(), static_cast<quint16>(m_url.port(80)));
    }
    // Held by the socket until the connection stands.
    m_socket->write(request);
    m_socket->write(body);
}

void URLConnection::cancel() {
    m_over = true;
    closeSocket();
}

void URLConnection::readAnswer() {
    while (!m_over) {
        // Each pass reads at most the buffer size, which keeps little in memory; an empty read
        // means the socket has nothing more for now.
        const QByteArray bytes = m_socket->read(kReadBuffer);
        if (bytes.isEmpty()) {
            return;
        }
        // Taken before the bytes are added, so report() can tell whether these bytes completed the
        // head and emit didReceiveResponse only on that change.
        const bool headWasRead = m_answer->headRead();
        m_answer->append(bytes);
        if (!report(headWasRead)) {
            return;
        }
    }
}

bool URLConnection::report(bool headWasRead) {
    // A receiver may cancel the connection, or delete it.
    const QPointer<URLConnection> self(this);
    if (!headWasRead && m_answer->headRead()) {
        Q_EMIT didReceiveResponse(URLResponse{m_url, m_answer->statusCode(), m_answer->fields()});
        if (!self || m_over) {
            return false;
        }
    }
    const QByteArray body = m_answer->takeBody();
    if (!body.isEmpty()) {
        Q_EMIT didReceiveData(body);
        if (!self || m_over) {
            return false;
        }
    }
    switch (m_answer->state()) {
        case HttpAnswer::State::Head:
        case HttpAnswer::State::Body:
            return true;
        case HttpAnswer::State::Ended:
        case HttpAnswer::State::PassedBound:
            finish();
            return false;
        case HttpAnswer::State::Malformed:
            fail(kNotHttp);
            return false;
        case HttpAnswer::State::BrokenOff:
            fail(m_socket->errorString());
            return false;
    }
    return false;
}

void URLConnection::socketFailed(int error) {
    if (m_over) {
        return;
    }
    // Any error other than the server closing fails at once. A close may follow a whole answer, so
    // the remaining bytes are parsed before deciding.
    if (error != QAbstractSocket::RemoteHostClosedError) {
        fail(m_socket->errorString());
        return;
    }
    // What came before the server closed is read first.
    const QPointer<URLConnection> self(this);
    readAnswer();
    if (!self || m_over) {
        return;
    }
    // closed() tells the parser that the stream has ended. report(true) then emits no head again,
    // and it finishes or fails by the parser's new state.
    m_answer->closed();
    report(true);
}

void URLConnection::finish() {
    m_over = true;
    closeSocket();
    Q_EMIT didFinishLoading();
}

void URLConnection::fail(const QString& errorDescription) {
    m_over = true;
    closeSocket();
    Q_EMIT didFailWithError(errorDescription);
}

void URLConnection::closeSocket() {
    if (m_socket != nullptr) {
        // Connections are cut before abort() so that any signals the abort raises reach neither
        // socketFailed nor readAnswer.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

}  // namespace platform
