/*
 * Decides from a header's claimed width and height and the file's size whether a picture may be
 * decoded, returning the reason as text or an empty string. The first refusal checks the sides,
 * then the pixel count against kMaxPixels, then against the file's bytes times a bound of pixels a
 * byte. The second reuses it without that bound, then weighs the file against the least bytes its
 * pixels need.
 */
#include "platform/PictureLimits.h"

#include <algorithm>

namespace platform {

std::int64_t PictureLimits::pngPixelsPerByte(int bitsPerPixel) {
    // The max keeps a zero or negative depth from dividing by zero; 24 bits gives 65536 / 24 =
    // 2730.
    return kMaxPixelsPerByte / std::max(bitsPerPixel, 1);
}

namespace {

QString claim(std::int64_t width, std::int64_t height) {
    return QStringLiteral("%1 x %2 pixels").arg(width).arg(height);
}

QString tooLargeForTheFile(std::int64_t width, std::int64_t height, std::int64_t fileBytes) {
    return QStringLiteral("the picture claims %1 in a file of %2 bytes")
        .arg(claim(width, height))
        .arg(fileBytes);
}

}  // namespace

QString PictureLimits::refusal(std::int64_t width, std::int64_t height, std::int64_t fileBytes,
                               std::int64_t maxPixelsPerByte) {
    if (width <= 0 || height <= 0) {
        return QStringLiteral("the picture claims %1").arg(claim(width, height));
    }
    const CheckedSize pixels = CheckedSize(width) * height;
    if (!pixels.countable() || pixels.value() > kMaxPixels) {
        return QStringLiteral("the picture claims %1, more than a photo has")
            .arg(claim(width, height));
    }
    // Room past counting is room for any picture.
    const CheckedSize room = CheckedSize(fileBytes) * maxPixelsPerByte;
    // A bound of 0 skips this test. With 1000 bytes and a bound of 512, 1000 x 1000 pixels is past
    // 512000 and is refused.
    if (maxPixelsPerByte > 0 && room.countable() && pixels.value() > room.value()) {
        return tooLargeForTheFile(width, height, fileBytes);
    }
    return {};
}

QString PictureLimits::refusal(std::int64_t width, std::int64_t height, std::int64_t fileBytes,
                               CheckedSize leastFileBytes) {
    // Passing 0 leaves only the side and kMaxPixels tests.
    const QString byPixels = refusal(width, height, fileBytes, 0);
    if (!byPixels.isEmpty()) {
        return byPixels;
    }
    if (!leastFileBytes.countable() || leastFileBytes.value() > fileBytes) {
        return tooLargeForTheFile(width, height, fileBytes);
    }
    return {};
}

}  // namespace platform
