#pragma once

#include "detection/AreaAverage.h"

#include <functional>

namespace zul {

// Where a picture reader puts what it decodes: first the edges of the decoded
// pixels in picture pixels (see AreaAverage), then every decoded row once,
// `bands` bytes a pixel (red, green, blue first, or one grey byte).
struct PictureRows {
    std::function<void(const AreaAverage::Edges& xEdges, const AreaAverage::Edges& yEdges)> begin;
    std::function<void(int y, const unsigned char* row, int bands)> row;
};

}  // namespace zul
