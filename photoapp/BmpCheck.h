#pragma once

// Tells from a BMP file's headers and its size alone that the file decodes,
// for the plain variants whose every string of pixel bytes is a picture, so
// that such a file need not be decoded to be known as one.
//
// The check knows the file header ("BM", a stated file size no larger than
// the file's, the offset of the pixel rows) followed by the 12-byte OS/2
// core header or the 40-, 108- or 124-byte info header, with one plane; 1,
// 4, 8 or 24 bits a pixel (core) or 1, 4, 8, 16, 24 or 32 (info); no
// compression, or colour masks (16 and 32 bits) that are each one run of
// bits, apart from each other, within the pixel. A picture of 8 bits a
// pixel or fewer has a colour table of at most 2^bits entries (all of them
// in a core header); one of more bits has none.
// The headers, the masks and the colour table must lie before the pixel
// rows, and the rows (each padded to 4 bytes) must end the file exactly:
// the decoder may take anything after them for a further picture. For such
// a file "the headers agree and every row is there" is exactly "it
// decodes", whatever the pixel bytes are, because every index into a
// colour table and every masked value is a colour.
//
// Anything else, compressed pixels, other headers, an embedded colour
// profile, a size beyond the caller's limit or a file that is too short or
// too long, gets no answer: only the decoder can tell then. The check reads
// at most kHeaderBytes and allocates nothing, whatever the headers claim.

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

    // The most bytes of a file's start the check looks at: the file header,
    // the largest info header (the colour masks that may follow a 40-byte
    // one fit in it too).
    static constexpr int kHeaderBytes = 14 + 124;

    // The picture's size when `start` (the file's first kHeaderBytes bytes,
    // or all of a shorter file) begins a BMP the check knows, of at most
    // `maxPixels` pixels, whose pixel rows end the file of `fileSize` bytes;
    // nullopt otherwise.
    static std::optional<Size> wholePicture(QByteArrayView start, std::int64_t fileSize,
                                            std::int64_t maxPixels);
};

}  // namespace photoapp
