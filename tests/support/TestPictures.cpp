#include <vips/vips.h>

#include "tests/support/TestPictures.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace zul::test {
namespace {

void initVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("zul-tests") != 0) {
            throw std::runtime_error("libvips cannot start");
        }
        vips_cache_set_max(0);
    });
}

[[noreturn]] void fail(const QString& what) {
    const std::string detail = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(what.toStdString() + ": " + detail);
}

void save(VipsImage* image, const QString& path, int quality) {
    const QByteArray file = path.toUtf8();
    int rc = 0;
    if (path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive)) {
        rc = vips_jpegsave(image, file.constData(), "Q", quality, nullptr);
    } else {
        rc = vips_image_write_to_file(image, file.constData(), nullptr);
    }
    if (rc != 0) {
        fail(QStringLiteral("cannot write %1").arg(path));
    }
}

// Deterministic pseudo-random numbers for the pattern.
unsigned nextRandom(unsigned& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

void TestPictures::writePattern(const QString& path, int width, int height, int variant,
                                int quality) {
    initVips();
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    unsigned state = static_cast<unsigned>(variant) * 2654435761u + 12345u;
    // A 4 x 4 grid of blocks of random brightness, over a gradient whose
    // direction depends on the variant.
    int blocks[4][4];
    for (auto& row : blocks) {
        for (int& b : row) {
            b = static_cast<int>(nextRandom(state) % 256);
        }
    }
    const int dir = static_cast<int>(nextRandom(state) % 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int block = blocks[y * 4 / height][x * 4 / width];
            const int g = dir == 0   ? x * 64 / width
                          : dir == 1 ? y * 64 / height
                          : dir == 2 ? (width - 1 - x) * 64 / width
                                     : (height - 1 - y) * 64 / height;
            const int v = std::min(255, block * 3 / 4 + g);
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(v);
            p[1] = static_cast<unsigned char>((v + variant * 37) % 256 / 2 + v / 2);
            p[2] = static_cast<unsigned char>(255 - v);
        }
    }
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                       3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        fail(QStringLiteral("cannot make %1").arg(path));
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    save(image, path, quality);
    g_object_unref(image);
}

void TestPictures::writeUniform(const QString& path, int width, int height, int r, int g, int b) {
    initVips();
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = static_cast<unsigned char>(r);
        pixels[i + 1] = static_cast<unsigned char>(g);
        pixels[i + 2] = static_cast<unsigned char>(b);
    }
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                       3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        fail(QStringLiteral("cannot make %1").arg(path));
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    save(image, path, 95);
    g_object_unref(image);
}

void TestPictures::writeRotated(const QString& src, const QString& dst, int quarterTurns) {
    initVips();
    VipsImage* in = vips_image_new_from_file(src.toUtf8().constData(), nullptr);
    if (in == nullptr) {
        fail(QStringLiteral("cannot read %1").arg(src));
    }
    const VipsAngle angles[] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180, VIPS_ANGLE_D270};
    VipsImage* out = nullptr;
    const int rc = vips_rot(in, &out, angles[((quarterTurns % 4) + 4) % 4], nullptr);
    g_object_unref(in);
    if (rc != 0) {
        fail(QStringLiteral("cannot turn %1").arg(src));
    }
    save(out, dst, 95);
    g_object_unref(out);
}

void TestPictures::reencode(const QString& src, const QString& dst, int quality) {
    initVips();
    VipsImage* in = vips_image_new_from_file(src.toUtf8().constData(), nullptr);
    if (in == nullptr) {
        fail(QStringLiteral("cannot read %1").arg(src));
    }
    save(in, dst, quality);
    g_object_unref(in);
}

void TestPictures::setExifDate(const QString& path, const QDateTime& date) {
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Photo.DateTimeOriginal"] =
        date.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
    image->writeMetadata();
}

void TestPictures::setIptcKeywords(const QString& path, const QStringList& keywords) {
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::IptcData& iptc = image->iptcData();
    for (const QString& keyword : keywords) {
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::string);
        value->read(keyword.toStdString());
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), value.get());
    }
    image->writeMetadata();
}

void TestPictures::writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

}  // namespace zul::test
