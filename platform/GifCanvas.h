#pragma once

#include "platform/RegularFile.h"

#include <cstdint>
#include <optional>

namespace platform {

// The size a GIF decoder allocates for a file: its logical screen grown to
// hold every frame that the file's image descriptors claim, read from the
// blocks of the file without decoding any. A file whose screen says 320 x 240
// can hold a frame that claims 65535 x 65535; the decoder draws the frame
// into a canvas of that size.
class GifCanvas {
public:
    std::int64_t width = 0;
    std::int64_t height = 0;
    int frames = 0;

    // The canvas of the GIF in `file`; none when the file does not start as a
    // GIF. A file that ends early or holds bytes that are no block has the
    // canvas of the frames before.
    static std::optional<GifCanvas> read(RegularFile& file);
};

}  // namespace platform
