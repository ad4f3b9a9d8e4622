#include "photoapp/BoundedFileIo.h"

#include <algorithm>

namespace photoapp {
namespace {

// Room for the type tests and small files.
constexpr std::int64_t kBaseBytes = 1 << 20;
constexpr std::int64_t kBaseCalls = 1 << 16;

}  // namespace

BoundedFileIo::BoundedFileIo(const std::string& path) : Exiv2::FileIo(path) {}

const char* BoundedFileIo::Exhausted::what() const noexcept {
    return "its metadata takes more reading than the file holds";
}

std::int64_t BoundedFileIo::bytesFor(std::int64_t size) {
    return kBaseBytes + 4 * std::max<std::int64_t>(size, 0);
}

std::int64_t BoundedFileIo::callsFor(std::int64_t size) {
    return kBaseCalls + 2 * std::max<std::int64_t>(size, 0);
}

int BoundedFileIo::open() {
    const int result = Exiv2::FileIo::open();
    // The bound is set once, at the first opening: exiv2 opens the file
    // again for each step (the type test, then the reader).
    if (result == 0 && m_callsLeft == 0 && m_bytesLeft == 0) {
        const auto fileSize = static_cast<std::int64_t>(size());
        m_bytesLeft = bytesFor(fileSize);
        m_callsLeft = callsFor(fileSize);
    }
    return result;
}

void BoundedFileIo::charge(std::int64_t bytes) {
    m_bytesLeft -= std::max<std::int64_t>(bytes, 0);
    m_callsLeft -= 1;
    if (m_bytesLeft < 0 || m_callsLeft < 0) {
        throw Exhausted();
    }
}

long BoundedFileIo::read(Exiv2::byte* buffer, long count) {
    charge(count);
    return Exiv2::FileIo::read(buffer, count);
}

Exiv2::DataBuf BoundedFileIo::read(long count) {
    // Never more than the rest of the file, whatever the reader was told.
    const long rest = std::max(0L, static_cast<long>(size()) - tell());
    return Exiv2::FileIo::read(std::clamp(count, 0L, rest));
}

int BoundedFileIo::getb() {
    charge(1);
    return Exiv2::FileIo::getb();
}

Exiv2::byte* BoundedFileIo::mmap(bool isWriteable) {
    charge(static_cast<std::int64_t>(size()));
    return Exiv2::FileIo::mmap(isWriteable);
}

int BoundedFileIo::seek(long offset, Position position) {
    charge(0);
    return Exiv2::FileIo::seek(offset, position);
}

}  // namespace photoapp
