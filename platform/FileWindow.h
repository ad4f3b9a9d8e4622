#pragma once

#include "platform/RegularFile.h"

#include <cstdint>
#include <vector>

namespace platform {

// A window onto a file that a reader walks front to back: the bytes asked
// for, read ahead in reads of kBytes, so that small pieces cost no read each
// and large pictures hold no more than the window.
class FileWindow {
public:
    static constexpr std::int64_t kBytes = 1 << 20;

    explicit FileWindow(RegularFile& file) : m_file(file), m_bytes(kBytes) {}

    // `length` bytes (at most kBytes) from `offset`; null when the file ends
    // before them.
    const unsigned char* at(std::int64_t offset, std::int64_t length);

private:
    RegularFile& m_file;
    std::vector<char> m_bytes;
    std::int64_t m_start = 0;
    std::int64_t m_length = 0;
};

}  // namespace platform
