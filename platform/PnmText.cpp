/*
 * Reads bytes through a FileWindow up to the size taken at construction, and steps over white
 * space and comments in one loop.
 */
#include "platform/PnmText.h"

namespace platform {

int PnmText::peek() {
    if (m_at >= m_end) {
        return -1;
    }
    const unsigned char* byte = m_window.at(m_at, 1);
    return byte == nullptr ? -1 : *byte;
}

int PnmText::skipSpaceAndComments() {
    for (int c = peek();; c = peek()) {
        if (c == '#') {
            // The line end is not stepped over here; the next turn of the loop steps over it as
            // white space.
            while (c != -1 && c != '\n' && c != '\r') {
                step();
                c = peek();
            }
        } else if (isSpace(c)) {
            step();
        } else {
            return c;
        }
    }
}

}  // namespace platform
