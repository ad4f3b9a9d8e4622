#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <optional>

namespace zul::test {

// The crash-report collecting server of the tests (collecting_server.py), a
// real HTTP server on 127.0.0.1 in a process of its own. It answers every
// request with `status` and `body` (and a Location header when given),
// closes the connection unanswered, or gives an answer that never ends (see
// Answer::Without).
// Waiting for it serves the calling thread's events, so an upload of the
// same thread goes on meanwhile.
class CollectingServer {
public:
    struct Answer {
        // Answers that never end, until the client goes.
        enum class Without {
            End,        // the answer as given
            EndOfBody,  // status 200, no length, a body without end (the
                        // server stops at kEndlessBodyLimit bytes)
            Pace,       // status 200, no length, then a byte every 200 ms
            Answer,     // nothing at all; the connection stays open
        };
        int status = 200;
        QByteArray body = "ok\n";
        bool close = false;  // no answer: the connection is closed
        Without without = Without::End;
        QUrl location{};  // a Location header with the answer, when given
    };

    CollectingServer();
    explicit CollectingServer(const Answer& answer);
    ~CollectingServer();
    CollectingServer(const CollectingServer&) = delete;
    CollectingServer& operator=(const CollectingServer&) = delete;

    bool isListening() const { return m_port > 0; }
    QUrl url() const;  // http://127.0.0.1:PORT/reports

    // What the server found in the next request it took: "requestLine",
    // "headers" ([name, value] in order), "bodyLength" and "form" (the
    // multipart body as Python's email package parsed it). None when no
    // request comes within `timeoutMs`.
    std::optional<QJsonObject> nextRequest(int timeoutMs = kGenerousWaitMs);
    // After a body without end: how many bytes of it the server could send
    // before the client went.
    std::optional<qint64> bytesSentBeforeTheClientWent(int timeoutMs = kGenerousWaitMs);

    static constexpr int kGenerousWaitMs = 120000;
    // Where a body without end stops all the same, should no client stop
    // reading it.
    static constexpr qint64 kEndlessBodyLimit = 256 * 1024 * 1024;

private:
    std::optional<QByteArray> nextLine(int timeoutMs);

    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

}  // namespace zul::test
