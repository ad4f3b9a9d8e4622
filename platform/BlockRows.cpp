// At a reduced size the colours are summed into the decoded row's blocks;
// the picture rows of one block are next to each other in the file,
// whichever way it runs, so a block is done when a row of another block
// starts.
#include "platform/BlockRows.h"

#include <algorithm>

namespace platform {
namespace {

// The picture pixels along a side that one decoded pixel stands for.
int scaleFor(std::int64_t side) {
    return static_cast<int>((side + BlockRows::kMaxDecodedSide - 1) / BlockRows::kMaxDecodedSide);
}

}  // namespace

std::int64_t BlockRows::decodedCount(std::int64_t side) {
    const int scale = scaleFor(side);
    return (side + scale - 1) / scale;
}

BlockRows::BlockRows(std::int64_t width, std::int64_t height, const PictureRows& out)
    : m_out(out),
      m_width(width),
      m_height(height),
      m_scaleX(scaleFor(width)),
      m_scaleY(scaleFor(height)),
      m_whole(m_scaleX == 1 && m_scaleY == 1),
      m_columns(decodedCount(width)),
      m_row(static_cast<std::size_t>(m_columns) * 3),
      m_sums(m_whole ? 0 : m_row.size()) {
    m_out.begin(AreaAverage::scaledEdges(width, m_scaleX),
                AreaAverage::scaledEdges(height, m_scaleY));
}

std::int64_t BlockRows::heldBytes(std::int64_t width) {
    return decodedCount(width) * 3 * (1 + static_cast<std::int64_t>(sizeof(std::uint64_t)));
}

void BlockRows::startRow(std::int64_t y) {
    const std::int64_t block = y / m_scaleY;
    if (!m_whole && block != m_block) {
        finishBlock();
        m_block = block;
    }
    m_y = y;
}

void BlockRows::endRow() {
    if (m_whole) {
        m_out.row(static_cast<int>(m_y), m_row.data(), 3);
    }
}

void BlockRows::finish() {
    finishBlock();
}

void BlockRows::finishBlock() {
    if (m_whole || m_block < 0) {
        return;
    }
    const std::int64_t rows = std::min<std::int64_t>(m_scaleY, m_height - m_block * m_scaleY);
    for (std::int64_t c = 0; c < m_columns; ++c) {
        const std::int64_t columns = std::min<std::int64_t>(m_scaleX, m_width - c * m_scaleX);
        const auto pixels = static_cast<std::uint64_t>(columns * rows);
        for (std::size_t b = 0; b < 3; ++b) {
            std::uint64_t& sum = m_sums[static_cast<std::size_t>(c) * 3 + b];
            m_row[static_cast<std::size_t>(c) * 3 + b] =
                static_cast<unsigned char>((sum + pixels / 2) / pixels);
            sum = 0;
        }
    }
    m_out.row(static_cast<int>(m_block), m_row.data(), 3);
    m_block = -1;
}

}  // namespace platform
