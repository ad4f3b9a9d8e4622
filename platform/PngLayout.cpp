#include "platform/PngLayout.h"

#include "platform/FileWindow.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::int64_t kSignatureBytes = 8;
// A chunk's length and type before its data, its checksum after.
constexpr std::int64_t kChunkHeaderBytes = 8;
constexpr std::int64_t kChunkChecksumBytes = 4;

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

int storedBits(int depth, int colourType) {
    switch (colourType) {
        case 0:  // grey
        case 3:  // palette indices
            return depth;
        case 2:  // red, green, blue
            return depth * 3;
        case 4:  // grey and alpha
            return depth * 2;
        case 6:  // red, green, blue and alpha
            return depth * 4;
        default:
            return 1;
    }
}

}  // namespace

PngLayout PngLayout::read(RegularFile& file) {
    PngLayout layout;
    FileWindow window(file);
    // The header chunk's data: width and height (8 bytes), then depth and colour type.
    if (const unsigned char* fields = window.at(kSignatureBytes + kChunkHeaderBytes + 8, 2)) {
        layout.bitsPerPixel = std::max(storedBits(fields[0], fields[1]), 1);
    }
    for (std::int64_t at = kSignatureBytes; at + kChunkHeaderBytes <= file.size();) {
        const unsigned char* header = window.at(at, kChunkHeaderBytes);
        if (header == nullptr) {
            break;
        }
        const std::int64_t length = bigEndian32(header);
        const std::int64_t dataAt = at + kChunkHeaderBytes;
        if (std::memcmp(header + 4, "IDAT", 4) == 0) {
            layout.imageDataBytes += std::min(length, file.size() - dataAt);
        } else if (std::memcmp(header + 4, "IEND", 4) == 0) {
            break;
        }
        at = dataAt + length + kChunkChecksumBytes;
    }
    return layout;
}

}  // namespace platform
