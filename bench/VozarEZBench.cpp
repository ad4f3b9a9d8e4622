// Speed of the visual hash: hashes per second over a folder of 12-megapixel
// JPEGs that the program makes first, and hash pairs compared per second (with
// rotations, as the visual-similarity run compares them) for 20,000 hashes.
//
//   VozarEZBench [pictures=24] [hashes=20000]
#include <vips/vips.h>

#include "detection/VozarEZ.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so changes to the system time cannot distort the timings.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 4000 x 3000 picture: a coarse random pattern enlarged smoothly, with fine
// noise on top, so that it decodes like a photo rather than a flat field.
bool writePhoto(const QString& path, unsigned variant) {
    // The pattern is drawn at 400 x 300, and vips_resize below enlarges it tenfold to 4000 x 3000.
    const int smallWidth = 400, smallHeight = 300;
    std::vector<unsigned char> pixels(static_cast<size_t>(smallWidth) * smallHeight * 3);
    // Seeded with the variant, so each picture is reproducible and differs from the others.
    std::mt19937 random(variant);
    for (int y = 0; y < smallHeight; ++y) {
        for (int x = 0; x < smallWidth; ++x) {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * smallWidth + x) * 3];
            // Blocks 50 pixels wide and 40 tall cycle through the levels 30, 80, 130 and 180,
            // shifted by variant. For example, x=120, y=90, variant=1 gives (2+2+1)%4 = 1, which
            // is 80. Red adds 0..29 of noise, so it peaks at 209 and fits a byte. Green and blue
            // add gradients that wrap at 256.
            const int base = ((x / 50 + y / 40 + static_cast<int>(variant)) % 4) * 50 + 30;
            p[0] = static_cast<unsigned char>(base + random() % 30);
            p[1] = static_cast<unsigned char>((base + x / 4) % 256);
            p[2] = static_cast<unsigned char>((base + y / 3) % 256);
        }
    }
    // Copies the pixels, so the libvips image does not depend on the vector's lifetime.
    VipsImage* small = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), smallWidth,
                                                       smallHeight, 3, VIPS_FORMAT_UCHAR);
    if (small == nullptr) {
        return false;
    }
    small->Type = VIPS_INTERPRETATION_sRGB;
    VipsImage* big = nullptr;
    VipsImage* noise = nullptr;
    VipsImage* sum = nullptr;
    VipsImage* photo = nullptr;
    // The && chain runs each step only when the one before succeeded. A failure leaves the later
    // outputs null, and the sum is cast back to 8-bit before the JPEG save at quality 90.
    const bool ok =
        vips_resize(small, &big, 10.0, nullptr) == 0 &&
        vips_gaussnoise(&noise, big->Xsize, big->Ysize, "mean", 0.0, "sigma", 6.0, nullptr) == 0 &&
        vips_add(big, noise, &sum, nullptr) == 0 && vips_cast_uchar(sum, &photo, nullptr) == 0 &&
        vips_jpegsave(photo, path.toUtf8().constData(), "Q", 90, nullptr) == 0;
    // Unrefs each image that was made, including the ones made before a failed step.
    for (VipsImage* image : {small, big, noise, sum, photo}) {
        if (image != nullptr) {
            g_object_unref(image);
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for a non-numeric argument.
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 24;
    const int hashCount = argc > 2 ? std::atoi(argv[2]) : 20000;
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "libvips cannot start\n");
        return 1;
    }
    // With the operation cache off, each hash has to decode its file again rather than reuse
    // cached results.
    vips_cache_set_max(0);

    // QTemporaryDir deletes the folder and the JPEGs when it goes out of scope at the end of main.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zul-bench-XXXXXX"));
    std::vector<QUrl> files;
    qint64 bytes = 0;
    auto start = Clock::now();
    for (int i = 0; i < pictures; ++i) {
        const QString path = folder.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        if (!writePhoto(path, static_cast<unsigned>(i))) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), vips_error_buffer());
            return 1;
        }
        files.push_back(QUrl::fromLocalFile(path));
        bytes += QFileInfo(path).size();
    }
    std::printf("made %d JPEGs of 4000 x 3000 pixels (%.1f MB each) in %.1f s\n", pictures,
                pictures > 0 ? double(bytes) / pictures / 1e6 : 0.0, secondsSince(start));

    zul::VozarEZ vozar;
    std::uint64_t failed = 0;
    start = Clock::now();
    for (const QUrl& file : files) {
        // A hash of 0 is counted as a failure.
        if (vozar.visualHash(file, false) == 0) {
            ++failed;
        }
    }
    const double hashSeconds = secondsSince(start);
    std::printf("visual hashes: %d in %.2f s = %.1f hashes/s (%.1f ms each), %llu failed\n",
                pictures, hashSeconds, pictures / hashSeconds, 1000 * hashSeconds / pictures,
                static_cast<unsigned long long>(failed));

    // A fixed seed gives the same hashes on every run, so the count of close pairs can be compared
    // between runs.
    std::mt19937_64 random(20000);
    std::vector<std::uint64_t> hashes(static_cast<size_t>(hashCount));
    for (auto& hash : hashes) {
        hash = random();
    }
    std::uint64_t similar = 0;
    start = Clock::now();
    // Visits each unordered pair once, which is n(n-1)/2 comparisons: 199,990,000 for 20,000
    // hashes.
    for (size_t i = 0; i + 1 < hashes.size(); ++i) {
        for (size_t j = i + 1; j < hashes.size(); ++j) {
            if (zul::VozarEZ::hammingDistance(hashes[i], hashes[j], true) <= 8) {
                ++similar;
            }
        }
    }
    const double pairSeconds = secondsSince(start);
    // Computed in double, so the product of the two sizes cannot overflow an integer.
    const double pairs = double(hashes.size()) * double(hashes.size() - 1) / 2;
    std::printf(
        "pair comparisons with rotations: %.0f pairs of %d hashes in %.2f s = %.1f million "
        "pairs/s (%llu within distance 8)\n",
        pairs, hashCount, pairSeconds, pairs / pairSeconds / 1e6,
        static_cast<unsigned long long>(similar));
    return 0;
}
