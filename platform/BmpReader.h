#pragma once

#include "platform/BmpLayout.h"
#include "platform/PictureRows.h"
#include "platform/RegularFile.h"

#include <optional>

namespace platform {

// Reads the plain BMP files (BmpLayout) for the picture decoder, a piece of
// a row at a time, whatever their sides: a panorama strip of 20000 x 2
// pixels, a fax scan of 10000 x 10000 pixels of 1 bit. What it holds does not
// grow with the picture (a FileWindow and BlockRows), and a 1-bit picture
// costs its bits in the file, nothing more.
class BmpReader {
public:
    // The layout of `file` when it is a plain BMP.
    static std::optional<BmpLayout> layoutOf(RegularFile& file);

    // Decodes the picture into `out`; false when the file lacks rows or its
    // headers do not agree with it, when it claims more pixels than a photo
    // has (`out` is told why), or when `out` says to stop.
    static bool read(RegularFile& file, const BmpLayout& layout, const PictureRows& out);
};

}  // namespace platform
