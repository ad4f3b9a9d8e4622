#pragma once

#include <QByteArray>

namespace zul::test {

// PNG chunks made by hand, for tests that forge a picture's header or data.
class PngChunks {
public:
    // The CRC-32 that a chunk carries over its type and data.
    static quint32 crc32(const QByteArray& bytes);
    // A whole chunk: the length of `data`, `type`, `data` and their CRC-32.
    static QByteArray chunk(const QByteArray& type, const QByteArray& data);
    // `value` in four bytes, most significant first, as PNG stores numbers.
    static QByteArray bigEndian(quint32 value);
};

}  // namespace zul::test
