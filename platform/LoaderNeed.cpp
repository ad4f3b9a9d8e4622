#include "platform/LoaderNeed.h"

#include "platform/GifCanvas.h"
#include "platform/TiffBlocks.h"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The bytes of a WebP file that WebPGetFeatures reads at most: the chunks
// before the picture's own (an alpha chunk can be long).
constexpr std::int64_t kWebpHeaderBytes = 1 << 20;

std::string loaderOf(VipsImage* header) {
    const char* loader = nullptr;
    return vips_image_get_string(header, VIPS_META_LOADER, &loader) == 0 ? loader : "";
}

// The features of a WebP file; lossless (the most it can need) when the
// header cannot be read.
WebPBitstreamFeatures webpFeatures(RegularFile& file) {
    WebPBitstreamFeatures features{};
    std::vector<char> bytes(static_cast<std::size_t>(std::min(file.size(), kWebpHeaderBytes)));
    const std::int64_t read = file.readAt(0, bytes.data(), bytes.size());
    if (read <= 0 || WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<std::size_t>(read), &features) != VP8_STATUS_OK) {
        features.format = 2;
        features.has_alpha = 1;
    }
    return features;
}

void webpNeed(LoaderNeed& need, std::int64_t pixels, RegularFile& file) {
    const std::int64_t shortSide = std::min(need.width, need.height);
    need.scale = std::min(1.0, static_cast<double>(LoaderNeed::kMinWebpSide) /
                                   static_cast<double>(std::max<std::int64_t>(shortSide, 1)));
    const auto scaledSide = [&](std::int64_t side) {
        return static_cast<std::int64_t>(std::ceil(static_cast<double>(side) * need.scale));
    };
    need.bytes += scaledSide(need.width) * scaledSide(need.height) * 4 * 2 + file.size();
    const WebPBitstreamFeatures features = webpFeatures(file);
    if (features.format != 1 || features.has_animation != 0) {
        need.bytes += pixels * 4;
    } else if (features.has_alpha != 0) {
        need.bytes += pixels;
    }
}

}  // namespace

LoaderNeed LoaderNeed::of(VipsImage* header, RegularFile& file, const QByteArray& path,
                          int stripRows) {
    LoaderNeed need;
    need.width = header->Xsize;
    need.height = header->Ysize;
    const std::string loader = loaderOf(header);
    if (loader == "gifload") {
        if (const auto canvas = GifCanvas::read(file)) {
            need.width = std::max(need.width, canvas->width);
            need.height = std::max(need.height, canvas->height);
        }
    }
    // Both sides fit in 32 bits (libvips' and GIF's own), so nothing overflows.
    const std::int64_t pixels = need.width * need.height;
    const std::int64_t sampleBytes = static_cast<std::int64_t>(vips_format_sizeof(header->BandFmt));
    const std::int64_t pixelBytes = header->Bands * sampleBytes;
    need.bytes =
        header->Xsize * std::int64_t{stripRows} * std::max<std::int64_t>(pixelBytes, 4) * 4;
    if (loader == "gifload") {
        need.bytes += pixels * 4 + file.size();
    } else if (loader == "webpload") {
        webpNeed(need, pixels, file);
    } else if (loader == "heifload") {
        need.bytes += pixels * (header->Bands + 6) * sampleBytes + file.size();
    } else if (loader == "magickload") {
        need.bytes += pixels * (8 + pixelBytes) + file.size();
    } else if (loader == "pngload") {
        int interlaced = 0;
        if (vips_image_get_typeof(header, "interlaced") != 0 &&
            vips_image_get_int(header, "interlaced", &interlaced) == 0 && interlaced != 0) {
            need.bytes += pixels * pixelBytes;
        }
    } else if (loader == "tiffload") {
        const auto blocks = TiffBlocks::read(path);
        need.bytes += blocks ? blocks->blockBytes * 2 : pixels * pixelBytes;
    } else if (loader == "jpegload") {
        need.bytes += pixels * pixelBytes * 2;
    } else {
        need.bytes += pixels * pixelBytes + file.size();
    }
    return need;
}

}  // namespace platform
