/*
 * Converts file-name bytes to text and back without loss. decode copies each valid UTF-8 sequence
 * as text and turns every other byte into one lone low surrogate. encode splits text at those
 * surrogates, writing the runs between them as UTF-8 and each surrogate as its byte. readable and
 * isValidUtf8 spot the same surrogates.
 */
#include "photoapp/FileNameBytes.h"

namespace photoapp {
namespace {

// Only bytes 0x80 to 0xFF are ever escaped, because any byte below 0x80 is valid on its own, so
// escapes fall in U+DC80 to U+DCFF.
constexpr char16_t kEscapedByteBase = 0xDC00;

// Whether text[i] is a lone low surrogate standing for a byte (the low half
// of a real surrogate pair is not).
bool isEscapedByte(const QString& text, qsizetype i) {
    const char16_t c = text[i].unicode();
    // A low surrogate right after a high one is the second half of a character decoded from a
    // 4-byte sequence, not an escape.
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
}

// The length of the valid UTF-8 sequence at `at`, or 0.
qsizetype validSequenceAt(QByteArrayView bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    qsizetype length = 0;
    char32_t min = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        // The lead byte gives the length, the smallest code point that length may encode and the
        // payload bits. For example, C3 A9 gives 0x03<<6 | 0x29 = 0xE9, which is at least 0x80, so
        // the length is 2.
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid, and each of its bytes is escaped in
    // turn.
    if (at + length > bytes.size()) {
        return 0;
    }
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Rejecting overlong forms, values past U+10FFFF and encoded surrogates means no escape-range
    // character in decoded text comes from valid bytes.
    return code < min || code > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

QString FileNameBytes::decode(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = validSequenceAt(bytes, at);
        if (length == 0) {
            // An invalid byte is consumed alone and decoding resumes at the next byte, so 0xFF
            // becomes U+DCFF.
            text.append(QChar(char16_t(kEscapedByteBase + static_cast<unsigned char>(bytes[at]))));
            ++at;
            continue;
        }
        text.append(QString::fromUtf8(bytes.sliced(at, length)));
        at += length;
    }
    return text;
}

QByteArray FileNameBytes::encode(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    // The loop runs one past the end so that the last run of ordinary text is written.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isEscapedByte(text, i)) {
            continue;
        }
        bytes.append(QStringView(text).sliced(runStart, i - runStart).toUtf8());
        if (i < text.size()) {
            // Subtracting the base restores the byte, so U+DCFF gives 0xFF.
            bytes.append(char(text[i].unicode() - kEscapedByteBase));
        }
        runStart = i + 1;
    }
    return bytes;
}

QString FileNameBytes::readable(const QString& text) {
    if (isValidUtf8(text)) {
        return text;
    }
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isEscapedByte(text, i)) {
            shown += QString::asprintf("\\x%02X", unsigned(text[i].unicode() - kEscapedByteBase));
        } else {
            shown += text[i];
        }
    }
    return shown;
}

bool FileNameBytes::isValidUtf8(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isEscapedByte(text, i)) {
            return false;
        }
    }
    return true;
}

}  // namespace photoapp
