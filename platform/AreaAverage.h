#pragma once

#include "platform/CheckedSize.h"

#include <cstdint>
#include <vector>

namespace platform {

// A picture drawn whole into a square of side x side cells, each cell the
// exact area average of the picture pixels it covers (fractional shares at
// the cell borders). The arithmetic is exact integer arithmetic, so a picture
// and its quarter turns give squares that are exact turns of each other.
//
// Decoded pixel x covers the picture columns xEdges[x] .. xEdges[x + 1] (the
// same for rows with yEdges): a picture decoded at full size has the edges 0,
// 1, 2, ...; one decoded at a reduced scale has coarser edges, where a block
// at the right or bottom may be narrower than the others.
class AreaAverage {
public:
    using Edges = std::vector<std::int64_t>;

    AreaAverage(int side, const Edges& xEdges, const Edges& yEdges);

    // What an average of side x side cells holds for a picture decoded at
    // columns x rows pixels, the edges it is made from included: a few bytes
    // for each decoded column and row.
    static CheckedSize heldBytes(int side, std::int64_t columns, std::int64_t rows);

    // The edges of `count` pixels decoded at full size: 0, 1, ..., count.
    static Edges plainEdges(int count);
    // The edges of a picture of `sourceCount` pixels decoded at 1/scale, the
    // last block keeping what is left: 0, scale, 2 scale, ..., sourceCount.
    static Edges scaledEdges(std::int64_t sourceCount, int scale);

    // Adds decoded row y; `row` holds one pixel per decoded column, `bands`
    // bytes a pixel: red, green and blue first, or one grey byte (1 or 2
    // bands). Rows may come in any order; each is added once.
    void addRow(int y, const unsigned char* row, int bands);

    // side x side pixels of 4 bytes (red, green, blue, 255), rows top first;
    // each colour the cell's average, rounded to the nearest byte.
    std::vector<unsigned char> pixels() const;

private:
    struct Share {
        int cell;
        std::uint64_t weight;
    };
    // For each decoded pixel, the cells it covers and how much of each.
    static void shares(int side, const Edges& edges, std::vector<int>& first,
                       std::vector<Share>& all);

    int m_side;
    std::uint64_t m_cellArea;
    std::vector<int> m_columnFirst, m_rowFirst;  // into m_columnShares, m_rowShares
    std::vector<Share> m_columnShares, m_rowShares;
    std::vector<std::uint64_t> m_rowSums;  // side x 3, scratch for one row
    std::vector<std::uint64_t> m_sums;     // side x side x 3
};

}  // namespace platform
