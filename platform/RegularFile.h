#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

namespace platform {

// A regular file open for reading, closed with the object. Opening never
// blocks on a FIFO or a device: anything but a regular file is refused, and a
// file that is opened is announced to the kernel as read front to back
// (unless it is small enough to be read at once).
class RegularFile {
public:
    RegularFile() = default;
    explicit RegularFile(const QString& path);
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // What the file system said of the file when it was opened.
    const struct stat& status() const { return m_status; }
    std::int64_t size() const { return static_cast<std::int64_t>(m_status.st_size); }
    bool sameFileAs(const RegularFile& other) const {
        return m_status.st_dev == other.m_status.st_dev && m_status.st_ino == other.m_status.st_ino;
    }

    // Fill `buffer` from the current position, or from `offset`, unless the
    // file ends first: the number of bytes read, or -1 when a read fails.
    std::int64_t read(char* buffer, std::size_t size);
    std::int64_t readAt(std::int64_t offset, char* buffer, std::size_t size);
    void close();
    // A path that names this very open file (under /proc/self/fd), for
    // libraries that open files by name: opening it cannot reach another
    // file put at the original path since.
    QByteArray descriptorPath() const;

    // A read buffer of the calling thread, at least `size` bytes, kept for
    // the thread's next reads (until released). Its bytes are not cleared.
    static char* threadBuffer(std::size_t size);
    // Frees the calling thread's buffer; its size now (0 once freed).
    static void releaseThreadBuffer();
    static std::size_t threadBufferSize();

private:
    int m_fd = -1;
    struct stat m_status {};
};

}  // namespace platform
