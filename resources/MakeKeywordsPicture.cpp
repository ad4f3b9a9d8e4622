// Makes the bundle picture "iPhoto Keywords.jpg": a small JPEG whose IPTC
// Keywords hold every fixed keyword ZUL may write, so that importing it into
// a library makes the keywords the library lacks. Run it again after a change
// to the list:
//   ninja -C build make_keywords_picture
//   build/resources/make_keywords_picture "resources/iPhoto Keywords.jpg"

#include <vips/vips.h>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

const char* const kKeywords[] = {
    "Hash Duplicate", "Hash Original", "Filename Duplicate", "Date Duplicate", "ZUL Processed",
    "ZUL Unique",     "ZUL Similar 0", "ZUL Similar 1",      "ZUL Similar 2",  "ZUL Similar 3",
    "ZUL Similar 4",  "ZUL Similar 5", "ZUL Similar 6",      "ZUL Similar 7",  "ZUL Similar 8",
};

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// A tag shape, light on a dark ground: a plain, recognisable picture.
bool writePicture(const char* path) {
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int dx = x - 20;
            const int dy = y < kHeight / 2 ? kHeight / 2 - y : y - kHeight / 2;
            const bool tag = x >= 12 && x < 84 && y >= 16 && y < 48 && (dx > dy || x >= 36);
            const bool hole = (x - 28) * (x - 28) + (y - 32) * (y - 32) < 16;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
            const bool light = tag && !hole;
            p[0] = light ? 236 : 40;
            p[1] = light ? 200 : 48;
            p[2] = light ? 96 : 64;
        }
    }
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), kWidth,
                                                       kHeight, 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        return false;
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    const int rc = vips_jpegsave(image, path, "Q", 90, "strip", TRUE, nullptr);
    g_object_unref(image);
    return rc == 0;
}

void writeKeywords(const char* path) {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::IptcData& iptc = image->iptcData();
    iptc.clear();
    for (const char* keyword : kKeywords) {
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(Exiv2::string);
        value->read(keyword);
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), value.get());
    }
    image->writeMetadata();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.jpg\n", argv[0]);
        return 2;
    }
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "libvips cannot start\n");
        return 1;
    }
    if (!writePicture(argv[1])) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], vips_error_buffer());
        return 1;
    }
    try {
        writeKeywords(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot write the keywords into %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
