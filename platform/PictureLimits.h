#pragma once

#include "platform/CheckedSize.h"

#include <QString>

#include <cstdint>

namespace platform {

// What a picture file may claim before it is decoded. A damaged or forged
// header can claim billions of pixels in a few bytes; decoding it would take
// long and give a meaningless (black) thumbnail.
class PictureLimits {
public:
    // More pixels than any photo has (the largest camera sensors have a few
    // hundred million).
    static constexpr std::int64_t kMaxPixels = 500'000'000;
    // For PNG and JPEG, more pixels a byte than the format can pack: deflate
    // expands a byte to at most 1032 bytes, so a PNG of 1-bit pixels holds at
    // most 8256 pixels a byte (and one of b-bit pixels 8256 / b), and a
    // Huffman-coded JPEG spends at least one bit on each 8 x 8 block (512
    // pixels a byte). The bound keeps a wide margin above both, so only a
    // header that lies is refused. No such bound holds for WebP, HEIF or GIF:
    // they code a picture of one colour in almost no bits (a lossless WebP of
    // 16383 x 16383 in 40 bytes), so their cost is bounded by the memory
    // budget and by decoding at a reduced size.
    static constexpr std::int64_t kMaxPixelsPerByte = 65536;

    // The bound of pixels a byte for a PNG whose pixels are stored in
    // `bitsPerPixel` bits (bit depth x samples, as its header states).
    static std::int64_t pngPixelsPerByte(int bitsPerPixel);

    // Why a picture of width x height pixels in a file of `fileBytes` bytes
    // is not decoded; empty when it may be. `maxPixelsPerByte`: the bound of
    // the file's type, 0 for a type without one.
    static QString refusal(std::int64_t width, std::int64_t height, std::int64_t fileBytes,
                           std::int64_t maxPixelsPerByte);
    // The same for a type whose pixels take a known least number of bytes:
    // a file that is shorter than `leastFileBytes` (its header and the least
    // its pixels take; uncountable for a claim past counting) cannot hold
    // them.
    static QString refusal(std::int64_t width, std::int64_t height, std::int64_t fileBytes,
                           CheckedSize leastFileBytes);
};

}  // namespace platform
