#pragma once

#include "platform/HttpAnswer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class QTcpSocket;

namespace platform {

// The head of a server's answer.
struct URLResponse {
    QUrl url;  // where the request went
    int statusCode = 0;
    QList<HttpAnswer::Field> fields;  // in the order they came

    // The value of the first field called `name` (in any case); empty when
    // there is none.
    QByteArray field(const QByteArray& name) const;
    // Where a redirect (301, 302, 303, 305, 307 or 308 with a Location)
    // points, resolved against `url`; empty for any other answer.
    QUrl redirectTarget() const;
};

// One HTTP/1.1 request on a connection of its own (TLS for https), whose
// answer is read no further than the caller's bound, in place of an
// asynchronous URL connection with a delegate.
//
// The socket takes no more from the network than a small buffer ahead of
// what has been read, so whatever the server sends past the bound stays with
// it, however long this thread takes to come back to its events: the answer
// costs at most its head (HttpAnswer::kHeadLimit) and `bodyLimit` + 1 bytes
// of body. Redirects are not followed; no cookies, caches or credentials. The
// signals come on the object's thread from its event loop, never from
// start(); none comes after didFinishLoading, didFailWithError or cancel().
class URLConnection : public QObject {
    Q_OBJECT

public:
    using Field = HttpAnswer::Field;

    explicit URLConnection(QObject* parent = nullptr);
    ~URLConnection() override;

    // Sends `method` to `url` with the fields (after Host, and before
    // "Connection: close") and `body`; a Content-Length is the caller's.
    void start(const QByteArray& method, const QUrl& url, const QList<Field>& fields,
               const QByteArray& body, qint64 bodyLimit);
    // Ends the transfer without a word.
    void cancel();

Q_SIGNALS:
    // The answer's head has come (1xx heads are passed over).
    void didReceiveResponse(const platform::URLResponse& response);
    // More of the body; bodyLimit + 1 bytes at most in all.
    void didReceiveData(const QByteArray& data);
    // The answer has ended, or its body has passed the bound (and the rest
    // is not read).
    void didFinishLoading();
    // No whole answer: the connection failed or broke off, or the answer is
    // not HTTP.
    void didFailWithError(const QString& errorDescription);

private:
    void connectToServer(const QByteArray& request, const QByteArray& body);
    void readAnswer();
    // Tells what the bytes just read completed; false once the connection
    // is over.
    bool report(bool headWasRead);
    void socketFailed(int error);
    void finish();
    void fail(const QString& errorDescription);
    void closeSocket();

    QTcpSocket* m_socket = nullptr;
    std::optional<HttpAnswer> m_answer;
    QUrl m_url;
    bool m_over = false;
};

}  // namespace platform
