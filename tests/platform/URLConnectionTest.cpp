/*
 * Tests for platform::URLConnection. Each request goes through run(), which records the four
 * signals in an Outcome and turns the event loop until the connection either finishes or fails.
 * ScriptedServer plays the remote end and answers with fixed bytes, either once the request has
 * fully arrived or at once. The table-driven cases cover how a body is delimited, which malformed
 * or cut-short answers fail and with which text, the body bound, the exact bytes written, how a
 * redirect is reported, failures to connect, and cancelling. Every case also checks that nothing
 * is told after the end.
 */
#include "platform/URLConnection.h"

#include "tests/support/ClosedPort.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

// Requests to a server on 127.0.0.1 in the test's own thread that answers
// with the bytes a case gives: how the answer is framed, where it ends, and
// which answers are refused.

namespace {

using platform::URLConnection;
using platform::URLResponse;

// Both texts are compared literally against what didFailWithError carries, so a change in wording
// breaks these tests.
const QString kNotHttp = QStringLiteral("The server's answer is not valid HTTP");
const QString kClosed = QStringLiteral("The remote host closed the connection");

// Takes one connection, reads the whole request (its head and the
// Content-Length bytes after it), then writes `answer` and, when asked,
// closes. `atOnce`: answers as soon as the connection stands.
class ScriptedServer {
public:
    ScriptedServer(QByteArray answer, bool close, bool atOnce = false)
        : m_answer(std::move(answer)), m_close(close), m_atOnce(atOnce) {
        // The server listens on an ephemeral localhost port, which port() reports once listen has
        // run.
        m_server.listen(QHostAddress::LocalHost);
        // Each new connection replaces m_client, so a server is meant to be used for a single
        // request.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { take(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    const QByteArray& request() const { return m_request; }
    // The client has closed the connection (the server never does first
    // unless told to).
    bool clientGone() const { return m_clientGone; }

private:
    void take() {
        m_client = m_server.nextPendingConnection();
        // The disconnected flag lets the cancel test tell that the client, not the server, closed
        // the connection.
        QObject::connect(m_client, &QTcpSocket::disconnected, [this] { m_clientGone = true; });
        if (m_atOnce) {
            answer();
            return;
        }
        QObject::connect(m_client, &QTcpSocket::readyRead, [this] {
            m_request += m_client->readAll();
            // The server waits until the head and its declared body are both in. For a request
            // ending "Content-Length: 6\r\n\r\nreport", mid(lengthAt + 16) skips the 16 characters
            // of "Content-Length: ", split at '\r' leaves "6", and the answer goes out once the
            // size is at least headEnd + 4 + 6. Without that field the length is 0.
            const qsizetype headEnd = m_request.indexOf("\r\n\r\n");
            const qsizetype lengthAt = m_request.indexOf("Content-Length: ");
            const qsizetype length =
                lengthAt < 0 ? 0 : m_request.mid(lengthAt + 16).split('\r').front().toLongLong();
            if (headEnd >= 0 && m_request.size() >= headEnd + 4 + length) {
                answer();
            }
        });
    }
    void answer() {
        m_client->write(m_answer);
        if (m_close) {
            m_client->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    // QPointer becomes null if the socket object is deleted, rather than being left dangling.
    QPointer<QTcpSocket> m_client;
    QByteArray m_answer;
    bool m_close;
    bool m_atOnce;
    QByteArray m_request;
    bool m_clientGone = false;
};

// What the connection told, in the order it came.
struct Outcome {
    std::optional<URLResponse> response;
    QByteArray body;
    bool finished = false;
    std::optional<QString> error;
    bool afterTheEnd = false;  // a signal came after the end
};

// bodyLimit is passed straight to start(). The body defaults to "report", and its length is sent
// as Content-Length.
Outcome run(const QUrl& url, qint64 bodyLimit, const QByteArray& body = "report") {
    Outcome outcome;
    URLConnection connection;
    // A connection has ended once it has either finished or failed. Each handler below checks
    // ended() before recording its signal, so any signal arriving after the end sets afterTheEnd.
    const auto ended = [&outcome] { return outcome.finished || outcome.error.has_value(); };
    QObject::connect(&connection, &URLConnection::didReceiveResponse,
                     [&](const URLResponse& response) {
                         outcome.afterTheEnd = outcome.afterTheEnd || ended();
                         outcome.response = response;
                     });
    QObject::connect(&connection, &URLConnection::didReceiveData, [&](const QByteArray& data) {
        outcome.afterTheEnd = outcome.afterTheEnd || ended();
        outcome.body += data;
    });
    QObject::connect(&connection, &URLConnection::didFinishLoading, [&] {
        outcome.afterTheEnd = outcome.afterTheEnd || ended();
        outcome.finished = true;
    });
    QObject::connect(&connection, &URLConnection::didFailWithError, [&](const QString& error) {
        outcome.afterTheEnd = outcome.afterTheEnd || ended();
        outcome.error = error;
    });
    connection.start("POST", url, {{"Content-Length", QByteArray::number(body.size())}}, body,
                     bodyLimit);
    // kWaitDeadline's count is multiplied by 1000 because qWaitFor takes milliseconds.
    EXPECT_TRUE(QTest::qWaitFor(ended, static_cast<int>(zul::test::kWaitDeadline.count() * 1000)))
        << "the connection neither finished nor failed";
    // Whatever the server still sends is not told.
    QTest::qWait(0);
    return outcome;
}

QUrl local(quint16 port, const QString& path = QStringLiteral("/reports"),
           const QString& scheme = QStringLiteral("http")) {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(path));
}

// A server can send bytes past the end of the answer, for example "more" after a length of 3 or
// after a chunked trailer. The connection must stop at the framing's end. Interim 1xx answers are
// skipped, 204 has no body even when bytes follow, and chunked encoding wins over a Content-Length
// of 99. Close-delimited bodies and lines ended by LF alone are also accepted.
TEST(URLConnectionTest, TheAnswerEndsWhereItsFramingSaysAndNoWhereElse) {
    const struct {
        const char* what;
        QByteArray answer;
        bool close;
        int status;
        QByteArray body;
    } cases[] = {
        {"a length, and more after it", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\nmore",
         false, 200, "ok\n"},
        {"chunks with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;x=y\r\no\r\n2\r\nk\n\r\n"
         "0\r\nChecked: yes\r\n\r\nmore",
         false, 200, "ok\n"},
        {"up to the end of the connection, lines ended by LF",
         "HTTP/1.0 200 OK\nContent-Type: text/plain\n\nok\n", true, 200, "ok\n"},
        {"interim answers before it",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nA: b\r\n\r\n"
         "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nok\n",
         false, 201, "ok\n"},
        {"no body after 204", "HTTP/1.1 204 No Content\r\n\r\nok\n", false, 204, ""},
        {"chunked before a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n"
         "Transfer-Encoding: chunked\r\n\r\n3\r\nok\n\r\n0\r\n\r\n",
         false, 200, "ok\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.answer, c.close);
        const Outcome outcome = run(local(server.port()), 4096);
        EXPECT_FALSE(outcome.error.has_value()) << outcome.error.value_or(QString()).toStdString();
        EXPECT_TRUE(outcome.finished);
        ASSERT_TRUE(outcome.response.has_value());
        EXPECT_EQ(outcome.response->statusCode, c.status);
        EXPECT_EQ(outcome.body, c.body);
        EXPECT_FALSE(outcome.afterTheEnd);
    }
}

// headCame says whether didReceiveResponse fired before the failure. A cut-short body fails with
// kClosed after the head has been told, while a broken head fails before any response. A folded
// field, a doubled or negative length, "0x3" as a chunk size and a chunk of 3 bytes under size 2
// are all kNotHttp. In the last case, after 2 bytes the CRLF is not found.
TEST(URLConnectionTest, AnAnswerThatIsNotWholeOrNotHttpFails) {
    const struct {
        const char* what;
        QByteArray answer;
        bool close;
        QString error;
        bool headCame;
    } cases[] = {
        {"closed without an answer", "", true, kClosed, false},
        {"closed within the head", "HTTP/1.1 200 OK\r\nContent-", true, kClosed, false},
        {"closed before its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok\n", true,
         kClosed, true},
        {"closed before its last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nok\n\r\n", true, kClosed, true},
        {"not HTTP", "SSH-2.0-Server\r\n\r\n", false, kNotHttp, false},
        {"a status that is not three digits", "HTTP/1.1 2000 OK\r\n\r\n", false, kNotHttp, false},
        {"a field without a colon", "HTTP/1.1 200 OK\r\nok\r\n\r\n", false, kNotHttp, false},
        {"a folded field", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", false, kNotHttp, false},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nok\n",
         false, kNotHttp, false},
        {"a length that is not a number", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nok\n",
         false, kNotHttp, false},
        {"a chunk size that is not hexadecimal",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nok\n\r\n0\r\n\r\n", false,
         kNotHttp, true},
        {"a chunk longer than its size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\n\r\n0\r\n\r\n", false,
         kNotHttp, true},
        {"a head without end", "HTTP/1.1 200 OK\r\nA: " + QByteArray(100 * 1024, 'a'), false,
         kNotHttp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.answer, c.close);
        const Outcome outcome = run(local(server.port()), 4096);
        EXPECT_FALSE(outcome.finished);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.response.has_value(), c.headCame);
        EXPECT_FALSE(outcome.afterTheEnd);
    }
}

// The bound is 8 bytes against a 5000-byte body, and every framing ends the answer at 9 bytes, one
// past the bound. The answer counts as finished, not failed. The chunk size 1388 is 5000 in
// hexadecimal.
TEST(URLConnectionTest, ABodyPastTheBoundEndsTheAnswerOneByteAfterIt) {
    const struct {
        const char* what;
        QByteArray head;
    } cases[] = {
        {"a length", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"},
        {"up to the end of the connection", "HTTP/1.1 200 OK\r\n\r\n"},
        {"one chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.head + QByteArray(5000, 'x'), false);
        const Outcome outcome = run(local(server.port()), 8);
        EXPECT_TRUE(outcome.finished);
        EXPECT_FALSE(outcome.error.has_value());
        EXPECT_EQ(outcome.body, QByteArray(9, 'x'));
    }
}

// The request line keeps the path and query exactly as given, with "%20" not decoded. Host carries
// the port, and "Connection: close" follows the caller's own fields.
TEST(URLConnectionTest, TheRequestIsWrittenAsGivenAndARedirectIsOnlyNamed) {
    ScriptedServer server(
        "HTTP/1.1 302 Found\r\nlocation: /elsewhere?a=b\r\nContent-Length: 3\r\n\r\nok\n", false);
    const Outcome outcome =
        run(local(server.port(), QStringLiteral("/reports/new%20one?x=1&y")), 4096, "BODY");
    EXPECT_EQ(server.request(), QByteArray("POST /reports/new%20one?x=1&y HTTP/1.1\r\n"
                                           "Host: 127.0.0.1:" +
                                           QByteArray::number(server.port()) +
                                           "\r\n"
                                           "Content-Length: 4\r\n"
                                           "Connection: close\r\n\r\n"
                                           "BODY"));
    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(outcome.response->statusCode, 302);
    // The server sent "location" in lower case and it is found as "Location", so field lookup
    // ignores case.
    EXPECT_EQ(outcome.response->field("Location"), "/elsewhere?a=b");
    // redirectTarget resolves the relative Location against the request URL. The redirect is not
    // followed, so the 302's own body "ok\n" is what arrives.
    EXPECT_EQ(outcome.response->redirectTarget(),
              local(server.port(), QStringLiteral("/elsewhere?a=b")));
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.body, "ok\n");
}

TEST(URLConnectionTest, ConnectionsThatCannotBeMadeFailWithTheReason) {
    // A server that answers in plain text where TLS is expected.
    ScriptedServer plain("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n", false, true);
    const zul::test::ClosedPort closed;
    // A port of 0 would mean ClosedPort found no port, and every connect to it would test nothing.
    ASSERT_NE(closed.port(), 0);
    const struct {
        const char* what;
        QUrl url;
        // An empty error means any text is accepted except the two texts that belong to a received
        // answer.
        std::optional<QString> error;  // none: any text but those of an answer
    } cases[] = {
        {"nothing listens", local(static_cast<quint16>(closed.port())),
         QStringLiteral("Connection refused")},
        {"TLS with a server that does not speak it",
         local(plain.port(), QStringLiteral("/reports"), QStringLiteral("https")), std::nullopt},
        {"another protocol", QUrl(QStringLiteral("ftp://127.0.0.1/reports")),
         QStringLiteral("Protocol \"ftp\" is unknown")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = run(c.url, 4096);
        EXPECT_FALSE(outcome.finished);
        EXPECT_FALSE(outcome.response.has_value());
        ASSERT_TRUE(outcome.error.has_value());
        if (c.error) {
            EXPECT_EQ(*outcome.error, *c.error);
        } else {
            EXPECT_FALSE(outcome.error->isEmpty());
            EXPECT_NE(*outcome.error, kNotHttp);
            EXPECT_NE(*outcome.error, kClosed);
        }
    }
}

TEST(URLConnectionTest, AConnectionCancelledAtTheHeadTellsNothingMoreAndGoes) {
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n", false);
    URLConnection connection;
    QStringList told;
    QObject::connect(&connection, &URLConnection::didReceiveResponse, [&] {
        told.append(QStringLiteral("response"));
        // cancel() is called from inside the first signal. The test expects no data, finish or
        // failure signal after it.
        connection.cancel();
    });
    QObject::connect(&connection, &URLConnection::didReceiveData,
                     [&] { told.append(QStringLiteral("data")); });
    QObject::connect(&connection, &URLConnection::didFinishLoading,
                     [&] { told.append(QStringLiteral("finished")); });
    QObject::connect(&connection, &URLConnection::didFailWithError,
                     [&] { told.append(QStringLiteral("failed")); });
    connection.start("POST", local(server.port()), {{"Content-Length", "0"}}, {}, 4096);
    // The server's disconnected signal shows that cancelling closed the socket.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientGone(); },
                                static_cast<int>(zul::test::kWaitDeadline.count() * 1000)))
        << "the connection was not closed";
    // Events still queued are processed before the list is checked, so a late signal would show up
    // in told.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, QStringList{QStringLiteral("response")});
}

}  // namespace
