#include "platform/PnmReader.h"

#include "platform/BlockRows.h"
#include "platform/FileWindow.h"
#include "platform/PnmText.h"

#include <algorithm>
#include <optional>

namespace platform {
namespace {

constexpr std::int64_t kSamplesBetweenStops = 1 << 16;

// The samples of a text form, read front to back.
class TextSamples {
public:
    TextSamples(RegularFile& file, std::int64_t at) : m_text(file, at) {}

    // The next sample after white space and comments: a run of digits, or
    // one digit when `oneDigit` (a bitmap's samples need not be apart);
    // nullopt at the end of the file or at anything else. A value past 2^32
    // reads as 2^32.
    std::optional<std::uint64_t> next(bool oneDigit) {
        int c = m_text.skipSpaceAndComments();
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        do {
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'),
                                            std::uint64_t{1} << 32);
            m_text.step();
            c = oneDigit ? -1 : m_text.peek();
        } while (c >= '0' && c <= '9');
        return value;
    }

private:
    PnmText m_text;
};

// A sample as an 8-bit value (see PnmReader).
unsigned char eightBits(std::uint64_t value, const PnmHeader& header) {
    if (header.form == '1') {
        return value != 0 ? 0 : 255;
    }
    if (header.maxValue > 255) {
        return static_cast<unsigned char>(std::min<std::uint64_t>(value, 65535) >> 8);
    }
    return static_cast<unsigned char>(std::min<std::uint64_t>(value, 255));
}

}  // namespace

bool PnmReader::read(RegularFile& file, const PnmHeader& header, const PictureRows& out) {
    if (!out.admit({header.width, header.height, BlockRows::decodedCount(header.width),
                    BlockRows::decodedCount(header.height),
                    FileWindow::kBytes + BlockRows::heldBytes(header.width)})) {
        return false;
    }
    BlockRows rows(header.width, header.height, out);
    TextSamples samples(file, header.dataAt);
    const int perPixel = header.textSamples();
    const bool bitmap = header.form == '1';
    std::int64_t sinceStop = kSamplesBetweenStops;
    for (std::int64_t y = 0; y < header.height; ++y) {
        rows.startRow(y);
        for (std::int64_t x = 0; x < header.width; ++x) {
            if ((sinceStop += perPixel) >= kSamplesBetweenStops) {
                if (out.stop()) {
                    return false;
                }
                sinceStop = 0;
            }
            BlockRows::Colour colour{};
            for (int s = 0; s < perPixel; ++s) {
                const std::optional<std::uint64_t> sample = samples.next(bitmap);
                if (!sample) {
                    return false;
                }
                colour[static_cast<std::size_t>(s)] = eightBits(*sample, header);
            }
            if (perPixel == 1) {
                colour[1] = colour[2] = colour[0];
            }
            rows.put(x, colour);
        }
        rows.endRow();
    }
    rows.finish();
    return true;
}

}  // namespace platform
