#pragma once

#include "platform/AreaAverage.h"

#include <QString>

#include <functional>

namespace platform {

// Where a picture reader puts what it decodes: first the edges of the decoded
// pixels in picture pixels (see AreaAverage), then every decoded row once,
// `bands` bytes a pixel (red, green, blue first, or one grey byte).
// A reader asks `stop` as it goes (true: give up, the read fails) and tells
// `note` why it refuses a picture without decoding it.
struct PictureRows {
    std::function<void(const AreaAverage::Edges& xEdges, const AreaAverage::Edges& yEdges)> begin;
    std::function<void(int y, const unsigned char* row, int bands)> row;
    std::function<bool()> stop = [] { return false; };
    std::function<void(const QString& text)> note = [](const QString&) {};
};

}  // namespace platform
