#pragma once

// How a plain BMP file lays out its picture, read from its headers alone:
// the variants whose every string of pixel bytes is a picture, which the
// picture decoder reads itself (BmpReader).
//
// Known are the file header ("BM", the stated file size, the offset of the
// pixel rows) followed by the 12-byte OS/2 core header or the 40-, 108- or
// 124-byte info header, with one plane; 1, 4, 8 or 24 bits a pixel (core) or
// 1, 4, 8, 16, 24 or 32 (info); no compression, or colour masks (16 and 32
// bits) that are each one run of bits, apart from each other, within the
// pixel. A picture of 8 bits a pixel or fewer has a colour table of at most
// 2^bits entries (all of them in a core header); one of more bits has none.
// Every index into a colour table and every masked value is a colour, so
// such a picture decodes whatever its pixel bytes are, once its rows are in
// the file.
//
// Anything else (compressed pixels, other headers, a colour profile named
// in the header) has no layout here. Reading allocates nothing, whatever
// the headers claim.

#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

class BmpLayout {
public:
    // The most bytes of a file's start the headers take: the file header,
    // the largest info header (the colour masks that may follow a 40-byte
    // one fit in it too).
    static constexpr int kHeaderBytes = 14 + 124;

    std::int64_t width = 0;
    std::int64_t height = 0;
    // Whether the first row in the file is the top one (else the bottom one).
    bool topDown = false;
    int bitCount = 0;
    // The colour table: where it starts, its entries and each entry's bytes
    // (blue, green, red and, but in a core header, one more).
    std::int64_t tableAt = 0;
    int tableEntries = 0;
    int entryBytes = 4;
    // Red, green and blue of a pixel of 16 or 32 bits.
    std::array<std::uint32_t, 3> masks{};
    // Where the headers, the masks and the colour table end.
    std::int64_t tableEnd = 0;
    // Where the rows start, and the file size the header states.
    std::int64_t pixelsAt = 0;
    std::int64_t statedSize = 0;

    // A row's bytes, padded to 4 bytes.
    std::int64_t rowBytes() const;

    // The layout of the picture that `start` (the file's first kHeaderBytes
    // bytes, or all of a shorter file) begins; nullopt when it is none of the
    // known variants.
    static std::optional<BmpLayout> read(QByteArrayView start);
};

}  // namespace platform
