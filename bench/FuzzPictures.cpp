/*
 * Writes a folder of small valid pictures in many formats as starting material for the picture
 * fuzzing. Most are drawn from a deterministic pattern by patternPixels() and saved through
 * libvips; BMP and the PPM family are built byte by byte. recipes() pairs each file name with a
 * writer that returns 0 when it succeeds. make() starts libvips, runs every writer and records why
 * any of them failed, removing the file that failed. list() returns a folder's regular files in
 * sorted order.
 */
#include "bench/FuzzPictures.h"

#include "bench/PictureMutator.h"
#include "tests/support/EmbeddedKeywords.h"

#include <vips/vips.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace zul::bench {
namespace {

namespace fs = std::filesystem;

// Holds one libvips reference and drops it when destroyed, so a throw between making and saving a
// picture does not keep it alive; copying is disabled so the reference is dropped only once.
struct ImageRef {
    VipsImage* image = nullptr;
    explicit ImageRef(VipsImage* made = nullptr) : image(made) {}
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ~ImageRef() {
        if (image != nullptr) {
            g_object_unref(image);
        }
    }
};

// Gradients across and down, a band of blocks and some noise.
std::vector<unsigned char> patternPixels(int width, int height, int bands, int variant) {
    // The noise generator is given a constant together with the variant, so different variants
    // start it differently.
    PictureMutator::Random random(0x2f17u, static_cast<std::uint64_t>(variant));
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bands; ++b) {
                // Even bands ramp from 0 to 255 across the width, odd bands down the height;
                // max(1, …) keeps a one-pixel side from dividing by zero. With width 160, x 80
                // gives 128 and x 159 gives 255.
                const int ramp = b % 2 == 0 ? 255 * x / std::max(1, width - 1)
                                            : 255 * y / std::max(1, height - 1);
                // Each 8-by-8 block whose diagonal index plus the variant is a multiple of 3 adds
                // 60.
                const int block = ((x / 8 + y / 8 + variant) % 3 == 0) ? 60 : 0;
                const int noise = static_cast<int>(random.below(24));
                // Subtracting 30 from noise below 24 keeps the value near the ramp, clamped to a
                // byte: ramp 0, no block and noise 5 give -25, stored as 0. Pixels go row by row
                // with each pixel's bands together.
                pixels[(static_cast<std::size_t>(y) * width + x) * bands + b] =
                    static_cast<unsigned char>(std::clamp(ramp + block + noise - 30, 0, 255));
            }
        }
    }
    return pixels;
}

VipsImage* pattern(int width, int height, int bands, int variant) {
    const std::vector<unsigned char> pixels = patternPixels(width, height, bands, variant);
    // The function copies the buffer, so the local vector may go once it returns.
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                       bands, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        throw std::runtime_error("libvips cannot make a picture");
    }
    // Three or more bands are tagged sRGB, fewer black and white, which tells the savers how to
    // read the bands.
    if (bands >= 3) {
        image->Type = VIPS_INTERPRETATION_sRGB;
    } else {
        image->Type = VIPS_INTERPRETATION_B_W;
    }
    return image;
}

// `frames` pictures stacked as the pages of one animation.
VipsImage* animation(int width, int height, int bands, int frames) {
    // All frames are drawn as one tall pattern; page-height below splits it into `frames` pages of
    // `height` rows each.
    ImageRef stacked(pattern(width, height * frames, bands, 7));
    VipsImage* copy = nullptr;
    // The metadata goes on a fresh copy; the tall original is released when `stacked` goes out of
    // scope, and the caller owns the copy.
    if (vips_copy(stacked.image, &copy, nullptr) != 0) {
        throw std::runtime_error("libvips cannot copy a picture");
    }
    vips_image_set_int(copy, "page-height", height);
    std::vector<int> delays(static_cast<std::size_t>(frames), 100);
    vips_image_set_array_int(copy, "delay", delays.data(), frames);
    vips_image_set_int(copy, "loop", 0);
    return copy;
}

VipsImage* withInterpretation(VipsImage* in, VipsInterpretation type) {
    VipsImage* out = nullptr;
    if (vips_copy(in, &out, "interpretation", type, nullptr) != 0) {
        throw std::runtime_error("libvips cannot copy a picture");
    }
    return out;
}

VipsImage* sixteenBits(VipsImage* in) {
    VipsImage* wide = nullptr;
    // Multiplying by 257 maps 0..255 onto 0..65535 (255 × 257 = 65535), and the cast then stores
    // 16-bit samples.
    if (vips_linear1(in, &wide, 257.0, 0.0, nullptr) != 0) {
        throw std::runtime_error("libvips cannot widen a picture");
    }
    ImageRef held(wide);
    VipsImage* out = nullptr;
    if (vips_cast_ushort(held.image, &out, nullptr) != 0) {
        throw std::runtime_error("libvips cannot widen a picture");
    }
    // Three or more bands become 16-bit RGB, fewer become 16-bit grey.
    out->Type = in->Bands >= 3 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16;
    return out;
}

void appendLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        // Least significant byte first: 54 written in 4 bytes gives 36 00 00 00 in hex.
        out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
    }
}

// An uncompressed bottom-up BMP with a 40-byte header of 1, 4, 8 (a grey
// colour table), 16 (5 bits a colour), 24 or 32 bits a pixel.
std::string bmp(int width, int height, int bits) {
    // Rows are padded to whole 4-byte words: width 90 at 24 bits is 2160 bits, (2160 + 31) / 32 ×
    // 4 = 272 bytes; at 1 bit it is (90 + 31) / 32 × 4 = 12.
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
    // Depths of 8 bits or fewer get a table of 2^bits entries, for example 16 at 4 bits; deeper
    // ones get none.
    const std::uint32_t colours = bits <= 8 ? 1u << bits : 0;
    // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes for each
    // table entry; at 8 bits that is 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = 14 + 40 + colours * 4;
    std::string out = "BM";
    // The file size, then a zero for the two reserved halves, then the pixel offset.
    appendLe(out, offset + stride * height, 4);
    appendLe(out, 0, 4);
    appendLe(out, offset, 4);
    // The info header's fields in order: its size, width, a positive height meaning rows run
    // bottom-up, one plane, the bit count, no compression, the pixel data size, two resolution
    // fields, and zeros for the used and important colours.
    for (const auto& [value, bytes] :
         std::vector<std::pair<std::uint32_t, int>>{{40, 4},
                                                    {std::uint32_t(width), 4},
                                                    {std::uint32_t(height), 4},
                                                    {1, 2},
                                                    {std::uint32_t(bits), 2},
                                                    {0, 4},
                                                    {stride * height, 4},
                                                    {2835, 4},
                                                    {2835, 4},
                                                    {0, 4},
                                                    {0, 4}}) {
        appendLe(out, value, bytes);
    }
    for (std::uint32_t i = 0; i < colours; ++i) {
        // Entry i is the grey i × 255 / (colours − 1), copied into blue, green and red with a zero
        // fourth byte; at 1 bit the entries are 0 and 255, at 4 bits they step by 17.
        appendLe(out, i * 255 / std::max(colours - 1, 1u) * 0x010101u, 4);
    }
    // Grey for the colour tables, colour for the others.
    const int bands = bits <= 8 ? 1 : 3;
    // Every BMP uses pattern variant 11, so same-sized files differ only in how the pixels are
    // encoded.
    const std::vector<unsigned char> pixels = patternPixels(width, height, bands, 11);
    // The bottom row of the pattern is written first, as the positive height requires.
    for (int y = height - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * bands];
            // Byte offset of pixel x: x × bits / 8, so x 5 at 4 bits is byte 2.
            const auto at = static_cast<std::size_t>(x) * bits / 8;
            if (bits <= 8) {
                // The top bits of the grey choose the table entry, which is ORed in from the
                // byte's high end: at 4 bits an even x shifts by 4 and an odd x by 0.
                const unsigned index = p[0] >> (8 - bits);
                row[at] = static_cast<char>(row[at] | index << (8 - bits - x * bits % 8));
            } else if (bits == 16) {
                // Five bits each of red, green and blue packed as 0RRRRRGGGGGBBBBB, stored low
                // byte first.
                const unsigned value = (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3;
                row[at] = static_cast<char>(value & 0xff);
                row[at + 1] = static_cast<char>(value >> 8);
            } else {
                // 24 and 32 bits store blue, green, red; at 32 bits each pixel's fourth byte stays
                // zero, like the row padding.
                row[at] = static_cast<char>(p[2]);
                row[at + 1] = static_cast<char>(p[1]);
                row[at + 2] = static_cast<char>(p[0]);
            }
        }
        out += row;
    }
    return out;
}

// A picture of the PPM family: P1 to P6 (text or binary bitmap, grey map and
// pixel map) or PAM (P7).
std::string pnm(char form, int width, int height) {
    // P1 and P4 are bitmaps, P1 to P3 are text, and P3, P6 and P7 carry three bands.
    const bool bitmap = form == '1' || form == '4';
    const bool text = form >= '1' && form <= '3';
    const int bands = form == '3' || form == '6' || form == '7' ? 3 : 1;
    const std::vector<unsigned char> pixels = patternPixels(width, height, bands, 12);
    std::string out = std::string("P") + form + "\n";
    if (form == '7') {
        // P7 uses a header of named fields; the other forms write a comment line, the size and,
        // except for bitmaps, a maximum of 255.
        out += "WIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
               "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    } else {
        out += "# made by picture_fuzz\n" + std::to_string(width) + " " + std::to_string(height) +
               "\n" + (bitmap ? "" : "255\n");
    }
    for (int y = 0; y < height; ++y) {
        // Only binary bitmaps pack their rows, into whole bytes: a width of 90 takes 12 bytes.
        std::string packed(bitmap && !text ? (width + 7) / 8 : 0, '\0');
        for (int x = 0; x < width * bands; ++x) {
            const unsigned char sample = pixels[static_cast<std::size_t>(y) * width * bands + x];
            if (text) {
                // Text forms write one number for each sample, with a line break after every 16th
                // sample of a row; in a bitmap a sample below 128 is written as 1.
                out += std::to_string(bitmap ? sample < 128 : sample) + (x % 16 == 15 ? "\n" : " ");
            } else if (bitmap) {
                // Bits fill each byte from the high end, and the row's unused last bits stay zero.
                packed[x / 8] = static_cast<char>(packed[x / 8] | (sample < 128) << (7 - x % 8));
            } else {
                out += static_cast<char>(sample);
            }
        }
        // Text rows end with a newline; a binary bitmap adds its packed row here, while binary
        // grey and pixel maps have already added their bytes.
        out += text ? "\n" : packed;
    }
    return out;
}

// An XMP packet whose dc:subject holds `subject`: a starting JPEG and PNG
// carry one, so that the floods of keywords meet one already there.
std::string xmpPacket(const std::string& subject) {
    return test::EmbeddedKeywords::xmpPacket({subject});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or short write leaves the stream failed, and the throw becomes the picture's
    // reason in make().
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The pictures, each a name and how to write it (0 when written).
using Writer = std::function<int(const char* path)>;

std::vector<std::pair<std::string, Writer>> recipes() {
    // save() defers both making and saving until the writer is called; ImageRef releases the
    // picture whether the saver succeeds, fails or throws.
    const auto save = [](std::function<VipsImage*()> make,
                         std::function<int(VipsImage*, const char*)> saver) {
        return [make, saver](const char* path) {
            ImageRef image(make());
            return saver(image.image, path);
        };
    };
    const auto rgb = [](int w, int h, int variant) {
        return [=] { return pattern(w, h, 3, variant); };
    };
    // hand() builds its bytes once, when the list is made, and writes them on each call; it
    // returns 0, and a write failure throws.
    const auto hand = [](std::string bytes) {
        return [bytes](const char* path) {
            writeBytes(path, bytes);
            return 0;
        };
    };
    using S = std::function<int(VipsImage*, const char*)>;
    // jpeg, png, tiff and webp are the plain savers that several entries share.
    const S jpeg = [](VipsImage* i, const char* p) {
        return vips_jpegsave(i, p, "Q", 85, nullptr);
    };
    const S png = [](VipsImage* i, const char* p) { return vips_pngsave(i, p, nullptr); };
    const S tiff = [](VipsImage* i, const char* p) { return vips_tiffsave(i, p, nullptr); };
    const S webp = [](VipsImage* i, const char* p) {
        return vips_webpsave(i, p, "Q", 80, nullptr);
    };
    // Each name's extension decides the format its readers will expect; tiff-as-raw.dng holds TIFF
    // bytes under a raw extension.
    return {
        {"jpeg-baseline.jpg", save(rgb(160, 120, 1), jpeg)},
        {"jpeg-progressive.jpg", save(rgb(160, 120, 2),
                                      [](VipsImage* i, const char* p) {
                                          return vips_jpegsave(i, p, "Q", 85, "interlace", TRUE,
                                                               nullptr);
                                      })},
        {"jpeg-1x1.jpg", save(rgb(1, 1, 3), jpeg)},
        {"jpeg-7x7.jpg", save(rgb(7, 7, 4), jpeg)},
        {"jpeg-3x200.jpg", save(rgb(3, 200, 5), jpeg)},
        {"jpeg-grey.jpg", save([] { return pattern(96, 64, 1, 6); }, jpeg)},
        {"jpeg-cmyk.jpg", save(
                              [] {
                                  ImageRef four(pattern(96, 64, 4, 8));
                                  // The four-band pattern is retagged CMYK on a copy; the original
                                  // is released when the lambda returns.
                                  return withInterpretation(four.image, VIPS_INTERPRETATION_CMYK);
                              },
                              jpeg)},
        {"jpeg-turned.jpg", save(
                                [] {
                                    ImageRef plain(pattern(120, 80, 3, 9));
                                    VipsImage* copy =
                                        withInterpretation(plain.image, VIPS_INTERPRETATION_sRGB);
                                    // The orientation is set only as metadata on the copy; the
                                    // pixels stay as drawn.
                                    vips_image_set_int(copy, VIPS_META_ORIENTATION, 6);
                                    return copy;
                                },
                                jpeg)},
        {"png-rgb.png", save(rgb(128, 96, 10), png)},
        {"png-rgba.png", save([] { return pattern(64, 64, 4, 12); }, png)},
        {"png-grey-interlaced.png", save([] { return pattern(80, 60, 1, 13); },
                                         [](VipsImage* i, const char* p) {
                                             return vips_pngsave(i, p, "interlace", TRUE, nullptr);
                                         })},
        {"png-16bit.png", save(
                              [] {
                                  ImageRef eight(pattern(64, 48, 3, 14));
                                  return sixteenBits(eight.image);
                              },
                              png)},
        {"png-palette.png", save(rgb(64, 48, 15),
                                 [](VipsImage* i, const char* p) {
                                     // The palette option with a bit depth of 8 saves the RGB
                                     // pattern as an indexed PNG.
                                     return vips_pngsave(i, p, "palette", TRUE, "bitdepth", 8,
                                                         nullptr);
                                 })},
        {"png-1bit.png", save([] { return pattern(64, 48, 1, 16); },
                              [](VipsImage* i, const char* p) {
                                  return vips_pngsave(i, p, "bitdepth", 1, nullptr);
                              })},
        {"gif-still.gif",
         save(rgb(96, 64, 17),
              [](VipsImage* i, const char* p) { return vips_gifsave(i, p, nullptr); })},
        {"gif-animated.gif",
         save([] { return animation(64, 48, 3, 3); },
              [](VipsImage* i, const char* p) { return vips_gifsave(i, p, nullptr); })},
        {"webp-lossy.webp", save(rgb(128, 96, 18), webp)},
        {"webp-lossless.webp", save([] { return pattern(64, 48, 4, 19); },
                                    [](VipsImage* i, const char* p) {
                                        return vips_webpsave(i, p, "lossless", TRUE, nullptr);
                                    })},
        {"webp-animated.webp", save([] { return animation(64, 48, 3, 3); }, webp)},
        {"tiff-strip.tif", save(rgb(96, 64, 20), tiff)},
        {"tiff-tile.tif", save(rgb(96, 80, 21),
                               [](VipsImage* i, const char* p) {
                                   return vips_tiffsave(i, p, "tile", TRUE, "tile_width", 32,
                                                        "tile_height", 32, nullptr);
                               })},
        {"tiff-deflate.tif", save(rgb(96, 64, 22),
                                  [](VipsImage* i, const char* p) {
                                      return vips_tiffsave(i, p, "compression",
                                                           VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE,
                                                           nullptr);
                                  })},
        {"tiff-lzw-16bit.tif", save(
                                   [] {
                                       ImageRef eight(pattern(64, 48, 3, 23));
                                       return sixteenBits(eight.image);
                                   },
                                   [](VipsImage* i, const char* p) {
                                       return vips_tiffsave(i, p, "compression",
                                                            VIPS_FOREIGN_TIFF_COMPRESSION_LZW,
                                                            nullptr);
                                   })},
        {"tiff-as-raw.dng", save(rgb(96, 64, 24), tiff)},
        {"heif.heic", save(rgb(128, 96, 25),
                           [](VipsImage* i, const char* p) {
                               // HEIC and AVIF both go through vips_heifsave and differ in
                               // compression; AVIF also sets its effort.
                               return vips_heifsave(i, p, "compression",
                                                    VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, "Q", 60,
                                                    nullptr);
                           })},
        {"avif.avif", save(rgb(128, 96, 26),
                           [](VipsImage* i, const char* p) {
                               return vips_heifsave(i, p, "compression",
                                                    VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "Q", 60,
                                                    "effort", 2, nullptr);
                           })},
        {"bmp-24.bmp", hand(bmp(90, 60, 24))},
        {"bmp-8.bmp", hand(bmp(90, 60, 8))},
        {"bmp-1.bmp", hand(bmp(90, 60, 1))},
        {"bmp-4.bmp", hand(bmp(90, 60, 4))},
        {"bmp-16.bmp", hand(bmp(90, 60, 16))},
        {"bmp-32.bmp", hand(bmp(90, 60, 32))},
        {"pnm-p1.pbm", hand(pnm('1', 40, 30))},
        {"pnm-p2.pgm", hand(pnm('2', 40, 30))},
        {"pnm-p3.ppm", hand(pnm('3', 40, 30))},
        {"pnm-p4.pbm", hand(pnm('4', 90, 60))},
        {"pnm-p5.pgm", hand(pnm('5', 90, 60))},
        {"pnm-p6.ppm", hand(pnm('6', 90, 60))},
        {"pnm-p7.pam", hand(pnm('7', 90, 60))},
        {"jpeg-keywords.jpg", save(rgb(120, 80, 27),
                                   [](VipsImage* i, const char* p) {
                                       // The packet is attached before saving, so the file already
                                       // holds the keyword Holiday.
                                       const std::string xmp = xmpPacket("Holiday");
                                       vips_image_set_blob_copy(i, VIPS_META_XMP_NAME, xmp.data(),
                                                                xmp.size());
                                       return vips_jpegsave(i, p, "Q", 85, nullptr);
                                   })},
        {"png-xmp.png", save(rgb(96, 64, 28),
                             [](VipsImage* i, const char* p) {
                                 const std::string xmp = xmpPacket("Beach");
                                 vips_image_set_blob_copy(i, VIPS_META_XMP_NAME, xmp.data(),
                                                          xmp.size());
                                 return vips_pngsave(i, p, nullptr);
                             })},
    };
}

}  // namespace

std::vector<FuzzPictures::Made> FuzzPictures::make(const fs::path& folder) {
    // Runs on every make(); a failure throws with libvips' error text.
    if (VIPS_INIT("picture_fuzz") != 0) {
        throw std::runtime_error(std::string("libvips cannot start: ") + vips_error_buffer());
    }
    fs::create_directories(folder);
    std::vector<Made> made;
    // Each recipe runs independently, and a failing one does not stop the rest.
    for (const auto& [name, write] : recipes()) {
        const fs::path path = folder / name;
        Made picture{name, {}};
        try {
            // A non-zero return takes libvips' error text and then clears the buffer, so the next
            // failure's reason does not include this one's.
            if (write(path.c_str()) != 0) {
                picture.why = vips_error_buffer();
                vips_error_clear();
            }
        } catch (const std::exception& e) {
            picture.why = e.what();
        }
        // The failed picture's file is removed so that list() does not return it, and trailing
        // newlines are cut from the reason: "x\n\n" becomes "x".
        if (!picture.why.empty()) {
            fs::remove(path);
            picture.why.erase(picture.why.find_last_not_of('\n') + 1);
        }
        made.push_back(picture);
    }
    return made;
}

std::vector<fs::path> FuzzPictures::list(const fs::path& folder) {
    std::vector<fs::path> files;
    // A path that is missing or is not a folder gives an empty list.
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    // Sorting makes every run see the pictures in the same order, whatever order the directory
    // gives.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace zul::bench
