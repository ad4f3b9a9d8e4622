#pragma once

// A file as exiv2 reads it, with a bound on the reading: a metadata reader
// may read at most a few times the file's bytes, in at most a few calls a
// byte, both counted from the file's real size, never from what its headers
// claim. A reader that loops over the same bytes, or asks without end while
// it gets nothing, is stopped by an exception at the bound; a reader that
// walks the file once stays far within it. Mapping the file counts as
// reading it whole; what a reader then does within the mapped bytes (the
// TIFF-based readers parse them so) is not counted.

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <string>

namespace photoapp {

class BoundedFileIo : public Exiv2::FileIo {
public:
    explicit BoundedFileIo(const std::string& path);

    // Thrown when a reader goes past the bound.
    class Exhausted : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    int open() override;
    long read(Exiv2::byte* buffer, long count) override;
    Exiv2::DataBuf read(long count) override;
    int getb() override;
    int seek(long offset, Position position) override;
    Exiv2::byte* mmap(bool isWriteable = false) override;

    // The bound for a file of `size` bytes.
    static std::int64_t bytesFor(std::int64_t size);
    static std::int64_t callsFor(std::int64_t size);

private:
    // Counts one call that reads `bytes`; throws past the bound.
    void charge(std::int64_t bytes);

    std::int64_t m_bytesLeft = 0;
    std::int64_t m_callsLeft = 0;
};

}  // namespace photoapp
