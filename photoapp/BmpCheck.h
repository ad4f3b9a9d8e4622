#pragma once

// Tells from a BMP file's headers and its size alone that the file decodes,
// for the plain variants that the picture decoder reads itself
// (platform::BmpLayout, whose every string of pixel bytes is a picture), so
// that such a file need not be decoded to be known as one.
//
// For such a file "the headers agree and every row is there" is exactly "it
// decodes", whatever the pixel bytes are. The headers, the masks and the
// colour table must lie before the pixel rows, the stated file size must be
// no larger than the file's, and the rows (each padded to 4 bytes) must end
// the file exactly. Anything else, a size beyond the caller's limit or a
// file that is too short or too long, gets no answer: only the decoder can
// tell then. The check reads at most kHeaderBytes and allocates nothing,
// whatever the headers claim.

#include "platform/BmpLayout.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace photoapp {

class BmpCheck {
public:
    struct Size {
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    // The most bytes of a file's start the check looks at.
    static constexpr int kHeaderBytes = platform::BmpLayout::kHeaderBytes;

    // The picture's size when `start` (the file's first kHeaderBytes bytes,
    // or all of a shorter file) begins a BMP the check knows, of at most
    // `maxPixels` pixels, whose pixel rows end the file of `fileSize` bytes;
    // nullopt otherwise.
    static std::optional<Size> wholePicture(QByteArrayView start, std::int64_t fileSize,
                                            std::int64_t maxPixels);
};

}  // namespace photoapp
