#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// What the kernel reads ahead of a file by default.
constexpr off_t kReadAheadWindow = 128 * 1024;

}  // namespace

RegularFile::RegularFile(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // Non-blocking, so that opening a FIFO cannot hang. The flag has no
    // effect on reading a regular file (open(2)), so it is left set, which
    // saves a call per file.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    if (::fstat(m_fd, &m_status) != 0 || !S_ISREG(m_status.st_mode)) {
        close();
        return;
    }
    // A small file is read in one go anyway.
    if (m_status.st_size > kReadAheadWindow) {
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

RegularFile::~RegularFile() {
    close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_status(other.m_status) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_status = other.m_status;
    }
    return *this;
}

void RegularFile::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

QByteArray RegularFile::descriptorPath() const {
    return m_fd < 0 ? QByteArray() : "/proc/self/fd/" + QByteArray::number(m_fd);
}

std::int64_t RegularFile::read(char* buffer, std::size_t size) {
    return readAt(-1, buffer, size);
}

std::int64_t RegularFile::readAt(std::int64_t offset, char* buffer, std::size_t size) {
    if (m_fd < 0) {
        return -1;
    }
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = offset < 0
                                ? ::read(m_fd, buffer + filled, size - filled)
                                : ::pread(m_fd, buffer + filled, size - filled,
                                          static_cast<off_t>(offset) + static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A file system that does honour the flag: read blocking instead.
            if (errno == EAGAIN && ::fcntl(m_fd, F_SETFL, 0) == 0) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(filled);
}

namespace {

struct ThreadBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
};

ThreadBuffer& threadBufferOfThisThread() {
    thread_local ThreadBuffer buffer;
    return buffer;
}

}  // namespace

char* RegularFile::threadBuffer(std::size_t size) {
    ThreadBuffer& buffer = threadBufferOfThisThread();
    if (buffer.capacity < size) {
        buffer.bytes.reset();
        buffer.capacity = 0;
        buffer.bytes = std::make_unique_for_overwrite<char[]>(size);
        buffer.capacity = size;
    }
    return buffer.bytes.get();
}

void RegularFile::releaseThreadBuffer() {
    ThreadBuffer& buffer = threadBufferOfThisThread();
    buffer.bytes.reset();
    buffer.capacity = 0;
}

std::size_t RegularFile::threadBufferSize() {
    return threadBufferOfThisThread().capacity;
}

}  // namespace platform
