// The rows are read in the file's order (bottom up, unless the header says
// top down), in pieces of whole bytes, each piece turned into colours pixel
// by pixel; `stop` is asked every kPixelsBetweenStops pixels.
#include "platform/BmpReader.h"

#include "platform/BlockRows.h"
#include "platform/CheckedSize.h"
#include "platform/FileWindow.h"
#include "platform/PictureLimits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace platform {
namespace {

using Colour = BlockRows::Colour;

// A piece of a row: a whole number of pixels for every pixel size.
constexpr std::int64_t kPieceBytes = 24 * 32 * 1024;
static_assert(kPieceBytes <= FileWindow::kBytes);
constexpr std::int64_t kPixelsBetweenStops = 1 << 16;

// One masked value of a pixel, as an 8-bit sample: its top 8 bits, or a
// shorter value repeated to fill them (5 bits abcde give abcdeabc), as
// ImageMagick, the earlier reader of these files, widens them.
class Channel {
public:
    explicit Channel(std::uint32_t mask)
        : m_mask(mask),
          m_shift(mask == 0 ? 0 : std::countr_zero(mask)),
          m_bits(std::max(std::popcount(mask), 1)) {}

    unsigned char of(std::uint32_t pixel) const {
        const std::uint32_t value = (pixel & m_mask) >> m_shift;
        if (m_bits >= 8) {
            return static_cast<unsigned char>(value >> (m_bits - 8));
        }
        std::uint32_t widened = 0;
        for (int filled = 0; filled < 8; filled += m_bits) {
            widened = widened << m_bits | value;
        }
        const int spare = ((8 + m_bits - 1) / m_bits) * m_bits - 8;
        return static_cast<unsigned char>(widened >> spare);
    }

private:
    std::uint32_t m_mask;
    int m_shift;
    int m_bits;
};

// The colours of a row's pixels.
class PixelColours {
public:
    PixelColours(const BmpLayout& layout, std::vector<Colour> table)
        : m_bitCount(layout.bitCount),
          m_table(std::move(table)),
          m_red(layout.masks[0]),
          m_green(layout.masks[1]),
          m_blue(layout.masks[2]) {
        // An index past the table takes its first colour, as ImageMagick
        // takes it (black when there is no table).
        const Colour first = m_table.empty() ? Colour{0, 0, 0} : m_table.front();
        m_table.resize(std::size_t{1} << std::min(m_bitCount, 8), first);
    }

    // Calls put(x, colour) for `count` pixels from pixel `first`, whose bytes
    // start at `bytes` (`first` begins a byte).
    template <typename Put>
    void each(const unsigned char* bytes, std::int64_t first, std::int64_t count, Put put) const {
        switch (m_bitCount) {
            case 1:
            case 4:
            case 8: {
                const int perByte = 8 / m_bitCount;
                const unsigned mask = (1u << m_bitCount) - 1;
                for (std::int64_t i = 0; i < count; ++i) {
                    const int shift = 8 - m_bitCount * static_cast<int>(i % perByte + 1);
                    put(first + i, m_table[(bytes[i / perByte] >> shift) & mask]);
                }
                break;
            }
            case 16:
            case 32: {
                const int size = m_bitCount / 8;
                for (std::int64_t i = 0; i < count; ++i) {
                    const unsigned char* p = bytes + i * size;
                    std::uint32_t pixel = p[0] | std::uint32_t{p[1]} << 8;
                    if (size == 4) {
                        pixel |= std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
                    }
                    put(first + i, Colour{m_red.of(pixel), m_green.of(pixel), m_blue.of(pixel)});
                }
                break;
            }
            default:  // 24: blue, green, red
                for (std::int64_t i = 0; i < count; ++i) {
                    const unsigned char* p = bytes + i * 3;
                    put(first + i, Colour{p[2], p[1], p[0]});
                }
                break;
        }
    }

private:
    int m_bitCount;
    std::vector<Colour> m_table;
    Channel m_red, m_green, m_blue;
};

std::optional<std::vector<Colour>> colourTable(const BmpLayout& layout, FileWindow& window) {
    std::vector<Colour> table;
    if (layout.tableEntries == 0) {
        return table;
    }
    const unsigned char* entries =
        window.at(layout.tableAt, std::int64_t{layout.tableEntries} * layout.entryBytes);
    if (entries == nullptr) {
        return std::nullopt;
    }
    for (int i = 0; i < layout.tableEntries; ++i) {
        const unsigned char* entry = entries + i * layout.entryBytes;
        table.push_back({entry[2], entry[1], entry[0]});
    }
    return table;
}

}  // namespace

std::optional<BmpLayout> BmpReader::layoutOf(RegularFile& file) {
    std::array<char, BmpLayout::kHeaderBytes> start{};
    const std::int64_t got = file.readAt(0, start.data(), start.size());
    return got > 0 ? BmpLayout::read(QByteArrayView(start.data(), got)) : std::nullopt;
}

bool BmpReader::read(RegularFile& file, const BmpLayout& layout, const PictureRows& out) {
    const QString refusal = PictureLimits::refusal(layout.width, layout.height, file.size(), 0);
    if (!refusal.isEmpty()) {
        out.note(refusal);
        return false;
    }
    const std::int64_t rowBytes = layout.rowBytes();
    const CheckedSize end = CheckedSize(layout.pixelsAt) + CheckedSize(rowBytes) * layout.height;
    if (layout.pixelsAt < layout.tableEnd || !end.countable() || end.value() > file.size()) {
        return false;
    }
    FileWindow window(file);
    std::optional<std::vector<Colour>> table = colourTable(layout, window);
    if (!table || !out.admit({layout.width, layout.height, BlockRows::decodedCount(layout.width),
                              BlockRows::decodedCount(layout.height),
                              FileWindow::kBytes + BlockRows::heldBytes(layout.width)})) {
        return false;
    }
    const PixelColours colours(layout, std::move(*table));
    BlockRows rows(layout.width, layout.height, out);
    // The bytes of a row that hold pixels, without the padding.
    const std::int64_t usedBytes = (layout.width * layout.bitCount + 7) / 8;
    const std::int64_t pixelsPerPiece = kPieceBytes * 8 / layout.bitCount;
    std::int64_t sinceStop = kPixelsBetweenStops;
    for (std::int64_t i = 0; i < layout.height; ++i) {
        rows.startRow(layout.topDown ? i : layout.height - 1 - i);
        for (std::int64_t first = 0, offset = 0; first < layout.width;
             first += pixelsPerPiece, offset += kPieceBytes) {
            const std::int64_t count = std::min(pixelsPerPiece, layout.width - first);
            if ((sinceStop += count) >= kPixelsBetweenStops) {
                if (out.stop()) {
                    return false;
                }
                sinceStop = 0;
            }
            const unsigned char* bytes = window.at(layout.pixelsAt + i * rowBytes + offset,
                                                   std::min(kPieceBytes, usedBytes - offset));
            if (bytes == nullptr) {
                return false;
            }
            colours.each(bytes, first, count,
                         [&rows](std::int64_t x, const Colour& colour) { rows.put(x, colour); });
        }
        rows.endRow();
    }
    rows.finish();
    return true;
}

}  // namespace platform
