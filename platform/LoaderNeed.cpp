/*
 * Estimates, from a libvips header alone, the memory a loader will hold while the picture is read
 * in strips, and for WebP the reduced scale it is decoded at. of() starts from the header's size
 * and widens a GIF to its canvas. It then adds the colour-conversion strips and a term chosen by
 * the loader nickname from loaderOf(). webpNeed() also sets need.scale and reads the file's header
 * through webpFeatures(). Every sum goes through CheckedSize, so an overflow ends as bytes == -1
 * rather than a wrapped number.
 */
#include "platform/LoaderNeed.h"

#include "platform/CheckedSize.h"
#include "platform/GifCanvas.h"
#include "platform/TiffBlocks.h"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The bytes of a WebP file that WebPGetFeatures reads at most: the chunks
// before the picture's own (an alpha chunk can be long).
constexpr std::int64_t kWebpHeaderBytes = 1 << 20;

// The features of a WebP file; lossless (the most it can need) when the
// header cannot be read.
WebPBitstreamFeatures webpFeatures(RegularFile& file) {
    WebPBitstreamFeatures features{};
    // Reads at most kWebpHeaderBytes; a shorter file is read whole.
    std::vector<char> bytes(static_cast<std::size_t>(std::min(file.size(), kWebpHeaderBytes)));
    const std::int64_t read = file.readAt(0, bytes.data(), bytes.size());
    if (read <= 0 || WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<std::size_t>(read), &features) != VP8_STATUS_OK) {
        // In libwebp, format 2 is lossless and 1 is lossy; assuming lossless with alpha makes
        // webpNeed charge its larger whole-picture term.
        features.format = 2;
        features.has_alpha = 1;
    }
    return features;
}

CheckedSize webpNeed(LoaderNeed& need, CheckedSize pixels, RegularFile& file) {
    const std::int64_t shortSide = std::min(need.width, need.height);
    // The short side is brought down to kMinWebpSide and never enlarged: 1024 x 512 gives scale
    // 0.5, so 512 x 256 decoded, 512*256*4*2 = 1,048,576 bytes plus the file.
    need.scale = std::min(1.0, static_cast<double>(LoaderNeed::kMinWebpSide) /
                                   static_cast<double>(std::max<std::int64_t>(shortSide, 1)));
    const auto scaledSide = [&](std::int64_t side) {
        return CheckedSize(
            static_cast<std::int64_t>(std::ceil(static_cast<double>(side) * need.scale)));
    };
    CheckedSize bytes = scaledSide(need.width) * scaledSide(need.height) * 4 * 2 + file.size();
    const WebPBitstreamFeatures features = webpFeatures(file);
    // Anything but a lossy still picture is first decoded whole at full size.
    if (features.format != 1 || features.has_animation != 0) {
        bytes += pixels * 4;
    } else if (features.has_alpha != 0) {
        bytes += pixels;
    }
    return bytes;
}

}  // namespace

std::string LoaderNeed::loaderOf(VipsImage* header) {
    const char* loader = nullptr;
    if (vips_image_get_string(header, VIPS_META_LOADER, &loader) != 0) {
        return {};
    }
    std::string name = loader;
    constexpr std::string_view kSource = "_source";
    // The size test keeps a name that is only "_source" whole; "jpegload_source" becomes
    // "jpegload".
    if (name.size() > kSource.size() && name.ends_with(kSource)) {
        name.resize(name.size() - kSource.size());
    }
    return name;
}

LoaderNeed LoaderNeed::of(VipsImage* header, RegularFile& file, const QByteArray& path,
                          int stripRows) {
    LoaderNeed need;
    need.width = header->Xsize;
    need.height = header->Ysize;
    const std::string loader = loaderOf(header);
    if (loader == "gifload") {
        // When the canvas cannot be read, the screen size from the header stands.
        if (const auto canvas = GifCanvas::read(file)) {
            need.width = std::max(need.width, canvas->width);
            need.height = std::max(need.height, canvas->height);
        }
    }
    const CheckedSize pixels = CheckedSize(need.width) * need.height;
    // A pixel's bytes fit easily: fewer than 2^31 bands of at most 16 bytes.
    const std::int64_t sampleBytes = vips_format_sizeof(header->BandFmt);
    const std::int64_t pixelBytes = header->Bands * sampleBytes;
    const CheckedSize fileBytes = file.size();
    CheckedSize bytes =
        CheckedSize(header->Xsize) * stripRows * std::max<std::int64_t>(pixelBytes, 4) * 4;
    if (loader == "gifload") {
        bytes += pixels * 4 + fileBytes;
    } else if (loader == "webpload") {
        bytes += webpNeed(need, pixels, file);
    } else if (loader == "heifload") {
        bytes += pixels * (header->Bands + std::int64_t{6}) * sampleBytes + fileBytes;
    } else if (loader == "magickload") {
        bytes += pixels * (pixelBytes + 8) + fileBytes;
    } else if (loader == "pngload") {
        int interlaced = 0;
        // Only an interlaced PNG is held whole; a missing or unreadable field counts as not
        // interlaced.
        if (vips_image_get_typeof(header, "interlaced") != 0 &&
            vips_image_get_int(header, "interlaced", &interlaced) == 0 && interlaced != 0) {
            bytes += pixels * pixelBytes;
        }
    } else if (loader == "tiffload") {
        const auto blocks = TiffBlocks::read(path);
        // Without a readable block layout, the whole picture at its pixel size is charged instead.
        bytes += blocks ? CheckedSize(blocks->blockBytes) * 2 : pixels * pixelBytes;
    } else if (loader == "jpegload") {
        bytes += pixels * pixelBytes * 2;
    } else {
        bytes += pixels * pixelBytes + fileBytes;
    }
    need.bytes = bytes.value();
    return need;
}

}  // namespace platform
