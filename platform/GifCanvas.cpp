// A walk over the blocks of a GIF: the header, the logical screen and its
// colour table, then extensions and images until the trailer. Extensions and
// image data are chains of sub-blocks (a length byte, then that many bytes,
// ended by a zero length), skipped by their lengths; colour tables are
// skipped by the size their flags give. Only the image descriptors are kept.
// The file is read front to back through a small buffer, a bounded amount of
// work for every byte, whatever the file claims.
#include "platform/GifCanvas.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace platform {
namespace {

// Reads a file front to back through a buffer; past its end every byte is -1.
class ByteStream {
public:
    explicit ByteStream(RegularFile& file) : m_file(file) {}

    int next() {
        if (m_at == m_filled) {
            const std::int64_t read = m_file.readAt(m_offset, m_buffer.data(), m_buffer.size());
            if (read <= 0) {
                return -1;
            }
            m_offset += read;
            m_filled = static_cast<std::size_t>(read);
            m_at = 0;
        }
        return static_cast<unsigned char>(m_buffer[m_at++]);
    }

    // A little-endian 16-bit number; -1 at the end.
    std::int64_t next16() {
        const int low = next();
        const int high = next();
        return low < 0 || high < 0 ? -1 : low | high << 8;
    }

    bool skip(std::int64_t count) {
        for (; count > 0; --count) {
            if (next() < 0) {
                return false;
            }
        }
        return true;
    }

    // Skips a chain of sub-blocks up to its zero length.
    bool skipSubBlocks() {
        for (int length = next(); length != 0; length = next()) {
            if (length < 0 || !skip(length)) {
                return false;
            }
        }
        return true;
    }

private:
    RegularFile& m_file;
    std::array<char, 65536> m_buffer{};
    std::int64_t m_offset = 0;
    std::size_t m_filled = 0;
    std::size_t m_at = 0;
};

std::int64_t colourTableBytes(int flags) {
    return (flags & 0x80) != 0 ? 3 * (std::int64_t{2} << (flags & 0x07)) : 0;
}

}  // namespace

std::optional<GifCanvas> GifCanvas::read(RegularFile& file) {
    ByteStream in(file);
    std::array<char, 6> signature{};
    for (char& byte : signature) {
        byte = static_cast<char>(in.next());
    }
    const std::string_view start(signature.data(), signature.size());
    if (start != "GIF87a" && start != "GIF89a") {
        return std::nullopt;
    }
    GifCanvas canvas;
    canvas.width = std::max<std::int64_t>(in.next16(), 0);
    canvas.height = std::max<std::int64_t>(in.next16(), 0);
    const int flags = in.next();
    if (flags < 0 || !in.skip(2) || !in.skip(colourTableBytes(flags))) {
        return canvas;
    }
    for (int block = in.next(); block >= 0 && block != 0x3B; block = in.next()) {
        if (block == 0x21) {
            if (in.next() < 0 || !in.skipSubBlocks()) {
                break;
            }
        } else if (block == 0x2C) {
            const std::int64_t left = in.next16(), top = in.next16();
            const std::int64_t width = in.next16(), height = in.next16();
            const int frameFlags = in.next();
            if (frameFlags < 0) {
                break;
            }
            canvas.width = std::max(canvas.width, left + width);
            canvas.height = std::max(canvas.height, top + height);
            ++canvas.frames;
            // The colour table, the code size, the image data.
            if (!in.skip(colourTableBytes(frameFlags) + 1) || !in.skipSubBlocks()) {
                break;
            }
        } else {
            break;  // not a block: the decoder stops here too
        }
    }
    return canvas;
}

}  // namespace platform
