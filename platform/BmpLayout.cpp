#include "platform/BmpLayout.h"

// Each kind of header has its own reader, which answers nothing for a field
// it does not accept. Every number is widened to 64 bits before it is
// multiplied.

#include <bit>
#include <cstdlib>

namespace platform {
namespace {

constexpr qsizetype kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kV5Header = 124;
constexpr std::uint32_t kNoCompression = 0;
constexpr std::uint32_t kBitFields = 3;
// Colour space types that point at a colour profile, in the file or
// elsewhere.
constexpr std::uint32_t kEmbeddedProfile = 0x4D424544;  // "MBED"
constexpr std::uint32_t kLinkedProfile = 0x4C494E4B;    // "LINK"
// Where the colour masks are: after a 40-byte header, or in a larger one.
constexpr qsizetype kMasksAt = kFileHeaderBytes + kInfoHeader;

std::uint32_t u16(QByteArrayView bytes, qsizetype at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8;
}

std::uint32_t u32(QByteArrayView bytes, qsizetype at) {
    return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

bool isPaletteBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8;
}

// One run of set bits.
bool isContiguous(std::uint32_t mask) {
    if (mask == 0) {
        return false;
    }
    const std::uint64_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

// The red, green and blue masks (and the alpha mask when `withAlpha`) at
// `at`: each one run of bits inside a pixel of `bitCount` bits, none sharing
// a bit with another; the alpha mask may be empty.
bool validMasks(QByteArrayView start, qsizetype at, bool withAlpha, int bitCount) {
    const std::uint64_t pixel = (std::uint64_t{1} << bitCount) - 1;
    std::uint64_t used = 0;
    for (int i = 0; i < (withAlpha ? 4 : 3); ++i) {
        const std::uint32_t mask = u32(start, at + 4 * i);
        if (i == 3 && mask == 0) {
            break;
        }
        if (!isContiguous(mask) || (mask & ~pixel) != 0 || (mask & used) != 0) {
            return false;
        }
        used |= mask;
    }
    return true;
}

std::optional<BmpLayout> coreLayout(QByteArrayView start) {
    constexpr qsizetype at = kFileHeaderBytes;
    BmpLayout layout;
    layout.width = u16(start, at + 4);
    layout.height = u16(start, at + 6);
    layout.bitCount = int(u16(start, at + 10));
    // Sides of 2^15 and more are left alone: readers may take them for
    // negative numbers.
    if (layout.width == 0 || layout.width >= 0x8000 || layout.height == 0 ||
        layout.height >= 0x8000 || u16(start, at + 8) != 1 ||
        !(isPaletteBitCount(layout.bitCount) || layout.bitCount == 24)) {
        return std::nullopt;
    }
    layout.tableAt = at + kCoreHeader;
    layout.tableEntries = layout.bitCount <= 8 ? 1 << layout.bitCount : 0;
    layout.entryBytes = 3;
    return layout;
}

// The number of colour table entries of an info header's picture; nullopt
// when it states a number the picture cannot use.
std::optional<int> infoColours(std::uint32_t coloursUsed, int bitCount) {
    if (!isPaletteBitCount(bitCount)) {
        return coloursUsed == 0 ? std::optional<int>(0) : std::nullopt;
    }
    const std::uint32_t all = 1u << bitCount;
    if (coloursUsed > all) {
        return std::nullopt;
    }
    return int(coloursUsed == 0 ? all : coloursUsed);
}

bool isInfoBitCount(int bitCount) {
    return isPaletteBitCount(bitCount) || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// The bytes of masks between an info header and the colour table: the three
// masks after a 40-byte header of a masked picture; none otherwise (a larger
// header holds four). nullopt when the masks are unfit or cut off.
std::optional<qsizetype> masksAfter(QByteArrayView start, std::uint32_t headerBytes, int bitCount) {
    if (u32(start, kFileHeaderBytes + 16) != kBitFields) {
        return 0;
    }
    const bool small = headerBytes == kInfoHeader;
    const qsizetype bytes = small ? 12 : 0;
    if (start.size() < kFileHeaderBytes + headerBytes + bytes ||
        !validMasks(start, kMasksAt, !small, bitCount)) {
        return std::nullopt;
    }
    return bytes;
}

// Red, green and blue of an uncompressed picture of 16 bits (five each) or
// 32 bits (eight each), or those the header gives.
std::array<std::uint32_t, 3> masksOf(QByteArrayView start, int bitCount) {
    if (u32(start, kFileHeaderBytes + 16) == kBitFields) {
        return {u32(start, kMasksAt), u32(start, kMasksAt + 4), u32(start, kMasksAt + 8)};
    }
    if (bitCount == 16) {
        return {0x7C00, 0x03E0, 0x001F};
    }
    return {0xFF0000, 0xFF00, 0xFF};
}

// Whether a 108- or 124-byte header's colour space names a profile.
bool namesProfile(QByteArrayView start, std::uint32_t headerBytes) {
    if (headerBytes == kInfoHeader) {
        return false;
    }
    const std::uint32_t space = u32(start, kFileHeaderBytes + 56);
    return space == kEmbeddedProfile || space == kLinkedProfile;
}

std::optional<BmpLayout> infoLayout(QByteArrayView start, std::uint32_t headerBytes) {
    constexpr qsizetype at = kFileHeaderBytes;
    const auto width = std::int32_t(u32(start, at + 4));
    const auto height = std::int32_t(u32(start, at + 8));
    const int bitCount = int(u16(start, at + 14));
    const std::uint32_t compression = u32(start, at + 16);
    const bool masks = bitCount == 16 || bitCount == 32;
    if (width <= 0 || height == 0 || height == INT32_MIN || u16(start, at + 12) != 1 ||
        !isInfoBitCount(bitCount) ||
        !(compression == kNoCompression || (compression == kBitFields && masks)) ||
        namesProfile(start, headerBytes)) {
        return std::nullopt;
    }
    const std::optional<qsizetype> maskBytes = masksAfter(start, headerBytes, bitCount);
    const std::optional<int> colours = infoColours(u32(start, at + 32), bitCount);
    if (!maskBytes || !colours) {
        return std::nullopt;
    }
    BmpLayout layout;
    layout.width = width;
    layout.height = std::abs(std::int64_t{height});
    layout.topDown = height < 0;
    layout.bitCount = bitCount;
    layout.tableAt = at + headerBytes + *maskBytes;
    layout.tableEntries = *colours;
    if (masks) {
        layout.masks = masksOf(start, bitCount);
    }
    return layout;
}

std::optional<BmpLayout> headersOf(QByteArrayView start) {
    if (start.size() < kFileHeaderBytes + 4 || start[0] != 'B' || start[1] != 'M') {
        return std::nullopt;
    }
    const std::uint32_t headerBytes = u32(start, kFileHeaderBytes);
    if (start.size() < kFileHeaderBytes + qsizetype(headerBytes)) {
        return std::nullopt;
    }
    if (headerBytes == kCoreHeader) {
        return coreLayout(start);
    }
    if (headerBytes == kInfoHeader || headerBytes == kV4Header || headerBytes == kV5Header) {
        return infoLayout(start, headerBytes);
    }
    return std::nullopt;
}

}  // namespace

std::int64_t BmpLayout::rowBytes() const {
    return (width * bitCount + 31) / 32 * 4;
}

std::optional<BmpLayout> BmpLayout::read(QByteArrayView start) {
    std::optional<BmpLayout> layout = headersOf(start);
    if (layout) {
        layout->tableEnd =
            layout->tableAt + std::int64_t{layout->tableEntries} * layout->entryBytes;
        layout->statedSize = u32(start, 2);
        layout->pixelsAt = u32(start, 10);
    }
    return layout;
}

}  // namespace platform
