#include <vips/vips.h>

#include "tests/support/HostilePictures.h"

#include "tests/support/BmpFile.h"
#include "tests/support/EmbeddedKeywords.h"
#include "tests/support/PngChunks.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include <jpeglib.h>
#include <tiffio.h>

namespace zul::test {
namespace {

[[noreturn]] void fail(const char* what) {
    const std::string detail = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(std::string(what) + ": " + detail);
}

// Red, green and blue of width x height pixels with detail everywhere.
std::vector<unsigned char> pattern(int width, int height) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<unsigned char>(y * 255 / std::max(height - 1, 1));
            p[2] = static_cast<unsigned char>((x / 8 + y / 8) % 2 == 0 ? 200 : 40);
        }
    }
    return rgb;
}

// `rgb` saved in the type of `suffix` (as libvips names savers, e.g. ".png").
QByteArray saved(const std::vector<unsigned char>& rgb, int width, int height, const char* suffix) {
    if (VIPS_INIT("zul-tests") != 0) {
        fail("libvips cannot start");
    }
    VipsImage* image =
        vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    if (image == nullptr) {
        fail("cannot wrap pixels");
    }
    image->Type = VIPS_INTERPRETATION_sRGB;
    void* buffer = nullptr;
    std::size_t length = 0;
    const std::string type = suffix;
    int rc = 0;
    if (type == ".bmp") {
        rc = vips_magicksave_buffer(image, &buffer, &length, "format", "BMP", nullptr);
    } else if (type == ".heic" || type == ".avif") {
        rc = vips_heifsave_buffer(image, &buffer, &length, "compression",
                                  type == ".heic" ? VIPS_FOREIGN_HEIF_COMPRESSION_HEVC
                                                  : VIPS_FOREIGN_HEIF_COMPRESSION_AV1,
                                  "effort", 0, nullptr);
    } else {
        rc = vips_image_write_to_buffer(image, suffix, &buffer, &length, nullptr);
    }
    g_object_unref(image);
    if (rc != 0) {
        fail(suffix);
    }
    QByteArray bytes(static_cast<const char*>(buffer), static_cast<qsizetype>(length));
    g_free(buffer);
    return bytes;
}

QByteArray saved(int width, int height, const char* suffix) {
    return saved(pattern(width, height), width, height, suffix);
}

void put16(QByteArray& bytes, qsizetype at, int value, bool bigEndian) {
    bytes[at + (bigEndian ? 1 : 0)] = static_cast<char>(value & 0xFF);
    bytes[at + (bigEndian ? 0 : 1)] = static_cast<char>(value >> 8 & 0xFF);
}

QByteArray little16(int value) {
    QByteArray bytes(2, 0);
    put16(bytes, 0, value, false);
    return bytes;
}

QByteArray little32(quint32 value) {
    QByteArray bytes(4, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
    return bytes;
}

// A JPEG whose frame header says width x height instead of its own size.
QByteArray jpegClaiming(QByteArray jpeg, int width, int height) {
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const int length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                           static_cast<unsigned char>(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            put16(jpeg, at + 5, height, true);
            put16(jpeg, at + 7, width, true);
            return jpeg;
        }
        at += 2 + length;
    }
    throw std::runtime_error("no frame header in the JPEG");
}

// A PNG whose header says width x height, its checksum made to match.
QByteArray pngClaiming(QByteArray png, quint32 width, quint32 height) {
    // The header chunk comes first, after the signature: 13 bytes of data.
    const QByteArray header =
        PngChunks::bigEndian(width) + PngChunks::bigEndian(height) + png.mid(24, 5);
    return png.replace(8, 25, PngChunks::chunk("IHDR", header));
}

// A GIF of a screen of screenWidth x screenHeight and the given frames, each
// (left, top, width, height) and two pixels of image data.
QByteArray gif(int screenWidth, int screenHeight, const std::vector<std::array<int, 4>>& frames) {
    QByteArray bytes("GIF89a");
    bytes += little16(screenWidth) + little16(screenHeight);
    bytes += QByteArray::fromHex("800000") + QByteArray::fromHex("000000ffffff");
    for (const auto& frame : frames) {
        bytes += '\x2c';
        for (int value : frame) {
            bytes += little16(value);
        }
        bytes += QByteArray::fromHex("00") + QByteArray::fromHex("0202440100");
    }
    return bytes + '\x3b';
}

// A TIFF of width x height 8-bit RGB in a single strip, which holds only
// `data`: uncompressed, or with `deflate` a deflate stream.
QByteArray tiffClaiming(quint32 width, quint32 height, const QByteArray& data, bool deflate) {
    struct Entry {
        int tag, type;
        quint32 value;
    };
    const quint32 entries = 10;
    const quint32 ifdBytes = 2 + entries * 12 + 4;
    const quint32 bitsAt = 8 + ifdBytes;
    const quint32 dataAt = bitsAt + 6;
    const Entry ifd[entries] = {
        {256, 4, width},
        {257, 4, height},
        {258, 3, bitsAt},
        {259, 3, deflate ? 8u : 1u},
        {262, 3, 2},
        {273, 4, dataAt},
        {277, 3, 3},
        {278, 4, height},
        {279, 4, deflate ? static_cast<quint32>(data.size()) : width * 3 * height},
        {284, 3, 1},
    };
    QByteArray bytes = QByteArray("II*\0", 4) + little32(8) + little16(entries);
    for (const Entry& entry : ifd) {
        bytes += little16(entry.tag) + little16(entry.type) + little32(1);
        bytes += entry.type == 3 ? little16(static_cast<int>(entry.value)) + little16(0)
                                 : little32(entry.value);
    }
    bytes[8 + 2 + 2 * 12 + 4] = 3;  // bits per sample: three values, at bitsAt
    bytes += little32(0);
    bytes += little16(8) + little16(8) + little16(8);
    return bytes + data;
}

// A BMP header of width x height 24-bit pixels, followed by `dataBytes`.
QByteArray bmpClaiming(int width, int height, int dataBytes) {
    const quint32 rowBytes = (static_cast<quint32>(width) * 3 + 3) / 4 * 4;
    QByteArray bytes("BM");
    bytes += little32(54 + rowBytes * static_cast<quint32>(height)) + little32(0) + little32(54);
    bytes += little32(40) + little32(static_cast<quint32>(width)) +
             little32(static_cast<quint32>(height));
    bytes += little16(1) + little16(24) + little32(0) + little32(rowBytes * height);
    bytes += little32(2835) + little32(2835) + little32(0) + little32(0);
    return bytes + QByteArray(dataBytes, '\x40');
}

// A DNG of width x height behind an RGGB colour mosaic, linear 16-bit
// samples, that claims `claimWidth` x `claimHeight` when they are not 0.
QByteArray dng(int width, int height, int claimWidth = 0, int claimHeight = 0) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("picture.dng")));
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (tif == nullptr) {
        throw std::runtime_error("cannot write a DNG");
    }
    const std::uint16_t patternDim[] = {2, 2};
    const std::uint8_t mosaic[] = {0, 1, 1, 2};
    const std::uint8_t planeColours[] = {0, 1, 2};
    const std::uint8_t version[] = {1, 4, 0, 0};
    const float xyzToCamera[] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                 0.0415f, 0.0557f,  -0.2040f, 1.0570f};
    const float neutral[] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_MAKE, "ZUL");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test");
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "ZUL Test");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, mosaic);
    TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, 3, planeColours);
    TIFFSetField(tif, TIFFTAG_CFALAYOUT, 1);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyzToCamera);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    const std::vector<unsigned char> rgb = pattern(width, height);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int colour = mosaic[(y % 2) * 2 + x % 2];
            const unsigned value = rgb[(static_cast<std::size_t>(y) * width + x) * 3 + colour];
            row[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(value * value);
        }
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y));
    }
    TIFFClose(tif);
    QFile file(dir.filePath(QStringLiteral("picture.dng")));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read the DNG back");
    }
    QByteArray bytes = file.readAll();
    if (claimWidth > 0) {
        // The first directory's width and height entries, as libtiff wrote them.
        const qsizetype ifd =
            static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
            static_cast<unsigned char>(bytes[6]) << 16 | static_cast<unsigned char>(bytes[7]) << 24;
        const int count = static_cast<unsigned char>(bytes[ifd]) |
                          static_cast<unsigned char>(bytes[ifd + 1]) << 8;
        for (int i = 0; i < count; ++i) {
            const qsizetype entry = ifd + 2 + i * 12;
            const int tag = static_cast<unsigned char>(bytes[entry]) |
                            static_cast<unsigned char>(bytes[entry + 1]) << 8;
            if (tag == 256 || tag == 257) {
                bytes.replace(entry + 8, 4, little32(tag == 256 ? claimWidth : claimHeight));
            }
        }
    }
    return bytes;
}

// `bytes` with two bytes a quarter into them set to 0.
QByteArray zeroedQuarter(QByteArray bytes) {
    bytes[bytes.size() / 4] = 0;
    bytes[bytes.size() / 4 + 1] = 0;
    return bytes;
}

QByteArray firstHalf(const QByteArray& bytes) {
    return bytes.left(bytes.size() / 2);
}

// The keywords of a flood: three too long to keep, `count` different ones,
// and the first of those again five times.
QStringList floodKeywords(int count) {
    QStringList keywords;
    for (int i = 0; i < 3; ++i) {
        keywords.append(QString(300, QLatin1Char('a' + i)));
    }
    for (int i = 0; i < count; ++i) {
        keywords.append(QStringLiteral("k%1").arg(i));
    }
    for (int i = 0; i < 5; ++i) {
        keywords.append(QStringLiteral("k0"));
    }
    return keywords;
}

// How many keywords of floodKeywords(count) an import drops: the long ones
// and those past the most a photo takes; the repeats are the same keyword.
int droppedOfFlood(int count) {
    return 3 + count - 1000;
}

std::vector<std::string> standard(const QStringList& keywords) {
    std::vector<std::string> list;
    for (const QString& keyword : keywords) {
        list.push_back(keyword.toStdString());
    }
    return list;
}

QByteArray bytesOf(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// `png` with an XMP packet whose dc:subject holds `keywords`, in an iTXt
// chunk after the header chunk.
QByteArray withXmpSubject(const QByteArray& png, const QStringList& keywords) {
    const std::string text =
        EmbeddedKeywords::pngXmpText(EmbeddedKeywords::xmpPacket(standard(keywords)));
    return png.left(33) + PngChunks::chunk("iTXt", bytesOf(text)) + png.mid(33);
}

// `jpeg` with IPTC Keywords datasets, one for each of `keywords`.
QByteArray withIptcKeywords(const QByteArray& jpeg, const QStringList& keywords) {
    return jpeg.left(2) + bytesOf(EmbeddedKeywords::jpegIptcSegments(standard(keywords))) +
           jpeg.mid(2);
}

// A file of the PPM family: `header` and then `data`.
QByteArray pnm(const char* header, const QByteArray& data) {
    return QByteArray(header) + data;
}

// The samples of width x height pixels of `samples` samples each as text,
// one decimal number each up to `largest`.
QByteArray textSamples(int width, int height, int samples, int largest) {
    QByteArray text;
    for (int i = 0; i < width * height * samples; ++i) {
        text += QByteArray::number(i * 37 % (largest + 1)) + (i % 12 == 11 ? '\n' : ' ');
    }
    return text;
}

QByteArray binarySamples(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(i * 37 % 256);
    }
    return bytes;
}

// A JPEG of width x height pixels of `components` samples each in `space`,
// its compressor set up further by `setUp` after the defaults.
QByteArray compressedJpeg(const std::vector<unsigned char>& pixels, int width, int height,
                          int components, J_COLOR_SPACE space,
                          const std::function<void(jpeg_compress_struct&)>& setUp) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    setUp(info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row;
    while (info.next_scanline < info.image_height) {
        const auto* start =
            &pixels[static_cast<std::size_t>(info.next_scanline) * width * components];
        row.assign(start, start + static_cast<std::ptrdiff_t>(width) * components);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(length));
    std::free(buffer);
    return bytes;
}

// A progressive JPEG of 190 scans, each a pass over the picture's blocks:
// the DC terms of every component in one, then each AC coefficient of each
// component in a scan of its own.
QByteArray manyScansJpeg(int width, int height) {
    std::vector<jpeg_scan_info> script;
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component) {
        for (int k = 1; k < 64; ++k) {
            script.push_back({1, {component, 0, 0, 0}, k, k, 0, 0});
        }
    }
    return compressedJpeg(pattern(width, height), width, height, 3, JCS_RGB,
                          [&script](jpeg_compress_struct& info) {
                              info.scan_info = script.data();
                              info.num_scans = static_cast<int>(script.size());
                          });
}

// `bytes` with a run of 16 bytes a third into them set to 0xFF.
QByteArray damagedThird(QByteArray bytes) {
    for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 16 && i < bytes.size(); ++i) {
        bytes[i] = '\xFF';
    }
    return bytes;
}

std::vector<HostilePicture> make() {
    const QByteArray jpeg = saved(640, 480, ".jpg");
    const QByteArray png = saved(640, 480, ".png");
    const QByteArray gifPicture = saved(320, 240, ".gif");
    const QByteArray webp = saved(640, 480, ".webp");
    const QByteArray tiff = saved(640, 480, ".tif");
    const QByteArray heic = saved(256, 192, ".heic");
    const QByteArray avif = saved(256, 192, ".avif");
    const QByteArray bmp = saved(640, 480, ".bmp");
    const QByteArray raw = dng(320, 240);
    QByteArray heicFirstBox = heic;
    heicFirstBox.replace(0, 4, QByteArray::fromHex("fffffff0"));
    const std::vector<unsigned char> inks = pattern(512, 512);
    return {
        // Valid pictures with a side under a JPEG block.
        {QStringLiteral("small-1x1.jpg"), saved(1, 1, ".jpg"), true},
        {QStringLiteral("small-7x7.jpg"), saved(7, 7, ".jpg"), true},
        {QStringLiteral("small-3x2000.jpg"), saved(3, 2000, ".jpg"), true},
        {QStringLiteral("small-100x1.jpg"), saved(100, 1, ".jpg"), true},
        // A frame far larger than the screen: the decoder's canvas grows to it.
        {QStringLiteral("frame-65535x65535-on-320x240.gif"), gif(320, 240, {{0, 0, 65535, 65535}}),
         false},
        // A later frame that the screen does not hold, 1.6 GB as a canvas.
        {QStringLiteral("second-frame-20000x20000.gif"),
         gif(320, 240, {{0, 0, 10, 10}, {0, 0, 20000, 20000}}), false},
        // A lossless WebP decodes its whole picture at 4 bytes a pixel.
        {QStringLiteral("flat-lossless-16383x16383.webp"),
         HostilePictures::flatLosslessWebp(16383, 16383), false},
        {QStringLiteral("flat-lossless-6000x4000.webp"),
         HostilePictures::flatLosslessWebp(6000, 4000), true},
        // A CMYK JPEG claiming 22000 x 22000: its data ends after a few rows.
        {QStringLiteral("cmyk-claims-22000x22000.jpg"),
         jpegClaiming(HostilePictures::inkJpeg(inks, 512, 512, false), 22000, 22000), true},
        {QStringLiteral("cmyk.jpg"), HostilePictures::inkJpeg(inks, 512, 512, false), true},
        {QStringLiteral("ycck.jpg"), HostilePictures::inkJpeg(inks, 512, 512, true), true},
        // Headers that claim more than a photo has, or than the file holds.
        {QStringLiteral("claims-60000x60000.jpg"), jpegClaiming(jpeg, 60000, 60000), false},
        // Within the bound of pixels a byte; its data ends early, and the
        // rows it lacks are decoded grey, at a reduced scale.
        {QStringLiteral("claims-20000x20000.jpg"), jpegClaiming(jpeg, 20000, 20000), true},
        {QStringLiteral("claims-60000x60000.png"), pngClaiming(png, 60000, 60000), false},
        {QStringLiteral("claims-20000x20000.png"), pngClaiming(saved(32, 32, ".png"), 20000, 20000),
         false},
        // Within the bound for pixels of one bit, not for its own of 24 bits:
        // deflate cannot pack that many in the file.
        {QStringLiteral("rgb-claims-16383x22000.png"),
         pngClaiming(saved(128, 128, ".png"), 16383, 22000), false},
        // One colour packs close to deflate's limit, and is decoded.
        {QStringLiteral("flat-4000x3000.png"),
         saved(std::vector<unsigned char>(4000 * 3000 * 3, 90), 4000, 3000, ".png"), true},
        {QStringLiteral("claims-30000x30000.tif"),
         tiffClaiming(30000, 30000, QByteArray(4096, '\x80'), false), false},
        {QStringLiteral("uncompressed-20000x20000.tif"),
         tiffClaiming(20000, 20000, QByteArray(4096, '\x80'), false), false},
        // One deflated strip of 1.2 GB: a reader holds a strip whole.
        {QStringLiteral("one-strip-20000x20000.tif"),
         tiffClaiming(20000, 20000, qCompress(QByteArray(4096, '\0')).mid(4), true), false},
        {QStringLiteral("claims-16000x16000.bmp"), bmpClaiming(16000, 16000, 4096), false},
        {QStringLiteral("claims-60000x60000.dng"), dng(320, 240, 60000, 60000), false},
        {QStringLiteral("bad-first-box.heic"), heicFirstBox, false},
        // Cut short.
        {QStringLiteral("cut.jpg"), firstHalf(jpeg), true},
        {QStringLiteral("cut.png"), firstHalf(png), true},
        {QStringLiteral("cut.gif"), firstHalf(gifPicture), true},
        {QStringLiteral("cut.webp"), firstHalf(webp), false},
        // Damaged early in its pixel data: libwebp fails after the decode
        // has started on libvips' worker threads.
        {QStringLiteral("zeroed-lossless.webp"), zeroedQuarter(saved(64, 48, ".webp[lossless]")),
         false},
        {QStringLiteral("cut.tif"), firstHalf(tiff), false},
        {QStringLiteral("cut.heic"), firstHalf(heic), false},
        {QStringLiteral("cut.avif"), firstHalf(avif), false},
        {QStringLiteral("cut.bmp"), firstHalf(bmp), false},
        {QStringLiteral("cut.dng"), firstHalf(raw), false},
        // Whole, for comparison.
        {QStringLiteral("whole.gif"), gifPicture, true},
        {QStringLiteral("whole.webp"), webp, true},
        {QStringLiteral("whole.heic"), heic, true},
        {QStringLiteral("whole.avif"), avif, true},
        {QStringLiteral("whole.bmp"), bmp, true},
        {QStringLiteral("whole.dng"), raw, true},
        // Floods of keywords: the pictures decode, and an import keeps the
        // first keywords a photo takes.
        {QStringLiteral("xmp-keywords-200000.png"),
         withXmpSubject(saved(64, 48, ".png"), floodKeywords(200000)), true,
         droppedOfFlood(200000)},
        {QStringLiteral("iptc-keywords-200000.jpg"),
         withIptcKeywords(saved(64, 48, ".jpg"), floodKeywords(200000)), true,
         droppedOfFlood(200000)},
        // Its image data holds a few thousand pixels; the keywords beside
        // it make the file large enough for the claim.
        {QStringLiteral("claims-64x1048576-beside-keywords.png"),
         withXmpSubject(pngClaiming(saved(64, 48, ".png"), 64, 1048576), floodKeywords(20000)),
         false},
        // The PPM family: headers that claim more than the bytes hold, in
        // every form, and whole pictures of each.
        {QStringLiteral("text-claims-200000x64.ppm"), pnm("P3\n200000 64\n255\n", "1 2 3\n"),
         false},
        {QStringLiteral("text-claims-2000x64-of-spaces.ppm"),
         pnm("P3\n2000 64\n255\n", QByteArray(2000 * 64 * 3, ' ')), false},
        {QStringLiteral("text-claims-30000x20000.pbm"), pnm("P1\n30000 20000\n", "0 1 1 0\n"),
         false},
        {QStringLiteral("text-claims-20000x20000.pgm"), pnm("P2\n20000 20000\n65535\n", "1 2 3\n"),
         false},
        {QStringLiteral("claims-20000x20000.pbm"), pnm("P4\n20000 20000\n", binarySamples(4096)),
         false},
        {QStringLiteral("claims-20000x20000.pgm"),
         pnm("P5\n20000 20000\n255\n", binarySamples(4096)), false},
        {QStringLiteral("one-byte-short.ppm"),
         pnm("P6\n64 48\n255\n", binarySamples(64 * 48 * 3 - 1)), false},
        {QStringLiteral("claims-20000x20000.pnm"),
         pnm("P7\nWIDTH 20000\nHEIGHT 20000\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
             binarySamples(4096)),
         false},
        {QStringLiteral("whole-text.pbm"),
         pnm("P1\n# a comment\n24 16\n", textSamples(24, 16, 1, 1)), true},
        {QStringLiteral("whole-text.pgm"), pnm("P2\n24 16\n255\n", textSamples(24, 16, 1, 255)),
         true},
        {QStringLiteral("whole-text.ppm"), pnm("P3\n24 16\n65535\n", textSamples(24, 16, 3, 65535)),
         true},
        {QStringLiteral("whole.pbm"), pnm("P4\n24 16\n", binarySamples(3 * 16)), true},
        {QStringLiteral("whole.pgm"), pnm("P5\n24 16\n255\n", binarySamples(24 * 16)), true},
        {QStringLiteral("whole.ppm"), pnm("P6\n24 16\n255\n", binarySamples(24 * 16 * 3)), true},
        {QStringLiteral("whole.pnm"),
         pnm("P7\nWIDTH 24\nHEIGHT 16\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
             binarySamples(24 * 16 * 3)),
         true},
        // Whole BMPs of sides that ImageMagick's resource policy refuses
        // (16384 pixels), and a 1-bit scan that it holds at 11 bytes a pixel.
        {QStringLiteral("panorama-20000x2.bmp"), BmpFile{.width = 20000, .height = 2}.bytes(),
         true},
        {QStringLiteral("strip-2x20000.bmp"), BmpFile{.width = 2, .height = 20000}.bytes(), true},
        {QStringLiteral("wide-16385x4.bmp"), BmpFile{.width = 16385, .height = 4}.bytes(), true},
        {QStringLiteral("line-100000x1-of-4-bits.bmp"),
         BmpFile{.width = 100000, .height = 1, .bitCount = 4}.bytes(), true},
        {QStringLiteral("strip-3x40000-of-16-bits.bmp"),
         BmpFile{.width = 3, .height = 40000, .bitCount = 16}.bytes(), true},
        // The thumbnails' averages of a side of 40 million pixels would hold
        // 2 GB: past 8192 pixels a side is decoded in blocks.
        {QStringLiteral("line-40000000x1-of-1-bit.bmp"),
         BmpFile{.width = 40'000'000, .height = 1, .bitCount = 1}.bytes(), true},
        {QStringLiteral("scan-10000x10000-of-1-bit.bmp"),
         BmpFile{.width = 10000, .height = 10000, .bitCount = 1}.bytes(), true},
        // A progressive JPEG of 190 scans, each a pass over every block.
        {QStringLiteral("scans-190.jpg"), manyScansJpeg(640, 480), false},
        {QStringLiteral("damaged.jxl"), damagedThird(saved(64, 48, ".jxl")), false},
    };
}

// Writes bits into bytes, lowest bit first.
class BitWriter {
public:
    void put(quint32 value, int count) {
        for (int i = 0; i < count; ++i, ++m_bits) {
            if (m_bits % 8 == 0) {
                m_bytes.append('\0');
            }
            if ((value >> i & 1u) != 0) {
                m_bytes[m_bytes.size() - 1] =
                    static_cast<char>(m_bytes.back() | static_cast<char>(1 << (m_bits % 8)));
            }
        }
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_bits = 0;
};

}  // namespace

const std::vector<HostilePicture>& HostilePictures::all() {
    static const std::vector<HostilePicture> pictures = make();
    return pictures;
}

QByteArray HostilePictures::inkJpeg(const std::vector<unsigned char>& rgb, int width, int height,
                                    bool ycck) {
    // Inverted inks with black drawn from the darkest part: C' = 255 - C.
    std::vector<unsigned char> cmyk(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const unsigned char* p = &rgb[i * 3];
        const int light = std::max({p[0], p[1], p[2]});
        for (int c = 0; c < 3; ++c) {
            cmyk[i * 4 + c] =
                static_cast<unsigned char>(light == 0 ? 255 : (p[c] * 255 + light / 2) / light);
        }
        cmyk[i * 4 + 3] = static_cast<unsigned char>(light);
    }
    return compressedJpeg(cmyk, width, height, 4, JCS_CMYK, [ycck](jpeg_compress_struct& info) {
        jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
        jpeg_set_quality(&info, 95, TRUE);
    });
}

QByteArray HostilePictures::flatLosslessWebp(int width, int height) {
    BitWriter bits;
    bits.put(static_cast<quint32>(width - 1), 14);
    bits.put(static_cast<quint32>(height - 1), 14);
    bits.put(0, 1);  // no alpha
    bits.put(0, 3);  // version 0
    bits.put(0, 1);  // no transform
    bits.put(0, 1);  // no colour cache
    bits.put(0, 1);  // one group of codes for the whole picture
    // Green, red, blue and alpha: each a code of one symbol, which costs no
    // bit to read; then the distance code, one symbol as well.
    for (quint32 symbol : {128u, 96u, 160u, 255u}) {
        bits.put(1, 1);  // a simple code
        bits.put(0, 1);  // of one symbol
        bits.put(1, 1);  // of 8 bits
        bits.put(symbol, 8);
    }
    bits.put(1, 1);
    bits.put(0, 1);
    bits.put(0, 1);  // of 1 bit
    bits.put(0, 1);
    QByteArray data = '\x2f' + bits.bytes();
    if (data.size() % 2 != 0) {
        data += '\0';
    }
    const QByteArray chunk = "VP8L" + little32(static_cast<quint32>(data.size())) + data;
    return "RIFF" + little32(static_cast<quint32>(4 + chunk.size())) + "WEBP" + chunk;
}

}  // namespace zul::test
