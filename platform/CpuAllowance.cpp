/*
 * Reads the thread's processor time at construction and compares the time spent since with an
 * allowance scaled by the claimed pixels and a multiple.
 */
#include "platform/CpuAllowance.h"

#include <algorithm>

#include <time.h>

namespace platform {

std::int64_t CpuAllowance::threadNanoseconds() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t CpuAllowance::allowanceFor(std::int64_t pixels) {
    const std::int64_t perPixel = (kCeilingNanoseconds - kBaseNanoseconds) / kNanosecondsPerPixel;
    // perPixel is (20e9 - 2e9) / 150 = 120,000,000 pixels; from there on the ceiling holds. A
    // claim of 1000 x 1000 gets 2e9 + 1e6 * 150 = 2.15 s.
    if (pixels >= perPixel) {
        return kCeilingNanoseconds;  // also keeps the product below from overflowing
    }
    return kBaseNanoseconds + std::max<std::int64_t>(pixels, 0) * kNanosecondsPerPixel;
}

// m_clock is declared before m_start, so the moved-in clock is the one read.
CpuAllowance::CpuAllowance(Clock clock, int times)
    : m_clock(std::move(clock)), m_times(std::max(times, 1)), m_start(m_clock()) {}

void CpuAllowance::claim(std::int64_t width, std::int64_t height) {
    m_width = width;
    m_height = height;
}

std::int64_t CpuAllowance::claimedPixels() const {
    // A non-positive side or one of 2^31 or more counts as no pixels, so the product stays below
    // 2^62.
    constexpr std::int64_t kSideLimit = std::int64_t{1} << 31;
    const bool plausible =
        m_width > 0 && m_height > 0 && m_width < kSideLimit && m_height < kSideLimit;
    return plausible ? m_width * m_height : 0;
}

std::int64_t CpuAllowance::allowance() const {
    return allowanceFor(claimedPixels()) * m_times;
}

bool CpuAllowance::spent() const {
    return m_clock() - m_start > allowance();
}

QString CpuAllowance::note() const {
    return QStringLiteral("the decode took more than %1 s of processor time for %2 x %3 pixels")
        .arg(static_cast<double>(allowance()) / 1e9, 0, 'f', 1)
        .arg(m_width)
        .arg(m_height);
}

}  // namespace platform
