#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// The processor time a picture decode may spend, by the size its header
// claims: a net under the bounds of work that each reader keeps (the pixels
// a header may claim, the reads of the file, the scans of a JPEG), for a
// decode that is slow in a way those do not count. The time is the decoding
// thread's own, so a machine whose cores are all busy does not make a
// picture look slow, and a wait for memory costs nothing.
//
// Allowance: kBaseNanoseconds + kNanosecondsPerPixel for each claimed pixel,
// at most kCeilingNanoseconds. The slowest readers measured here spend about
// 70 ns a pixel (HEIF), most 5 to 40 ns (JPEG at a reduced scale, PNG, TIFF,
// WebP), so the allowance is twice the slowest and more; the ceiling is
// reached from 120 million pixels on. A caller may give `times` the
// allowance: a thread's processor time still varies somewhat with how busy
// the machine is, and the visual hash gives twice what the import check
// gives, so that it does not refuse, on a busy machine, a picture the check
// accepted on a quiet one.
//
// The time is counted where a reader asks its `stop`: between strips, rows,
// JPEG scans and LibRaw's stages, and at each read of the file by a libvips
// loader. The libvips loaders that decode a whole picture at once (WebP,
// GIF, HEIF, ImageMagick's) do it on libvips' worker threads, before the
// first strip; their work is linear in the pixels and is bounded by the
// memory budget and the pixel limit instead.
class CpuAllowance {
public:
    // Nanoseconds of processor time; the default is the calling thread's.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int64_t kBaseNanoseconds = 2'000'000'000;
    static constexpr std::int64_t kNanosecondsPerPixel = 150;
    static constexpr std::int64_t kCeilingNanoseconds = 20'000'000'000;

    // The visual hash's multiple of the allowance.
    static constexpr int kHashTimes = 2;

    static std::int64_t threadNanoseconds();
    static std::int64_t allowanceFor(std::int64_t pixels);

    // Starts counting now, with `times` the allowance of a picture of no
    // pixels until claim() tells its size.
    explicit CpuAllowance(Clock clock = threadNanoseconds, int times = 1);

    void claim(std::int64_t width, std::int64_t height);
    // Whether the decode has spent more than its allowance.
    bool spent() const;
    // Why the decode was given up, for its caller's line.
    QString note() const;

private:
    std::int64_t claimedPixels() const;
    std::int64_t allowance() const;

    Clock m_clock;
    int m_times;
    std::int64_t m_start;
    std::int64_t m_width = 0;
    std::int64_t m_height = 0;
};

}  // namespace platform
