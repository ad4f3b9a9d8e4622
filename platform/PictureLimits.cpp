#include "platform/PictureLimits.h"

#include <algorithm>

namespace platform {

std::int64_t PictureLimits::pngPixelsPerByte(int bitsPerPixel) {
    return kMaxPixelsPerByte / std::max(bitsPerPixel, 1);
}

QString PictureLimits::refusal(std::int64_t width, std::int64_t height, std::int64_t fileBytes,
                               std::int64_t maxPixelsPerByte) {
    const auto claim = [&] { return QStringLiteral("%1 x %2 pixels").arg(width).arg(height); };
    if (width <= 0 || height <= 0) {
        return QStringLiteral("the picture claims %1").arg(claim());
    }
    // Both sides are below 2^31, so the product cannot overflow.
    const std::int64_t pixels = width * height;
    if (pixels > kMaxPixels) {
        return QStringLiteral("the picture claims %1, more than a photo has").arg(claim());
    }
    if (maxPixelsPerByte > 0 && pixels > fileBytes * maxPixelsPerByte) {
        return QStringLiteral("the picture claims %1 in a file of %2 bytes")
            .arg(claim())
            .arg(fileBytes);
    }
    return {};
}

}  // namespace platform
