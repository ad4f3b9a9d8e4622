#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zul::bench {

// The picture folders of the two large libraries the large-library benchmark
// imports, made from a random start so that a run can be repeated:
// - one size: different 64x64 24-bit BMPs of random pixels (12,342 bytes
//   each) and, for a tenth of the photos, byte copies of some of them;
// - near-identical: copies of one such BMP, each with 40 bytes of its pixel
//   data changed by one, so that every file differs and all lie within a
//   small visual distance of each other.
// Both are spread over 20 folders, and every file of both has one and the
// same modification time (the photo's date once imported), so the scan's date
// worker finds them all date duplicates.
class LargeLibraryShapes {
public:
    static constexpr int kFolders = 20;
    static constexpr int kSide = 64;
    static constexpr std::size_t kHeaderBytes = 54;
    static constexpr std::size_t kPixelBytes = std::size_t{kSide} * kSide * 3;  // 12,288
    static constexpr std::size_t kFileBytes = kHeaderBytes + kPixelBytes;       // 12,342
    static constexpr int kChangedBytes = 40;
    // 2021-06-05 10:00:00 UTC, whole seconds.
    static constexpr std::int64_t kModificationTime = 1622887200;

    struct OneSize {
        std::size_t different = 0;  // photos of pictures of their own
        std::size_t copies = 0;     // byte copies, each of a different one of them
    };

    explicit LargeLibraryShapes(std::uint64_t randomStart);

    // Writes `photos` files into `folder`/folder-01 ... folder-20: a tenth
    // (rounded down) are copies, the rest different pictures, in a random
    // order. Throws std::runtime_error when a file cannot be written.
    OneSize writeOneSize(const std::filesystem::path& folder, std::size_t photos) const;

    // Writes `photos` near-identical files into `folder`/folder-01 ... folder-20.
    // Throws std::runtime_error when a file cannot be written.
    void writeNearIdentical(const std::filesystem::path& folder, std::size_t photos) const;

private:
    std::uint64_t m_randomStart;
};

}  // namespace zul::bench
