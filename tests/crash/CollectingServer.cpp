/*
 * Starts the Python collecting server as a child process whose arguments come from an Answer, then
 * reads its standard output as lines. The first line carries the port it listens on; each later
 * line is one JSON record, normally one per request it took. nextLine keeps unread bytes in
 * m_output between calls, and nextRequest and bytesSentBeforeTheClientWent both consume lines from
 * it in turn. Every wait serves the calling thread's events, and the destructor kills the child
 * and waits for it to end.
 */
#include "tests/crash/CollectingServer.h"

#include <QJsonDocument>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>

namespace zul::test {

CollectingServer::CollectingServer() : CollectingServer(Answer{}) {}

CollectingServer::CollectingServer(const Answer& answer) {
    QByteArray body;
    // Each body byte is passed as a \xHH escape so that any bytes, including an empty body or
    // bytes that are not UTF-8, survive the command line; "ok\n" becomes \x6f\x6b\x0a. The cast to
    // uchar keeps bytes of 0x80 and above from turning negative, and rightJustified pads "a" to
    // "0a".
    for (const char c : answer.body) {
        body += QByteArrayLiteral("\\x") +
                QByteArray::number(static_cast<uchar>(c), 16).rightJustified(2, '0');
    }
    QStringList arguments = {QStringLiteral(ZUL_TEST_COLLECTING_SERVER), QStringLiteral("--status"),
                             QString::number(answer.status), QStringLiteral("--body"),
                             QString::fromLatin1(body)};
    if (!answer.location.isEmpty()) {
        arguments.append({QStringLiteral("--location"), answer.location.toString()});
    }
    if (answer.close) {
        arguments.append(QStringLiteral("--close"));
    }
    // End adds no flag, so the server answers with status, body and Location as given; each other
    // choice adds exactly one flag.
    switch (answer.without) {
        case Answer::Without::End:
            break;
        case Answer::Without::EndOfBody:
            arguments.append({QStringLiteral("--endless"), QString::number(kEndlessBodyLimit)});
            break;
        case Answer::Without::Pace:
            arguments.append({QStringLiteral("--trickle"), QStringLiteral("0.2")});
            break;
        case Answer::Without::Answer:
            arguments.append(QStringLiteral("--silent"));
            break;
    }
    // Only standard error is forwarded, so the server's messages reach the test's output while
    // standard output stays readable here.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the test, also when the test is killed.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    // If the child fails to start or the first line does not begin with "port ", m_port stays 0
    // and isListening() is false; "port 41234" gives 41234.
    const std::optional<QByteArray> first = nextLine(kGenerousWaitMs);
    if (first && first->startsWith("port ")) {
        m_port = first->mid(5).trimmed().toInt();
    }
}

CollectingServer::~CollectingServer() {
    // The child is killed, not asked to stop, and then waited for up to kGenerousWaitMs.
    m_process.kill();
    m_process.waitForFinished(kGenerousWaitMs);
}

QUrl CollectingServer::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/reports").arg(m_port));
}

// The wait ends as soon as any newline is buffered, so a line read earlier returns at once. If the
// child exits first, the call returns nullopt and any partial line stays in m_output; only the
// first line is removed, and the rest is kept for the next call.
std::optional<QByteArray> CollectingServer::nextLine(int timeoutMs) {
    const bool gotLine = QTest::qWaitFor(
        [this] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains('\n') || m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    const qsizetype end = m_output.indexOf('\n');
    if (!gotLine || end < 0) {
        return std::nullopt;
    }
    const QByteArray line = m_output.left(end);
    m_output.remove(0, end + 1);
    return line;
}

std::optional<QJsonObject> CollectingServer::nextRequest(int timeoutMs) {
    const std::optional<QByteArray> line = nextLine(timeoutMs);
    if (!line) {
        return std::nullopt;
    }
    // A line that is not a JSON object gives an empty object, not nullopt.
    return QJsonDocument::fromJson(*line).object();
}

std::optional<qint64> CollectingServer::bytesSentBeforeTheClientWent(int timeoutMs) {
    const std::optional<QJsonObject> line = nextRequest(timeoutMs);
    // This consumes one line even when that line has no "sent" field.
    if (!line || !line->contains(QStringLiteral("sent"))) {
        return std::nullopt;
    }
    return line->value(QStringLiteral("sent")).toInteger();
}

}  // namespace zul::test
