#pragma once

#include "platform/CheckedSize.h"
#include "platform/RegularFile.h"

#include <cstdint>
#include <optional>

namespace platform {

// The header of a file of the PPM family, read before any pixel is decoded:
// P1 to P6 (bitmap, grey map and pixel map, as text or binary), the float
// maps PF and Pf, and PAM (P7). It tells how many bytes the file must hold
// for the pixels its header claims: one byte a sample at least for the text
// forms, every byte of the pixels for the binary ones. A header of a few
// bytes can claim millions of pixels, and libvips' reader of the text forms
// reads again for every sample the file lacks.
class PnmHeader {
public:
    // The second character of the magic number: '1' to '7', 'F' or 'f'.
    char form = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The largest sample value (1 for the bitmaps and the float maps).
    std::int64_t maxValue = 1;
    // Where the pixels start.
    std::int64_t dataAt = 0;
    // The header's own bytes and the least its pixels take.
    CheckedSize leastFileBytes;

    // Whether the samples are written out in decimal (P1, P2, P3).
    bool isText() const { return form >= '1' && form <= '3'; }
    // The samples of a pixel in a text form.
    int textSamples() const { return form == '3' ? 3 : 1; }

    // Whether `file` starts with the magic number of a text form (then white
    // space), whatever follows.
    static bool startsTextForm(RegularFile& file);

    // The header of `file` when it starts one (nullopt otherwise, or when the
    // header cannot be read, however long its comments run); a number too
    // large for 63 bits reads as the largest one.
    static std::optional<PnmHeader> read(RegularFile& file);
};

}  // namespace platform
