#include "photoapp/BmpCheck.h"

namespace photoapp {

std::optional<BmpCheck::Size> BmpCheck::wholePicture(QByteArrayView start, std::int64_t fileSize,
                                                     std::int64_t maxPixels) {
    const std::optional<platform::BmpLayout> layout = platform::BmpLayout::read(start);
    // Both sides are below 2^31, so the products cannot overflow; the pixel
    // count is bounded before the rows' bytes are counted.
    if (!layout || layout->width * layout->height > maxPixels) {
        return std::nullopt;
    }
    if (layout->statedSize > fileSize || layout->pixelsAt < layout->tableEnd ||
        layout->pixelsAt + layout->rowBytes() * layout->height != fileSize) {
        return std::nullopt;
    }
    return Size{layout->width, layout->height};
}

}  // namespace photoapp
