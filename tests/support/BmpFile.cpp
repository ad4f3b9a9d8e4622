/*
 * Builds a BMP file in memory from the fields of BmpFile, so a test can set any field to an odd or
 * wrong value. bytes() joins the 14-byte file header, infoHeader(), the masks from
 * masksAfterHeader(), colourTable(), a gap of zeros, the pixel rows and after. The table and
 * pixels are pseudo-random bytes from fixed seeds, so the same fields give the same file each
 * time.
 */
#include "tests/support/BmpFile.h"

#include <random>

namespace zul::test {
namespace {

// Little-endian, low byte first. Only the low 16 bits of value are written, so a width of 70000 in
// a core header becomes 4464.
void put16(QByteArray& bytes, std::uint32_t value) {
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

void put32(QByteArray& bytes, std::uint32_t value) {
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

QByteArray noise(qsizetype size, unsigned start) {
    std::minstd_rand random(start);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = char(random() & 0xFF);
    }
    return bytes;
}

}  // namespace

QByteArray BmpFile::infoHeader() const {
    QByteArray info;
    put32(info, headerBytes);
    if (core()) {
        put16(info, std::uint32_t(width));
        put16(info, std::uint32_t(height));
        put16(info, planes);
        put16(info, bitCount);
        return info;
    }
    put32(info, std::uint32_t(width));
    put32(info, std::uint32_t(height));
    put16(info, planes);
    put16(info, bitCount);
    put32(info, compression);
    put32(info, 0);     // the pixels' size, which readers work out themselves
    put32(info, 2835);  // 72 dpi
    put32(info, 2835);
    put32(info, coloursUsed);
    put32(info, 0);
    if (headerBytes > 40) {
        for (const std::uint32_t mask : masks) {
            put32(info, mask);
        }
    }
    if (headerBytes >= 108) {
        put32(info, colourSpace);
    }
    if (headerBytes == 124) {
        info.append(QByteArray(48, '\0'));  // end points and gamma
        put32(info, 4);                     // rendering intent
        put32(info, 200);                   // a profile's place and size
        put32(info, 64);
        put32(info, 0);
    }
    // Pads with zeros up to headerBytes, and left() cuts whatever the fields wrote past it: with
    // 52, the 56 bytes written lose the alpha mask.
    info.append(QByteArray(qsizetype(headerBytes) - info.size(), '\0'));
    return info.left(headerBytes);
}

QByteArray BmpFile::masksAfterHeader() const {
    QByteArray bytes;
    // Compression 3 takes bit fields; a 40-byte header has no room for them, so the red, green and
    // blue masks follow it.
    if (headerBytes == 40 && compression == 3) {
        for (int i = 0; i < 3; ++i) {
            put32(bytes, masks[std::size_t(i)]);
        }
    }
    return bytes;
}

QByteArray BmpFile::colourTable() const {
    // Entries come from tableEntries, else coloursUsed, else 2^bitCount for up to 8 bits. For
    // example, 4 bits gives 16 entries of 4 bytes (64 bytes), and 24 bits gives none.
    const std::uint32_t all = bitCount <= 8 ? 1u << bitCount : 0;
    const std::uint32_t entries = tableEntries.value_or(coloursUsed != 0 ? coloursUsed : all);
    return noise(qsizetype(entries) * (core() ? 3 : 4), 7);
}

QByteArray BmpFile::bytes() const {
    const QByteArray headers =
        infoHeader() + masksAfterHeader() + colourTable() + QByteArray(qsizetype(gap), '\0');
    // Rows are padded to 4 bytes: the default 13 pixels of 24 bits need 39 bytes and take 40, so 7
    // rows make 280. A negative height counts by its size.
    const qsizetype rowBytes = (qsizetype(width) * bitCount + 31) / 32 * 4;
    const qsizetype rows = height < 0 ? -qsizetype(height) : height;
    const QByteArray pixels = noise(pixelBytes.value_or(rowBytes * rows), 11);
    const auto size = std::uint32_t(14 + headers.size() + pixels.size() + after.size());
    QByteArray file("BM");
    put32(file, statedSize.value_or(size));
    put32(file, 0);
    put32(file, pixelsAt.value_or(std::uint32_t(14 + headers.size())));
    return file + headers + pixels + after;
}

}  // namespace zul::test
