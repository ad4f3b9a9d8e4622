#pragma once

#include "platform/RegularFile.h"

#include <QByteArray>

#include <vips/vips.h>

#include <cstdint>
#include <string>

namespace platform {

// What a libvips loader holds while PictureDecoder reads a picture strip by
// strip, told before any pixel is decoded: the size the decoder will really
// allocate for (a GIF's canvas grown by its frames, not only its screen), the
// bytes it will hold, and the scale at which the picture is decoded (WebP is
// decoded at a reduced size).
//
// Per loader, for a picture of P pixels of S bytes (bands x sample bytes):
// - GIF: the canvas at 4 bytes a pixel, and the file, which is read whole;
// - WebP: the decoded picture at its reduced size, twice at 4 bytes a pixel,
//   and the file; a lossless (or animated) picture is first decoded whole at
//   4 bytes a pixel whatever the scale, a lossy one with alpha keeps its alpha
//   plane whole (1 byte a pixel);
// - HEIF/AVIF: P x (bands + 6) x sample bytes (the decoded planes and the
//   interleaved picture; measured 9 bytes a pixel for 8-bit colour) and the
//   file;
// - BMP (ImageMagick): P x (8 + S) (its 16-bit pixel cache and the copy handed
//   on) and the file;
// - PNG: nothing beyond the strips, unless interlaced: P x S;
// - TIFF: two of the largest block (strip or row of tiles) that the file's
//   directory claims;
// - JPEG through libvips (when the scaled reader failed): P x S x 2, the
//   coefficients of a picture of several scans;
// - every other type: P x S and the file, the picture held whole.
// Every type adds the strips of the colour conversion.
class LoaderNeed {
public:
    std::int64_t width = 0;
    std::int64_t height = 0;
    // -1 when it does not fit in 63 bits (see CheckedSize).
    std::int64_t bytes = 0;
    double scale = 1.0;

    // The smallest side a WebP picture is decoded at (or its own side when
    // smaller).
    static constexpr int kMinWebpSide = 256;

    // The nickname of the loader that opened `header`, the same whether it
    // read a file or a source: "jpegload", "pngload", ...
    static std::string loaderOf(VipsImage* header);

    // `header`: the picture as the loader opened it, not decoded yet.
    static LoaderNeed of(VipsImage* header, RegularFile& file, const QByteArray& path,
                         int stripRows);
};

}  // namespace platform
