#pragma once

#include "platform/FileWindow.h"
#include "platform/RegularFile.h"

#include <cstdint>

namespace platform {

// The text of a file of the PPM family, read front to back from a place:
// white space, comments ("#" to the end of the line) and what lies between
// them. PnmHeader reads a header's fields with it, PnmReader the samples of
// the text forms.
class PnmText {
public:
    explicit PnmText(RegularFile& file, std::int64_t at = 0)
        : m_window(file), m_end(file.size()), m_at(at) {}

    std::int64_t at() const { return m_at; }
    // The byte at the place reached; -1 at the end of the file.
    int peek();
    void step() { ++m_at; }
    // Steps over white space and comments; the byte after them (-1 at the end).
    int skipSpaceAndComments();

    static bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

private:
    FileWindow m_window;
    std::int64_t m_end;
    std::int64_t m_at;
};

}  // namespace platform
