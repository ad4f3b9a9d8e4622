#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <optional>

namespace zul::test {

// The crash-report collecting server of the tests (collecting_server.py), a
// real HTTP server on 127.0.0.1 in a process of its own. It answers every
// request with `status` and `body`, or closes the connection unanswered.
// Waiting for it serves the calling thread's events, so an upload of the
// same thread goes on meanwhile.
class CollectingServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body = "ok\n";
        bool close = false;  // no answer: the connection is closed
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

    static constexpr int kGenerousWaitMs = 120000;

private:
    std::optional<QByteArray> nextLine(int timeoutMs);

    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

}  // namespace zul::test
