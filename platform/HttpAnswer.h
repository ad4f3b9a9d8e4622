#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

namespace platform {

// A server's HTTP/1.x answer, read as its bytes come and keeping little of
// them: the head (status line and fields, at most kHeadLimit bytes; 1xx heads
// are passed over), then the body as the head frames it (Content-Length,
// chunked, or up to the end of the connection), of which at most `bodyLimit`
// + 1 bytes are kept: one more than the bound tells that there is more.
// Bytes after the answer's end are not looked at.
class HttpAnswer {
public:
    using Field = std::pair<QByteArray, QByteArray>;
    enum class State {
        Head,         // reading the head
        Body,         // the head has come, reading the body
        Ended,        // the whole answer has come
        PassedBound,  // the body holds more than `bodyLimit` bytes
        Malformed,    // not HTTP, or the body's framing is broken
        BrokenOff,    // the connection ended before the answer did
    };
    static constexpr qsizetype kHeadLimit = 64 * 1024;

    explicit HttpAnswer(qint64 bodyLimit);

    // Takes the next bytes the server sent, any amount.
    void append(QByteArrayView bytes);
    // The server closed the connection: a body that runs until then has
    // ended; any other answer is broken off.
    void closed();

    State state() const { return m_state; }
    bool headRead() const { return m_statusCode != 0; }
    // Once the head is read.
    int statusCode() const { return m_statusCode; }
    const QList<Field>& fields() const { return m_fields; }
    // The body's bytes that have come since the last call.
    QByteArray takeBody();

private:
    enum class Framing { Length, Chunks, UntilClose };
    enum class ChunkPart { Size, Data, DataEnd, Trailer };

    qsizetype readHead(QByteArrayView bytes);
    void takeHead(const QByteArray& head);
    void frameBody();
    qsizetype readBody(QByteArrayView bytes);
    qsizetype readChunks(QByteArrayView bytes);
    // Gathers a line of the chunked framing; true with `line` (its end cut)
    // once it is whole. `used`: the bytes taken.
    bool readLine(QByteArrayView bytes, qsizetype& used, QByteArray& line);
    void takeLine(const QByteArray& line);
    void give(QByteArrayView bytes);

    qint64 m_bodyLimit;
    State m_state = State::Head;
    int m_statusCode = 0;
    QList<Field> m_fields;
    Framing m_framing = Framing::UntilClose;
    ChunkPart m_chunkPart = ChunkPart::Size;
    qint64 m_remaining = 0;    // of the body (Length) or of the chunk (Data)
    qsizetype m_trailers = 0;  // bytes of trailer fields so far
    QByteArray m_pending;      // an unfinished head or line
    QByteArray m_body;         // not taken yet
    qint64 m_given = 0;        // body bytes kept in all
};

}  // namespace platform
