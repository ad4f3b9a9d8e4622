#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace platform {

// How the first picture of a TIFF file is cut into blocks (strips, or tiles),
// as libtiff reads its directory: a reader holds one strip, or one row of
// tiles, decoded at a time. A file can claim a single strip of the whole
// picture, which a reader then holds whole.
class TiffBlocks {
public:
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Rows of one strip or of one row of tiles, and its decoded bytes (-1
    // when they do not fit in 63 bits: such a block cannot be held).
    std::int64_t blockRows = 0;
    std::int64_t blockBytes = 0;

    // None when the file cannot be read as a TIFF. libtiff's messages on the
    // file are dropped.
    static std::optional<TiffBlocks> read(const QByteArray& path);
};

}  // namespace platform
