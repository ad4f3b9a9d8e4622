/*
 * Hands out slices of a file from one buffer, refilled from the asked offset only when a slice
 * lies outside it.
 */
#include "platform/FileWindow.h"

#include <algorithm>

namespace platform {

const unsigned char* FileWindow::at(std::int64_t offset, std::int64_t length) {
    if (length > kBytes) {
        return nullptr;
    }
    if (offset < m_start || offset + length > m_start + m_length) {
        m_start = offset;
        // A failed read leaves an empty window.
        m_length = std::max<std::int64_t>(m_file.readAt(offset, m_bytes.data(), m_bytes.size()), 0);
        if (m_length < length) {
            return nullptr;
        }
    }
    return reinterpret_cast<const unsigned char*>(m_bytes.data() + (offset - m_start));
}

}  // namespace platform
