#pragma once

#include "platform/PictureRows.h"

#include <QString>

namespace platform {

// Reads a JPEG file with scaling in the transform domain (1/2, 1/4 or 1/8 of
// each side, the largest that keeps both sides at least `minSide` pixels),
// keeping the partial blocks at the right and bottom edges, row by row.
// Grey, red-green-blue, CMYK and YCCK pictures are read.
//
// A picture of more than kMaxScans scans is refused as it is read: each scan
// is a pass over the picture's blocks, and encoders write a handful (ten for
// a common progressive picture), while a file built to be slow writes
// thousands, each a few bytes.
class ScaledJpegReader {
public:
    static constexpr int kMaxScans = 100;

    // False when the file cannot be decoded as a JPEG, when `out` does not
    // admit it, when it has more than kMaxScans scans (`out` is told why) or
    // when `out` said stop.
    static bool read(const QString& path, int minSide, const PictureRows& out);

    // The scale divisor (1, 2, 4 or 8) for a picture of width x height.
    static int scaleFor(std::int64_t width, std::int64_t height, int minSide);
};

}  // namespace platform
