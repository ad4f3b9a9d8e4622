// The visual hash.
//
// A picture is squeezed whole (no crop, no padding) into an 8 x 8 thumbnail
// by platform::PictureDecoder, each cell the exact area average of the picture pixels
// it covers, so a turned copy of a picture gives the turned thumbnail and
// hashes at distance 0 with rotations. Each pixel's grey is
// the mean of its three colour bytes; bit i of the hash is set when the grey
// of pixel i (row-major, top-left first) lies above the rounded mean grey.
// Similar pictures differ in few bits, so two hashes are compared by the
// number of differing bits, the second hash tried in all four quarter turns.
//
// The transform variant hashes the low frequencies of a 32 x 32 thumbnail
// with FFTW. Each object plans its transform once, on its own arrays, when it
// is made. FFTW's planner is not thread-safe, and each run makes its object on
// its own thread, so planning and freeing plans go through one process-wide
// mutex. An object is used by one thread only; the decoding itself shares
// nothing, so objects on several threads hash at once.
#include "detection/VozarEZ.h"

#include "platform/Log.h"
#include "platform/PictureDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace zul {
namespace {

constexpr int kBytesPerPixel = 4;

std::mutex& fftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Offset of the first colour byte in a pixel.
int colourOffset(bool alphaFirst) {
    return alphaFirst ? 1 : 0;
}

unsigned colourSum(const unsigned char* pixel, bool alphaFirst) {
    const unsigned char* c = pixel + colourOffset(alphaFirst);
    return unsigned(c[0]) + c[1] + c[2];
}

constexpr std::uint64_t nonZero(std::uint64_t hash) {
    return hash == 0 ? 1 : hash;
}

// Bits whose row (bit index div 8), or column (bit index mod 8), has `level` set.
constexpr std::uint64_t rowMask(int level) {
    std::uint64_t mask = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if ((bit / 8) & level) {
            mask |= std::uint64_t{1} << bit;
        }
    }
    return mask;
}

constexpr std::uint64_t columnMask(int level) {
    std::uint64_t mask = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if ((bit % 8) & level) {
            mask |= std::uint64_t{1} << bit;
        }
    }
    return mask;
}

// One round of the quarter turn: at the given level (4 quadrants, 2 blocks,
// 1 bits) every 2 x 2 group of cells turns: top-left to top-right, top-right
// to bottom-right, bottom-right to bottom-left, bottom-left to top-left.
template <int Level>
constexpr std::uint64_t turnRound(std::uint64_t x) {
    constexpr std::uint64_t rows = rowMask(Level);
    constexpr std::uint64_t cols = columnMask(Level);
    constexpr std::uint64_t topLeft = ~rows & ~cols;
    constexpr std::uint64_t topRight = ~rows & cols;
    constexpr std::uint64_t bottomRight = rows & cols;
    constexpr std::uint64_t bottomLeft = rows & ~cols;
    return ((x & topLeft) << Level) | ((x & topRight) << (8 * Level)) |
           ((x & bottomRight) >> Level) | ((x & bottomLeft) >> (8 * Level));
}

}  // namespace

VozarEZ::VozarEZ() : m_imgTypes(platform::PictureDecoder::readableExtensions()) {
    std::lock_guard lock(fftwPlannerMutex());
    m_dctPlan = fftw_plan_r2r_2d(m_dctSize, m_dctSize, m_data, m_out, FFTW_REDFT00, FFTW_REDFT00,
                                 FFTW_DESTROY_INPUT);
}

VozarEZ::~VozarEZ() {
    std::lock_guard lock(fftwPlannerMutex());
    if (m_dctPlan != nullptr) {
        fftw_destroy_plan(m_dctPlan);
    }
}

bool VozarEZ::readableType(const QString& path) const {
    const QString extension = platform::PictureDecoder::extension(path);
    return !extension.isEmpty() && m_imgTypes.contains(extension, Qt::CaseSensitive);
}

bool VozarEZ::supportedImageType(const QString& path) const {
    if (readableType(path)) {
        return true;
    }
    platform::log(unsupportedLine(path));
    return false;
}

QString VozarEZ::unsupportedLine(const QString& path) {
    return QStringLiteral("Image type not supported: %1").arg(path);
}

bool VozarEZ::prepare(const QUrl& url, bool eightX8, bool thirty2x32, QString& line) {
    const QString path = url.toLocalFile();
    if (!readableType(path)) {
        line = unsupportedLine(path);
        return false;
    }
    std::vector<int> sides;
    if (eightX8) {
        sides.push_back(m_reducedImageSize);
    }
    if (thirty2x32) {
        sides.push_back(m_dctSize);
    }
    QString note;
    std::vector<std::vector<unsigned char>> thumbnails =
        platform::PictureDecoder::thumbnails(path, sides, m_stop, note);
    if (thumbnails.size() != sides.size()) {
        // A decode given up for a cancelled run says nothing of the picture.
        if (!(m_stop && m_stop())) {
            const QString suffix = note.isEmpty() ? QString() : QStringLiteral(": ") + note;
            line = QStringLiteral("Couldn't load image: %1%2").arg(url.toString(), suffix);
        }
        return false;
    }
    if (eightX8) {
        m_thumb8 = std::move(thumbnails.front());
        m_bitmapReducedImage8x8 = m_thumb8.data();
        m_alphaFirst = false;
    }
    if (thirty2x32) {
        m_thumb32 = std::move(thumbnails.back());
        m_bitmapReducedImage32x32 = m_thumb32.data();
        m_alphaFirst = false;
    }
    return true;
}

bool VozarEZ::prepareImageData(const QUrl& url, bool eightX8, bool thirty2x32) {
    QString line;
    const bool prepared = prepare(url, eightX8, thirty2x32, line);
    if (!line.isEmpty()) {
        platform::log(line);
    }
    return prepared;
}

void VozarEZ::setThumbnail8x8(const unsigned char* pixels, bool alphaFirst) {
    const size_t bytes = static_cast<size_t>(m_reducedImageSize) * m_reducedImageSize * 4;
    m_thumb8.assign(pixels, pixels + bytes);
    m_bitmapReducedImage8x8 = m_thumb8.data();
    m_alphaFirst = alphaFirst;
}

void VozarEZ::setThumbnail32x32(const unsigned char* pixels, bool alphaFirst) {
    const size_t bytes = static_cast<size_t>(m_dctSize) * m_dctSize * 4;
    m_thumb32.assign(pixels, pixels + bytes);
    m_bitmapReducedImage32x32 = m_thumb32.data();
    m_alphaFirst = alphaFirst;
}

std::uint64_t VozarEZ::calculateVozarEZ(bool usePlus) {
    if (m_bitmapReducedImage8x8 == nullptr) {
        return 0;
    }
    const int count = m_reducedImageSize * m_reducedImageSize;
    unsigned char* pixels = m_bitmapReducedImage8x8;
    float threshold = 0;
    if (!usePlus) {
        // Mean hash: the greys against their rounded mean.
        float total = 0;
        for (int i = 0; i < count; ++i) {
            unsigned char* pixel = pixels + kBytesPerPixel * i;
            const auto grey = static_cast<unsigned char>(colourSum(pixel, m_alphaFirst) / 3);
            std::memset(pixel, grey, kBytesPerPixel);
            total += grey;
        }
        threshold = std::roundf(total * 0.015625f);
    } else {
        // Midpoint variant: the written greys against the middle of the range.
        std::uint64_t largest = 0;
        std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
        for (int i = 0; i < count; ++i) {
            unsigned char* pixel = pixels + kBytesPerPixel * i;
            const unsigned sum = colourSum(pixel, m_alphaFirst);
            largest = std::max<std::uint64_t>(largest, sum / 3);
            smallest = std::min<std::uint64_t>(smallest, sum / 3);
            const auto grey = static_cast<unsigned char>(std::roundf(float(sum) / 3.0f));
            std::memset(pixel, grey, kBytesPerPixel);
        }
        threshold = float(largest - smallest) * 0.5f + float(smallest);
    }
    std::uint64_t hash = 0;
    for (int i = 0; i < count; ++i) {
        if (float(pixels[kBytesPerPixel * i]) > threshold) {
            hash |= std::uint64_t{1} << i;
        }
    }
    return nonZero(hash);
}

std::uint64_t VozarEZ::visualHash(const QUrl& url, bool usePlus) {
    const Outcome outcome = hashOutcome(url, usePlus);
    if (!outcome.logLine.isEmpty()) {
        platform::log(outcome.logLine);
    }
    return outcome.hash;
}

VozarEZ::Outcome VozarEZ::hashOutcome(const QUrl& url, bool usePlus) {
    Outcome outcome;
    if (prepare(url, true, false, outcome.logLine)) {
        outcome.hash = calculateVozarEZ(usePlus);
    }
    return outcome;
}

std::uint64_t VozarEZ::calculateHashPro() {
    if (m_bitmapReducedImage32x32 == nullptr || m_dctPlan == nullptr) {
        return 0;
    }
    const int side = m_dctSize;
    for (int i = 0; i < side * side; ++i) {
        m_data[i] =
            double(colourSum(m_bitmapReducedImage32x32 + kBytesPerPixel * i, m_alphaFirst) / 3);
    }
    fftw_execute(m_dctPlan);

    const int corner = m_reducedImageSize;
    float total = 0;
    for (int r = 0; r < corner; ++r) {
        for (int c = 0; c < corner; ++c) {
            total = static_cast<float>(double(total) + m_out[r * side + c]);
        }
    }
    const auto mean = static_cast<float>((double(total) - m_out[0]) / (corner * corner - 1));
    std::uint64_t hash = 0;
    for (int r = 0; r < corner; ++r) {
        for (int c = 0; c < corner; ++c) {
            if (m_out[r * side + c] > mean) {
                hash |= std::uint64_t{1} << (r * corner + c);
            }
        }
    }
    return nonZero(hash);
}

std::uint64_t VozarEZ::visualHashPro(const QUrl& url) {
    if (!prepareImageData(url, false, true)) {
        return 0;
    }
    return calculateHashPro();
}

std::int64_t VozarEZ::distanceCalc(std::uint64_t a, std::uint64_t b) {
    if (a == b) {
        return 0;
    }
    return std::popcount(a ^ b);
}

std::uint64_t VozarEZ::rotateLeft(std::uint64_t hash) {
    return turnRound<1>(turnRound<2>(turnRound<4>(hash)));
}

namespace {

template <typename Distance>
inline std::int64_t leastOverTurns(std::uint64_t a, std::uint64_t b, Distance distance) {
    const std::uint64_t b1 = VozarEZ::rotateLeft(b);
    const std::uint64_t b2 = VozarEZ::rotateLeft(b1);
    const std::uint64_t b3 = VozarEZ::rotateLeft(b2);
    return std::min({distance(a, b), distance(a, b1), distance(a, b2), distance(a, b3)});
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same comparison with the processor's population count, where it has one.
__attribute__((target("popcnt"))) std::int64_t leastOverTurnsPopcnt(std::uint64_t a,
                                                                    std::uint64_t b) {
    return leastOverTurns(a, b, [](std::uint64_t x, std::uint64_t y) {
        return static_cast<std::int64_t>(__builtin_popcountll(x ^ y));
    });
}
const bool kHasPopcnt = [] {
    __builtin_cpu_init();  // this runs among the static constructors
    return __builtin_cpu_supports("popcnt") != 0;
}();
#endif

}  // namespace

std::int64_t VozarEZ::hammingDistance(std::uint64_t a, std::uint64_t b, bool checkRotations) {
    if (!checkRotations) {
        return distanceCalc(a, b);
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (kHasPopcnt) {
        return leastOverTurnsPopcnt(a, b);
    }
#endif
    return leastOverTurns(a, b, distanceCalc);
}

}  // namespace zul
