#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

namespace zul::test {

// A BMP file written field by field; every field left alone makes a whole,
// plain picture of random pixels (13 x 7 of 24 bits).
struct BmpFile {
    static constexpr std::uint32_t kSrgb = 0x73524742;             // "sRGB"
    static constexpr std::uint32_t kEmbeddedProfile = 0x4D424544;  // "MBED"
    static constexpr std::uint32_t kLinkedProfile = 0x4C494E4B;    // "LINK"

    std::uint32_t headerBytes = 40;
    std::int32_t width = 13;
    std::int32_t height = 7;
    std::uint32_t planes = 1;
    std::uint32_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    std::uint32_t colourSpace = kSrgb;
    std::optional<std::uint32_t> tableEntries{};  // default: what the header says
    std::uint32_t gap = 0;                        // bytes between the table and the rows
    std::optional<std::uint32_t> pixelsAt{};      // default: where the rows are
    std::optional<std::uint32_t> statedSize{};    // default: the file's size
    std::optional<qsizetype> pixelBytes{};        // default: every padded row
    QByteArray after{};                           // bytes after the rows

    bool core() const { return headerBytes == 12; }
    QByteArray infoHeader() const;
    QByteArray masksAfterHeader() const;
    QByteArray colourTable() const;
    QByteArray bytes() const;
};

}  // namespace zul::test
