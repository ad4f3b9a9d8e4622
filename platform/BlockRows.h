#pragma once

#include "platform/PictureRows.h"

#include <array>
#include <cstdint>
#include <vector>

namespace platform {

// The rows that a reader of its own (BmpReader, PnmReader) hands on, made
// from the picture's pixels as the file holds them, row after row, top down
// or bottom up. A picture whose sides are at most kMaxDecodedSide pixels goes
// on at full size, a row as soon as it is in; a longer side is decoded at a
// reduced size, each decoded pixel the mean of a block of picture pixels
// (rounded), a row of blocks once its last picture row is in. So what the
// reader and the thumbnails' averages hold does not grow with the picture.
class BlockRows {
public:
    static constexpr std::int64_t kMaxDecodedSide = 8192;

    using Colour = std::array<unsigned char, 3>;

    // Tells `out` the decoded edges.
    BlockRows(std::int64_t width, std::int64_t height, const PictureRows& out);

    // The decoded pixels along a side of `side` picture pixels.
    static std::int64_t decodedCount(std::int64_t side);
    // What the rows hold for a picture `width` pixels wide.
    static std::int64_t heldBytes(std::int64_t width);

    // Picture row y comes next; its pixels follow, then endRow().
    void startRow(std::int64_t y);
    void put(std::int64_t x, const Colour& colour) {
        if (m_whole) {
            std::copy(colour.begin(), colour.end(), m_row.begin() + x * 3);
            return;
        }
        std::uint64_t* sum = &m_sums[static_cast<std::size_t>(x / m_scaleX) * 3];
        sum[0] += colour[0];
        sum[1] += colour[1];
        sum[2] += colour[2];
    }
    void endRow();
    // After the last row.
    void finish();

private:
    void finishBlock();

    const PictureRows& m_out;
    std::int64_t m_width;
    std::int64_t m_height;
    int m_scaleX;
    int m_scaleY;
    bool m_whole;
    std::int64_t m_columns;
    std::vector<unsigned char> m_row;
    std::vector<std::uint64_t> m_sums;
    std::int64_t m_block = -1;
    std::int64_t m_y = 0;
};

}  // namespace platform
