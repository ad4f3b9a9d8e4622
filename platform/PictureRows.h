#pragma once

#include "platform/AreaAverage.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// Where a picture reader puts what it decodes: first the edges of the decoded
// pixels in picture pixels (see AreaAverage), then every decoded row once,
// `bands` bytes a pixel (red, green, blue first, or one grey byte).
// A reader asks `stop` as it goes (true: give up, the read fails) and tells
// `note` why it refuses a picture without decoding it. Before it decodes, a
// reader calls `admit` with its Claim; false: the decode must not start
// (refused for its size, `note` was told why, or stopped).
struct PictureRows {
    // What a reader states before it decodes: the size the picture's header
    // claims, the size the reader decodes it at (reduced, or the same), and
    // the bytes it will hold while it decodes it (-1 when they cannot be
    // counted, see CheckedSize).
    struct Claim {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t decodedWidth = 0;
        std::int64_t decodedHeight = 0;
        std::int64_t bytes = 0;
    };

    std::function<void(const AreaAverage::Edges& xEdges, const AreaAverage::Edges& yEdges)> begin;
    std::function<void(int y, const unsigned char* row, int bands)> row;
    std::function<bool()> stop = [] { return false; };
    std::function<void(const QString& text)> note = [](const QString&) {};
    std::function<bool(const Claim& claim)> admit = [](const Claim&) { return true; };
};

}  // namespace platform
