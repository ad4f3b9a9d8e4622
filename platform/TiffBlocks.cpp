/*
 * Opens a TIFF with libtiff and reads the size and layout tags of its first directory. From these
 * it works out how large one decoded strip, or one row of tiles, would be, without decoding any
 * picture data. Errors and warnings go to a handler that drops them, and the file is closed when
 * read() returns.
 */
#include "platform/TiffBlocks.h"

#include "platform/CheckedSize.h"

#include <algorithm>
#include <memory>

#include <tiffio.h>

namespace platform {
namespace {

int dropMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;  // handled: libtiff's global handlers are not called
}

// A size libtiff worked out in 64 bits without sign: uncountable past 2^63,
// and at 0, libtiff's answer when its own product overflows.
CheckedSize counted(std::uint64_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(INT64_MAX)) {
        return CheckedSize(-1);
    }
    return CheckedSize(static_cast<std::int64_t>(bytes));
}

}  // namespace

std::optional<TiffBlocks> TiffBlocks::read(const QByteArray& path) {
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(
        TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (options == nullptr) {
        return std::nullopt;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), dropMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), dropMessage, nullptr);
    // "m": no memory mapping of the file.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
        TIFFOpenExt(path.constData(), "rm", options.get()), TIFFClose);
    if (tiff == nullptr) {
        return std::nullopt;
    }
    std::uint32_t width = 0, height = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    // Width and height are required; a file that lacks either is refused.
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
        return std::nullopt;
    }
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Separate planes are read one block of each at a time.
    const std::int64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    TiffBlocks blocks;
    blocks.width = width;
    blocks.height = height;
    if (TIFFIsTiled(tiff.get()) != 0) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth == 0 || tileHeight == 0) {
            return std::nullopt;
        }
        // Tiles across, rounded up: a 1000-pixel-wide picture with 256-pixel tiles has 4, the last
        // one reaching past the picture's edge.
        const std::int64_t across = (std::int64_t{width} + tileWidth - 1) / tileWidth;
        blocks.blockRows = tileHeight;
        blocks.blockBytes =
            (CheckedSize(across) * planes * counted(TIFFTileSize64(tiff.get()))).value();
    } else {
        std::uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // A strip may claim more rows than the picture has, and the default is the whole height;
        // capping keeps blockRows within the picture.
        blocks.blockRows = std::min<std::int64_t>(rowsPerStrip, height);
        blocks.blockBytes = (CheckedSize(planes) * counted(TIFFStripSize64(tiff.get()))).value();
    }
    return blocks;
}

}  // namespace platform
