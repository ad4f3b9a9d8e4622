#include "platform/HttpAnswer.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace platform {
namespace {

// The longest line of the chunked framing (a chunk's size and its
// extensions) that is taken.
constexpr qsizetype kLineLimit = 4096;
// Digits of a length or a chunk size that fit in a qint64 whatever they are.
constexpr qsizetype kMostDecimalDigits = 18;
constexpr qsizetype kMostHexDigits = 15;

// Where the head ends (after its empty line) in `text`, looking from `from`;
// -1 while it has not ended. A line ends with LF, a CR before it is allowed.
qsizetype headEnd(const QByteArray& text, qsizetype from) {
    for (qsizetype i = std::max<qsizetype>(from, 0); i < text.size(); ++i) {
        if (text[i] != '\n') {
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            return i + 2;
        }
        if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            return i + 3;
        }
    }
    return -1;
}

QByteArray withoutCr(const QByteArray& line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// "HTTP/1.x NNN reason": the status, or none.
std::optional<int> statusOf(const QByteArray& line) {
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || !std::isdigit(uchar(line[7])) ||
        line[8] != ' ' || (line.size() > 12 && line[12] != ' ')) {
        return std::nullopt;
    }
    bool number = false;
    const int status = line.mid(9, 3).toInt(&number);
    if (!number || status < 100 || !std::all_of(line.begin() + 9, line.begin() + 12, [](char c) {
            return std::isdigit(uchar(c));
        })) {
        return std::nullopt;
    }
    return status;
}

bool isToken(const QByteArray& name) {
    return !name.isEmpty() && std::all_of(name.begin(), name.end(),
                                          [](char c) { return c > ' ' && c < 127 && c != ':'; });
}

std::optional<qint64> numberOf(const QByteArray& text, int base, qsizetype mostDigits) {
    if (text.isEmpty() || text.size() > mostDigits) {
        return std::nullopt;
    }
    bool number = false;
    const qint64 value = text.toLongLong(&number, base);
    const bool digitsOnly = std::all_of(text.begin(), text.end(), [base](char c) {
        return base == 16 ? std::isxdigit(uchar(c)) != 0 : std::isdigit(uchar(c)) != 0;
    });
    return number && digitsOnly ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

HttpAnswer::HttpAnswer(qint64 bodyLimit) : m_bodyLimit(std::max<qint64>(bodyLimit, 0)) {}

void HttpAnswer::append(QByteArrayView bytes) {
    while (!bytes.isEmpty() && (m_state == State::Head || m_state == State::Body)) {
        const qsizetype used = m_state == State::Head ? readHead(bytes) : readBody(bytes);
        bytes = bytes.sliced(used);
    }
}

void HttpAnswer::closed() {
    if (m_state == State::Body && m_framing == Framing::UntilClose) {
        m_state = State::Ended;
    } else if (m_state == State::Head || m_state == State::Body) {
        m_state = State::BrokenOff;
    }
}

QByteArray HttpAnswer::takeBody() {
    return std::exchange(m_body, QByteArray());
}

// Gathers the head; the bytes after it are left to the body.
qsizetype HttpAnswer::readHead(QByteArrayView bytes) {
    const qsizetype before = m_pending.size();
    const qsizetype taken = std::min(bytes.size(), kHeadLimit - before);
    m_pending.append(bytes.first(taken));
    const qsizetype end = headEnd(m_pending, before - 2);
    if (end < 0) {
        if (m_pending.size() >= kHeadLimit) {
            m_state = State::Malformed;
        }
        return std::max<qsizetype>(taken, 1);
    }
    const QByteArray head = m_pending.left(end);
    m_pending.clear();
    takeHead(head);
    return end - before;
}

void HttpAnswer::takeHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const std::optional<int> status = statusOf(withoutCr(lines.front()));
    if (!status) {
        m_state = State::Malformed;
        return;
    }
    QList<Field> fields;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCr(lines[i]);
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line folded onto the one before is refused, as RFC 9112 allows.
        if (colon < 0 || !isToken(line.left(colon))) {
            m_state = State::Malformed;
            return;
        }
        fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    if (*status < 200 && *status != 101) {
        return;  // an interim answer: the real one follows
    }
    m_statusCode = *status;
    m_fields = fields;
    frameBody();
    if (m_state == State::Malformed) {
        m_statusCode = 0;  // a head whose framing is broken is no answer
        m_fields.clear();
    }
}

// How the body ends (RFC 9112, 6.3), for the answer to a request that is not
// HEAD.
void HttpAnswer::frameBody() {
    m_state = State::Body;
    if (m_statusCode < 200 || m_statusCode == 204 || m_statusCode == 304) {
        m_state = State::Ended;
        return;
    }
    std::optional<QByteArray> transferCoding;
    std::optional<QByteArray> length;
    for (const Field& field : m_fields) {
        const QByteArray name = field.first.toLower();
        if (name == "transfer-encoding") {
            transferCoding = field.second.split(',').constLast().trimmed().toLower();
        } else if (name == "content-length") {
            if (length && *length != field.second) {
                m_state = State::Malformed;
                return;
            }
            length = field.second;
        }
    }
    if (transferCoding) {
        m_framing = *transferCoding == "chunked" ? Framing::Chunks : Framing::UntilClose;
        return;
    }
    if (!length) {
        m_framing = Framing::UntilClose;
        return;
    }
    const std::optional<qint64> bytes = numberOf(*length, 10, kMostDecimalDigits);
    if (!bytes) {
        m_state = State::Malformed;
        return;
    }
    m_framing = Framing::Length;
    m_remaining = *bytes;
    if (m_remaining == 0) {
        m_state = State::Ended;
    }
}

qsizetype HttpAnswer::readBody(QByteArrayView bytes) {
    switch (m_framing) {
        case Framing::UntilClose:
            give(bytes);
            return bytes.size();
        case Framing::Length: {
            const qsizetype used =
                static_cast<qsizetype>(std::min<qint64>(bytes.size(), m_remaining));
            give(bytes.first(used));
            m_remaining -= used;
            if (m_remaining == 0 && m_state == State::Body) {
                m_state = State::Ended;
            }
            return std::max<qsizetype>(used, 1);
        }
        case Framing::Chunks:
            return readChunks(bytes);
    }
    return bytes.size();
}

qsizetype HttpAnswer::readChunks(QByteArrayView bytes) {
    if (m_chunkPart == ChunkPart::Data) {
        const qsizetype used = static_cast<qsizetype>(std::min<qint64>(bytes.size(), m_remaining));
        give(bytes.first(used));
        m_remaining -= used;
        if (m_remaining == 0) {
            m_chunkPart = ChunkPart::DataEnd;
        }
        return used;
    }
    qsizetype used = 0;
    QByteArray line;
    if (readLine(bytes, used, line)) {
        takeLine(line);
    }
    return used;
}

bool HttpAnswer::readLine(QByteArrayView bytes, qsizetype& used, QByteArray& line) {
    const qsizetype end = bytes.indexOf('\n');
    used = end < 0 ? bytes.size() : end + 1;
    m_pending.append(bytes.first(end < 0 ? used : end));
    if (m_pending.size() > kLineLimit) {
        m_state = State::Malformed;
        return false;
    }
    if (end < 0) {
        return false;
    }
    line = withoutCr(std::exchange(m_pending, QByteArray()));
    return true;
}

// A whole line of the chunked framing: a chunk's size, the end of its data,
// or a trailer field (the empty one ends the answer).
void HttpAnswer::takeLine(const QByteArray& line) {
    switch (m_chunkPart) {
        case ChunkPart::Size: {
            // The size, then any extensions after a semicolon.
            const std::optional<qint64> size =
                numberOf(line.split(';').front().trimmed(), 16, kMostHexDigits);
            if (!size) {
                m_state = State::Malformed;
            } else if (*size == 0) {
                m_chunkPart = ChunkPart::Trailer;
            } else {
                m_chunkPart = ChunkPart::Data;
                m_remaining = *size;
            }
            return;
        }
        case ChunkPart::DataEnd:
            if (line.isEmpty()) {
                m_chunkPart = ChunkPart::Size;
            } else {
                m_state = State::Malformed;
            }
            return;
        case ChunkPart::Trailer:
            m_trailers += line.size() + 1;
            if (line.isEmpty()) {
                m_state = State::Ended;
            } else if (m_trailers > kHeadLimit) {
                m_state = State::Malformed;
            }
            return;
        case ChunkPart::Data:
            return;
    }
}

// Keeps the body's bytes up to one past the bound.
void HttpAnswer::give(QByteArrayView bytes) {
    const qint64 room = m_bodyLimit + 1 - m_given;
    const qsizetype kept = static_cast<qsizetype>(std::min<qint64>(bytes.size(), room));
    m_body.append(bytes.first(kept));
    m_given += kept;
    if (m_given > m_bodyLimit) {
        m_state = State::PassedBound;
    }
}

}  // namespace platform
