/*
 * Builds PNG chunks by hand: chunk() writes the data's length in big-endian order, then the type
 * and data, then a CRC-32 over the type and data that crc32 works out one bit at a time.
 */
#include "tests/support/PngChunks.h"

namespace zul::test {

quint32 PngChunks::crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

QByteArray PngChunks::chunk(const QByteArray& type, const QByteArray& data) {
    const QByteArray body = type + data;
    return bigEndian(static_cast<quint32>(data.size())) + body + bigEndian(crc32(body));
}

QByteArray PngChunks::bigEndian(quint32 value) {
    QByteArray bytes(4, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    }
    return bytes;
}

}  // namespace zul::test
