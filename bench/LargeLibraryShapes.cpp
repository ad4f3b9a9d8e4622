// The two libraries' pictures are drawn from SplitMix64 streams, one stream
// per picture, keyed by the random start, the shape and the picture's number.
// A copy in the one-size library is written by drawing its original's stream
// again, so no picture is held in memory; the generator is written out here
// (not taken from <random>, whose distributions differ between libraries) so
// that one random start gives the same files everywhere.
//
// A near-identical picture changes 40 distinct pixel bytes of the base picture
// by one (up or down; down at 255, up at 0). Two pictures with different sets
// of (byte, direction) differ, so a set drawn again is drawn anew: every file
// of the library is different.
#include "bench/LargeLibraryShapes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zul::bench {
namespace {

constexpr std::uint64_t kOneSizeShape = 1;
constexpr std::uint64_t kNearIdenticalShape = 2;

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

class Stream {
public:
    Stream(std::uint64_t randomStart, std::uint64_t shape, std::uint64_t number)
        : m_state(mix(mix(randomStart) ^ mix(shape * 0x9e3779b97f4a7c15ULL + number))) {}

    std::uint64_t next() {
        m_state += 0x9e3779b97f4a7c15ULL;
        return mix(m_state);
    }

    // A number in [0, n).
    std::uint64_t below(std::uint64_t n) {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }

    void fill(unsigned char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; i += 8) {
            const std::uint64_t word = next();
            std::memcpy(bytes + i, &word, std::min<std::size_t>(8, count - i));
        }
    }

private:
    std::uint64_t m_state;
};

using Picture = std::array<unsigned char, LargeLibraryShapes::kFileBytes>;

void put32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// A bottom-up, uncompressed 24-bit BMP header (its rows need no padding).
void writeHeader(Picture& picture) {
    unsigned char* h = picture.data();
    std::memset(h, 0, LargeLibraryShapes::kHeaderBytes);
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, LargeLibraryShapes::kFileBytes);
    put32(h + 10, LargeLibraryShapes::kHeaderBytes);
    put32(h + 14, 40);
    put32(h + 18, LargeLibraryShapes::kSide);
    put32(h + 22, LargeLibraryShapes::kSide);
    h[26] = 1;   // planes
    h[28] = 24;  // bits per pixel
    put32(h + 34, LargeLibraryShapes::kPixelBytes);
    put32(h + 38, 2835);  // 72 dpi
    put32(h + 42, 2835);
}

void randomPixels(Picture& picture, Stream stream) {
    stream.fill(picture.data() + LargeLibraryShapes::kHeaderBytes, LargeLibraryShapes::kPixelBytes);
}

[[noreturn]] void fail(const std::filesystem::path& path, const char* what) {
    throw std::runtime_error(std::string("cannot ") + what + " " + path.string() + ": " +
                             std::strerror(errno));
}

void writeFile(const std::filesystem::path& path, const Picture& picture) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail(path, "create");
    }
    const ssize_t written = ::write(fd, picture.data(), picture.size());
    const struct timespec times[2] = {{LargeLibraryShapes::kModificationTime, 0},
                                      {LargeLibraryShapes::kModificationTime, 0}};
    if (written != static_cast<ssize_t>(picture.size()) || ::futimens(fd, times) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        fail(path, "write");
    }
    if (::close(fd) != 0) {
        fail(path, "write");
    }
}

// folder-01 ... folder-20 in `folder`, made when missing.
std::vector<std::filesystem::path> makeFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> folders;
    for (int k = 1; k <= LargeLibraryShapes::kFolders; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "folder-%02d", k);
        folders.push_back(folder / name);
        std::filesystem::create_directories(folders.back());
    }
    return folders;
}

std::filesystem::path photoPath(const std::vector<std::filesystem::path>& folders,
                                std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%06zu.bmp", number + 1);
    return folders[number % folders.size()] / name;
}

// 40 distinct pixel bytes of `base`, each changed by one, into `picture`;
// returns a fingerprint of the change.
std::uint64_t changeBytes(const Picture& base, Picture& picture, Stream& stream) {
    std::array<std::uint32_t, LargeLibraryShapes::kChangedBytes> bytes{};
    std::array<std::uint32_t, LargeLibraryShapes::kChangedBytes> changes{};  // 2 x byte, +1 if up
    for (int k = 0; k < LargeLibraryShapes::kChangedBytes; ++k) {
        do {
            bytes[k] = static_cast<std::uint32_t>(stream.below(LargeLibraryShapes::kPixelBytes));
        } while (std::find(bytes.begin(), bytes.begin() + k, bytes[k]) != bytes.begin() + k);
        const unsigned char value = base[LargeLibraryShapes::kHeaderBytes + bytes[k]];
        const bool up = value == 0 || (value != 255 && (stream.next() & 1) != 0);
        changes[k] = 2 * bytes[k] + (up ? 1 : 0);
    }
    picture = base;
    std::sort(changes.begin(), changes.end());
    std::uint64_t fingerprint = 0;
    for (const std::uint32_t change : changes) {
        unsigned char& byte = picture[LargeLibraryShapes::kHeaderBytes + change / 2];
        byte = static_cast<unsigned char>((change & 1) != 0 ? byte + 1 : byte - 1);
        fingerprint = mix(fingerprint ^ change);
    }
    return fingerprint;
}

}  // namespace

LargeLibraryShapes::LargeLibraryShapes(std::uint64_t randomStart) : m_randomStart(randomStart) {}

LargeLibraryShapes::OneSize LargeLibraryShapes::writeOneSize(const std::filesystem::path& folder,
                                                             std::size_t photos) const {
    OneSize made;
    made.copies = photos / 10;
    made.different = photos - made.copies;
    Stream order(m_randomStart, kOneSizeShape, 0);
    // The originals of the copies: the first `copies` of a shuffled list.
    std::vector<std::uint32_t> originals(made.different);
    for (std::size_t i = 0; i < originals.size(); ++i) {
        originals[i] = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = 0; i < made.copies; ++i) {
        std::swap(originals[i], originals[i + order.below(originals.size() - i)]);
    }
    // Photo number -> the picture it shows, in a random order.
    std::vector<std::uint32_t> pictures(photos);
    for (std::size_t i = 0; i < photos; ++i) {
        pictures[i] =
            i < made.different ? static_cast<std::uint32_t>(i) : originals[i - made.different];
    }
    for (std::size_t i = photos; i > 1; --i) {
        std::swap(pictures[i - 1], pictures[order.below(i)]);
    }
    const auto folders = makeFolders(folder);
    Picture picture;
    writeHeader(picture);
    for (std::size_t number = 0; number < photos; ++number) {
        randomPixels(picture, Stream(m_randomStart, kOneSizeShape, pictures[number] + 1ULL));
        writeFile(photoPath(folders, number), picture);
    }
    return made;
}

void LargeLibraryShapes::writeNearIdentical(const std::filesystem::path& folder,
                                            std::size_t photos) const {
    Picture base;
    writeHeader(base);
    randomPixels(base, Stream(m_randomStart, kNearIdenticalShape, 0));
    const auto folders = makeFolders(folder);
    std::unordered_set<std::uint64_t> drawn;
    drawn.reserve(photos);
    Picture picture;
    for (std::size_t number = 0; number < photos; ++number) {
        Stream stream(m_randomStart, kNearIdenticalShape, number + 1);
        while (!drawn.insert(changeBytes(base, picture, stream)).second) {
        }
        writeFile(photoPath(folders, number), picture);
    }
}

}  // namespace zul::bench
