// Exact area average.
//
// Lengths are counted in units of 1/side picture pixel, so that both the
// picture pixels (side units wide) and the cells (W units wide for a picture
// W pixels wide) have whole-number edges, and every share of a pixel in a
// cell is a whole number. A row is first summed into the cells of its
// columns, then that row sum is added to the cells of its rows; the cell's
// total divided by its area (W x H units) is the average.
#include "platform/AreaAverage.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

AreaAverage::AreaAverage(int side, const Edges& xEdges, const Edges& yEdges)
    : m_side(side),
      m_rowSums(static_cast<std::size_t>(side) * 3),
      m_sums(static_cast<std::size_t>(side) * side * 3) {
    if (side <= 0 || xEdges.size() < 2 || yEdges.size() < 2 || xEdges.back() <= 0 ||
        yEdges.back() <= 0) {
        throw std::invalid_argument("AreaAverage: an empty picture or square");
    }
    m_cellArea =
        static_cast<std::uint64_t>(xEdges.back()) * static_cast<std::uint64_t>(yEdges.back());
    shares(side, xEdges, m_columnFirst, m_columnShares);
    shares(side, yEdges, m_rowFirst, m_rowShares);
}

CheckedSize AreaAverage::heldBytes(int side, std::int64_t columns, std::int64_t rows) {
    // For each side of n decoded pixels: its edges (n + 1), the index of each
    // pixel's first share (n + 1), and the shares, one a pixel and one more
    // for each cell border a pixel straddles.
    constexpr auto kEdge = static_cast<std::int64_t>(sizeof(std::int64_t) + sizeof(int));
    constexpr auto kShare = static_cast<std::int64_t>(sizeof(Share));
    constexpr auto kSum = static_cast<std::int64_t>(sizeof(std::uint64_t));
    const auto along = [side](std::int64_t count) {
        return (CheckedSize(count) + 1) * kEdge + (CheckedSize(count) + side) * kShare;
    };
    // The sums of the cells' colours and of one row's.
    const CheckedSize sums = (CheckedSize(side) * side + side) * 3 * kSum;
    return along(columns) + along(rows) + sums;
}

AreaAverage::Edges AreaAverage::plainEdges(int count) {
    Edges edges(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
        edges[static_cast<std::size_t>(i)] = i;
    }
    return edges;
}

AreaAverage::Edges AreaAverage::scaledEdges(std::int64_t sourceCount, int scale) {
    Edges edges;
    for (std::int64_t edge = 0; edge < sourceCount; edge += scale) {
        edges.push_back(edge);
    }
    edges.push_back(sourceCount);
    return edges;
}

void AreaAverage::shares(int side, const Edges& edges, std::vector<int>& first,
                         std::vector<Share>& all) {
    const auto cellLength = static_cast<std::uint64_t>(edges.back());
    const std::size_t count = edges.size() - 1;
    first.assign(count + 1, 0);
    all.clear();
    for (std::size_t p = 0; p < count; ++p) {
        first[p] = static_cast<int>(all.size());
        const std::uint64_t begin = static_cast<std::uint64_t>(edges[p]) * side;
        const std::uint64_t end = static_cast<std::uint64_t>(edges[p + 1]) * side;
        for (std::uint64_t cell = begin / cellLength;
             cell < static_cast<std::uint64_t>(side) && cell * cellLength < end; ++cell) {
            const std::uint64_t overlap =
                std::min(end, (cell + 1) * cellLength) - std::max(begin, cell * cellLength);
            if (overlap > 0) {
                all.push_back({static_cast<int>(cell), overlap});
            }
        }
    }
    first[count] = static_cast<int>(all.size());
}

void AreaAverage::addRow(int y, const unsigned char* row, int bands) {
    if (y < 0 || static_cast<std::size_t>(y) + 1 >= m_rowFirst.size()) {
        return;
    }
    std::fill(m_rowSums.begin(), m_rowSums.end(), 0);
    const std::size_t columns = m_columnFirst.size() - 1;
    const int green = bands >= 3 ? 1 : 0;
    const int blue = bands >= 3 ? 2 : 0;
    for (std::size_t x = 0; x < columns; ++x) {
        const unsigned char* pixel = row + x * static_cast<std::size_t>(bands);
        const std::uint64_t r = pixel[0], g = pixel[green], b = pixel[blue];
        for (int s = m_columnFirst[x]; s < m_columnFirst[x + 1]; ++s) {
            const Share& share = m_columnShares[static_cast<std::size_t>(s)];
            std::uint64_t* sum = &m_rowSums[static_cast<std::size_t>(share.cell) * 3];
            sum[0] += share.weight * r;
            sum[1] += share.weight * g;
            sum[2] += share.weight * b;
        }
    }
    const auto yy = static_cast<std::size_t>(y);
    for (int s = m_rowFirst[yy]; s < m_rowFirst[yy + 1]; ++s) {
        const Share& share = m_rowShares[static_cast<std::size_t>(s)];
        std::uint64_t* cells = &m_sums[static_cast<std::size_t>(share.cell) * m_side * 3];
        for (std::size_t i = 0; i < m_rowSums.size(); ++i) {
            cells[i] += share.weight * m_rowSums[i];
        }
    }
}

std::vector<unsigned char> AreaAverage::pixels() const {
    const std::size_t count = static_cast<std::size_t>(m_side) * m_side;
    std::vector<unsigned char> out(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint64_t average = (m_sums[i * 3 + c] + m_cellArea / 2) / m_cellArea;
            out[i * 4 + c] = static_cast<unsigned char>(std::min<std::uint64_t>(average, 255));
        }
        out[i * 4 + 3] = 255;
    }
    return out;
}

}  // namespace platform
