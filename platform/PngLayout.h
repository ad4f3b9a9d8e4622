#pragma once

#include "platform/RegularFile.h"

#include <cstdint>

namespace platform {

// What a PNG's chunks tell before it is decoded: the bits a pixel is stored
// in, and the bytes of image data (its IDAT chunks) in the file. A claim of
// pixels is weighed against the image data, not the whole file: metadata
// beside it (a flood of XMP keywords, a large profile) holds no pixels.
class PngLayout {
public:
    // Bit depth x the samples of the colour type; 1, the loosest bound, when
    // the header cannot be read.
    int bitsPerPixel = 1;
    // The bytes of the IDAT chunks that lie in the file, up to the first
    // chunk that does not (or the end chunk).
    std::int64_t imageDataBytes = 0;

    static PngLayout read(RegularFile& file);
};

}  // namespace platform
