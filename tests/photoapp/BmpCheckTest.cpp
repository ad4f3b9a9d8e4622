/*
 * Tests BmpCheck::wholePicture, which reads a BMP's headers and answers a size for files it takes
 * as whole and plain. Its answer is held against libvips' decoder and against the photo import.
 * The case lists are built from zul::test::BmpFile descriptions: wholePictures and the files
 * libvips writes must get a size, and picturesLeftToTheDecoder must get nothing. The fixture
 * writes each case to a numbered file in a fresh folder. The tests compare the check with what the
 * decoder reads, the import with the check on and off, and what a whole library import keeps or
 * skips.
 */
#include <vips/vips.h>

#include "photoapp/BmpCheck.h"

#include "photoapp/PhotoLibrary.h"
#include "photoapp/PictureMetadata.h"
#include "platform/PictureDecoder.h"
#include "platform/PictureLimits.h"
#include "tests/support/BmpFile.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace photoapp;
using zul::test::TestPictures;

namespace {

using Bmp = zul::test::BmpFile;
// Used as the colour-space value of a 124-byte header in the cases that name an embedded or a
// linked profile.
constexpr std::uint32_t kEmbeddedProfile = Bmp::kEmbeddedProfile;
constexpr std::uint32_t kLinkedProfile = Bmp::kLinkedProfile;

// How libvips reads a file the check accepts.
enum class Today {
    // libvips reads the same size the check answers, so the first test compares the two.
    Agrees,
    // ImageMagick, through which libvips reads a BMP's header, refuses a
    // side of 16,384 pixels or more by the resource policy of this system:
    // libvips cannot tell the size, though the decoder reads the picture
    // itself.
    MagickRefusesItsHeader,
};

// An empty `whole` means the check must answer nothing and leave the file to the decoder. `today`
// says whether the first test may ask libvips for the size as well.
struct Case {
    std::string name;
    QByteArray bytes;
    std::optional<BmpCheck::Size> whole;  // the check's answer
    Today today = Today::Agrees;
};

// Wraps a size for Case::whole, so each expected answer reads as two numbers.
std::optional<BmpCheck::Size> sized(std::int64_t width, std::int64_t height) {
    return BmpCheck::Size{width, height};
}

// Files the check must take: each header of 40, 108 and 124 bytes with each listed depth, both
// bottom up and top down, plus the 12-byte core header and single cases for masks, stated sizes,
// gaps and a very wide picture. The default description is 13 x 7 pixels.
std::vector<Case> wholePictures() {
    std::vector<Case> cases;
    for (const std::uint32_t header : {40u, 108u, 124u}) {
        for (const std::uint32_t bits : {1u, 4u, 8u, 16u, 24u, 32u}) {
            const std::string name =
                std::to_string(header) + "-byte header, " + std::to_string(bits) + " bits";
            Bmp bmp{.headerBytes = header, .bitCount = bits};
            cases.push_back({name, bmp.bytes(), sized(13, 7)});
            // A negative height stores the rows top down, and the answered height is still 7.
            bmp.height = -7;
            cases.push_back({name + ", top down", bmp.bytes(), sized(13, 7)});
        }
    }
    // The core header is tried without 16 and 32 bits; 16 bits in a core header is among the files
    // left to the decoder.
    for (const std::uint32_t bits : {1u, 4u, 8u, 24u}) {
        cases.push_back({"core header, " + std::to_string(bits) + " bits",
                         Bmp{.headerBytes = 12, .bitCount = bits}.bytes(), sized(13, 7)});
    }
    // Red, green, blue and alpha masks for the cases of compression 3, where the masks say which
    // bits of a pixel hold which channel.
    const std::array<std::uint32_t, 4> rgb565{0xF800, 0x07E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> argb4444{0x0F00, 0x00F0, 0x000F, 0xF000};
    const std::array<std::uint32_t, 4> argb8888{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // Each of these is still whole: a stated file size of 0 or below the file's, unused masks, a
    // short colour table or a gap before the rows must not stop the check from answering the size.
    cases.insert(
        cases.end(),
        {
            {"the one-size library's 64 x 64 pixels of 24 bits",
             Bmp{.width = 64, .height = 64}.bytes(), sized(64, 64)},
            {"one pixel of 1 bit: a file shorter than the largest header",
             Bmp{.width = 1, .height = 1, .bitCount = 1}.bytes(), sized(1, 1)},
            {"core header, one pixel: a file shorter than the largest header",
             Bmp{.headerBytes = 12, .width = 1, .height = 1}.bytes(), sized(1, 1)},
            {"16-bit masks after a 40-byte header",
             Bmp{.bitCount = 16, .compression = 3, .masks = rgb565}.bytes(), sized(13, 7)},
            {"16-bit masks with alpha, 108-byte header, top down",
             Bmp{.headerBytes = 108,
                 .height = -7,
                 .bitCount = 16,
                 .compression = 3,
                 .masks = argb4444}
                 .bytes(),
             sized(13, 7)},
            {"32-bit masks with alpha, 124-byte header",
             Bmp{.headerBytes = 124, .bitCount = 32, .compression = 3, .masks = argb8888}.bytes(),
             sized(13, 7)},
            {"masks in a 108-byte header of an uncompressed picture are not used",
             Bmp{.headerBytes = 108, .bitCount = 16, .masks = {0xFFFFFFFF, 1, 1, 1}}.bytes(),
             sized(13, 7)},
            {"two colours for 8 bits: pixels index past the table",
             Bmp{.bitCount = 8, .coloursUsed = 2}.bytes(), sized(13, 7)},
            {"a gap between the colour table and the rows", Bmp{.bitCount = 4, .gap = 100}.bytes(),
             sized(13, 7)},
            {"a stated file size of 0", Bmp{.statedSize = 0}.bytes(), sized(13, 7)},
            {"a stated file size below the file's", Bmp{.statedSize = 60}.bytes(), sized(13, 7)},
            {"calibrated colours, 108-byte header",
             Bmp{.headerBytes = 108, .colourSpace = 0}.bytes(), sized(13, 7)},
            {"20,000 x 1 pixels", Bmp{.width = 20000, .height = 1, .bitCount = 1}.bytes(),
             sized(20000, 1), Today::MagickRefusesItsHeader},
        });
    return cases;
}

// A picture of 4 x 2 pixels of 8 or 4 bits given as run-length codes.
QByteArray runLengthCoded(std::uint32_t bitCount, const QByteArray& codes) {
    // With no pixel bytes written, the codes placed after the headers are the picture's data; 8
    // bits use compression 1 and 4 bits compression 2.
    return Bmp{.width = 4,
               .height = 2,
               .bitCount = bitCount,
               .compression = bitCount == 8 ? 1u : 2u,
               .pixelBytes = 0,
               .after = codes}
        .bytes();
}

// Files the check must answer nothing for, whether the decoder can read them or not. They cover
// cut rows or tables, impossible or huge sizes, odd planes, depths and header lengths, and
// run-length or embedded codings. They also cover bad masks, tables that don't fit the depth,
// stated sizes past the end, any bytes after the rows, and files cut inside their headers.
std::vector<Case> picturesLeftToTheDecoder() {
    std::vector<Case> cases;
    for (const std::uint32_t header : {12u, 40u, 108u, 124u}) {
        const std::string name = std::to_string(header) + "-byte header";
        const Bmp bmp{.headerBytes = header, .height = 70, .bitCount = 8};
        Bmp cut = bmp;
        // At 8 bits, 13 pixels pad to 16 bytes a row, so 70 rows take 1,120 bytes; 1,119 leaves
        // the last row one byte short.
        cut.pixelBytes = 16 * 70 - 1;
        cases.push_back({name + ", the last byte of the rows missing", cut.bytes(), {}});
        // 16 * 67 = 1,072 bytes: the rows of 67 of the 70 lines, three whole rows gone.
        cut.pixelBytes = 16 * 67;
        cases.push_back({name + ", three rows missing", cut.bytes(), {}});
        Bmp table = bmp;
        // Only 16 entries are written and no rows at all, so the file ends inside the colour table
        // of the 8-bit picture.
        table.tableEntries = 16;
        table.pixelBytes = 0;
        cases.push_back({name + ", the colour table beyond the file's end", table.bytes(), {}});
    }
    const std::array<std::uint32_t, 4> rgb565{0xF800, 0x07E0, 0x001F, 0};
    // Claimed sizes far past the bytes present must be declined, not trusted. INT32_MIN has no
    // positive height to answer, and INT32_MAX x 1 at the default 24 bits would need over 6 GB of
    // rows in a file of 100.
    cases.insert(
        cases.end(),
        {
            {"zero width", Bmp{.width = 0}.bytes(), {}},
            {"zero height", Bmp{.height = 0}.bytes(), {}},
            {"negative width", Bmp{.width = -13}.bytes(), {}},
            {"the least height", Bmp{.height = INT32_MIN, .pixelBytes = 100}.bytes(), {}},
            {"100,000 x 100,000 pixels claimed in a small file",
             Bmp{.width = 100000, .height = 100000, .pixelBytes = 100}.bytes(),
             {}},
            {"2^31 - 1 x 1 pixels claimed in a small file",
             Bmp{.width = INT32_MAX, .height = 1, .pixelBytes = 100}.bytes(),
             {}},
            {"core header claiming 32,768 x 32,767 pixels in a small file",
             Bmp{.headerBytes = 12,
                 .width = 32768,
                 .height = 32767,
                 .bitCount = 1,
                 .pixelBytes = 100}
                 .bytes(),
             {}},
            {"no planes", Bmp{.planes = 0}.bytes(), {}},
            {"two planes", Bmp{.planes = 2}.bytes(), {}},
            {"0 bits", Bmp{.bitCount = 0, .pixelBytes = 100}.bytes(), {}},
            {"2 bits", Bmp{.bitCount = 2}.bytes(), {}},
            {"64 bits", Bmp{.bitCount = 64}.bytes(), {}},
            {"16 bits in a core header", Bmp{.headerBytes = 12, .bitCount = 16}.bytes(), {}},
            {"the rows' offset past the end", Bmp{.pixelsAt = 100000}.bytes(), {}},
            {"the rows' offset inside the headers", Bmp{.pixelsAt = 20}.bytes(), {}},
            {"the rows' offset 0", Bmp{.pixelsAt = 0}.bytes(), {}},
            {"run-length coded, 8 bits",
             runLengthCoded(8, QByteArray("\x04\x01\x00\x00\x04\x02\x00\x01", 8)),
             {}},
            {"run-length coded, 4 bits",
             runLengthCoded(4, QByteArray("\x04\x12\x00\x00\x04\x34\x00\x01", 8)),
             {}},
            {"run-length codes that overrun the picture",
             runLengthCoded(8, QByteArray("\xC8\x01\x00\x00", 4)),
             {}},
            {"a JPEG inside",
             Bmp{.bitCount = 0, .compression = 4, .after = "\xFF\xD8garbage"}.bytes(),
             {}},
            {"a PNG inside",
             Bmp{.bitCount = 0, .compression = 5, .after = "\x89PNGgarbage"}.bytes(),
             {}},
            {"masks with alpha after a 40-byte header",
             Bmp{.bitCount = 32, .compression = 6, .masks = rgb565}.bytes(),
             {}},
            {"masks of 24 bits",
             Bmp{.compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF, 0}}.bytes(),
             {}},
            {"masks of 8 bits",
             Bmp{.bitCount = 8, .compression = 3, .masks = {0xE0, 0x1C, 3, 0}}.bytes(),
             {}},
            {"an empty mask",
             Bmp{.bitCount = 16, .compression = 3, .masks = {0xF800, 0, 0x1F, 0}}.bytes(),
             {}},
            {"overlapping masks",
             Bmp{.bitCount = 16, .compression = 3, .masks = {0xFF00, 0xFF00, 0xFF, 0}}.bytes(),
             {}},
            {"a mask of two runs",
             Bmp{.bitCount = 16, .compression = 3, .masks = {0xF00F, 0x00F0, 0x0F00, 0}}.bytes(),
             {}},
            {"a mask beyond the pixel",
             Bmp{.bitCount = 16, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF, 0}}.bytes(),
             {}},
            {"the masks cut off by the end",
             Bmp{.width = 1, .height = 1, .bitCount = 16, .compression = 3, .masks = rgb565}
                 .bytes()
                 .left(14 + 40 + 6),
             {}},
            {"257 colours for 8 bits", Bmp{.bitCount = 8, .coloursUsed = 257}.bytes(), {}},
            {"3 colours for 1 bit", Bmp{.bitCount = 1, .coloursUsed = 3}.bytes(), {}},
            {"a colour table for 24 bits", Bmp{.coloursUsed = 2, .tableEntries = 2}.bytes(), {}},
            {"a core header with 16 of its 256 colours",
             Bmp{.headerBytes = 12, .bitCount = 8, .tableEntries = 16}.bytes(),
             {}},
            {"a stated file size beyond the file's", Bmp{.statedSize = 100000}.bytes(), {}},
            {"one byte after the rows", Bmp{.after = "B"}.bytes(), {}},
            {"two zero bytes after the rows", Bmp{.after = QByteArray(2, '\0')}.bytes(), {}},
            {"\"BM\" and garbage after the rows",
             Bmp{.after = "BM" + QByteArray(60, '\xFF')}.bytes(),
             {}},
            {"a second picture after the rows", Bmp{.after = Bmp{}.bytes()}.bytes(), {}},
            {"52-byte header", Bmp{.headerBytes = 52}.bytes(), {}},
            {"56-byte header", Bmp{.headerBytes = 56}.bytes(), {}},
            {"64-byte header", Bmp{.headerBytes = 64}.bytes(), {}},
            {"an embedded colour profile that is not there",
             Bmp{.headerBytes = 124, .colourSpace = kEmbeddedProfile}.bytes(),
             {}},
            {"a linked colour profile, 124-byte header",
             Bmp{.headerBytes = 124, .colourSpace = kLinkedProfile}.bytes(),
             {}},
            {"the headers cut off by the end", Bmp{}.bytes().left(30), {}},
            {"the file header alone", Bmp{}.bytes().left(14), {}},
            {"\"BM\" alone", QByteArray("BM"), {}},
            {"an OS/2 bitmap array", "BA" + Bmp{}.bytes().mid(2), {}},
        });
    return cases;
}

// A BMP that ImageMagick, libvips' writer of BMP files, makes.
QByteArray magickBmp(const QString& path, int bands) {
    // vips_black makes a 13 x 7 black picture of `bands` bands: 1 for grey and 4 for colour with
    // alpha. A failure is recorded and the error buffer cleared, and the bytes then read back are
    // whatever lies at `path`.
    VipsImage* black = nullptr;
    if (vips_black(&black, 13, 7, "bands", bands, nullptr) != 0 ||
        vips_magicksave(black, QFile::encodeName(path).constData(), "format", "bmp", nullptr) !=
            0) {
        ADD_FAILURE() << "libvips cannot write a BMP: " << vips_error_buffer();
        vips_error_clear();
    }
    // The picture may exist even when saving failed, so it is released on both paths.
    if (black != nullptr) {
        g_object_unref(black);
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

std::vector<Case> picturesOfTheDecodersWriter(const QString& scratch) {
    // The pattern of 13 x 7 pixels and 3 bands is read back as bytes. Like the grey and alpha
    // files below it, it must be given that size.
    const QString pattern = scratch + QStringLiteral("/pattern.bmp");
    TestPictures::writePattern(pattern, 13, 7, 3);
    QFile file(pattern);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return {
        {"written by libvips: colour", file.readAll(), sized(13, 7)},
        {"written by libvips: grey", magickBmp(scratch + QStringLiteral("/grey.bmp"), 1),
         sized(13, 7)},
        {"written by libvips: colour and alpha",
         magickBmp(scratch + QStringLiteral("/alpha.bmp"), 4), sized(13, 7)},
    };
}

// The size libvips reads from the header, when the picture decoder of the
// visual hash decodes every pixel; without exiv2 or the import's other
// readers.
std::optional<BmpCheck::Size> decoderReads(const QString& path) {
    QString note;
    // libvips is asked for the size only after the decoder's thumbnails call has answered
    // something; a file it cannot decode answers nothing.
    if (platform::PictureDecoder::thumbnails(path, {8}, {}, note).empty()) {
        return std::nullopt;
    }
    // While frozen, libvips records no error, so a file it cannot open leaves no message behind;
    // thaw restores recording.
    vips_error_freeze();
    VipsImage* image = vips_image_new_from_file(QFile::encodeName(path).constData(), nullptr);
    std::optional<BmpCheck::Size> size;
    if (image != nullptr) {
        size = BmpCheck::Size{vips_image_get_width(image), vips_image_get_height(image)};
        g_object_unref(image);
    }
    vips_error_thaw();
    return size;
}

std::string text(const std::optional<BmpCheck::Size>& size) {
    // Sizes are compared as text so a failed expectation prints them; an empty answer reads
    // "nothing".
    return size ? std::to_string(size->width) + " x " + std::to_string(size->height) : "nothing";
}

// What the import reads from the file: the picture's size, date and
// keywords, or why it is refused.
std::string importReads(const QString& path, PictureMetadata::BmpDecodeCheck check) {
    QString whyNot;
    // A refused file answers its reason. An accepted one answers its size, then a date and
    // keywords only where present, so a BMP with neither reads exactly as text() of its size.
    const std::optional<PictureMetadata> metadata = PictureMetadata::read(path, &whyNot, check);
    if (!metadata) {
        return "refused: " + whyNot.toStdString();
    }
    return text(BmpCheck::Size{metadata->width, metadata->height}) +
           (metadata->dateTaken ? ", taken " + metadata->dateTaken->toString().toStdString() : "") +
           (metadata->keywords.isEmpty() ? "" : ", " + metadata->keywords.join(',').toStdString());
}

std::optional<BmpCheck::Size> checkOf(const QByteArray& bytes) {
    // Gives the check at most the first kHeaderBytes of the file, the file's full length and the
    // decoder's pixel limit; a file shorter than kHeaderBytes is passed whole.
    return BmpCheck::wholePicture(
        QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), BmpCheck::kHeaderBytes)),
        bytes.size(), platform::PictureLimits::kMaxPixels);
}

class BmpCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from an empty folder, so files from an earlier test never join the
        // folder import of the last one.
        m_folder = zul::test::testHome() + QStringLiteral("/bmps");
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
    }

    // Writes each case into a file of its own; answers the files' paths.
    std::vector<QString> write(const std::vector<Case>& cases) {
        std::vector<QString> paths;
        // Names are padded to three digits (case-000.bmp, case-001.bmp, ...), and paths[i] belongs
        // to cases[i].
        for (std::size_t i = 0; i < cases.size(); ++i) {
            paths.push_back(m_folder +
                            QStringLiteral("/case-%1.bmp").arg(i, 3, 10, QLatin1Char('0')));
            TestPictures::writeBytes(paths.back(), cases[i].bytes);
        }
        return paths;
    }

    QString m_folder;
};

// Each whole picture must get one size from the check, from libvips after a full decode, and from
// the import with the check first or with the decoder alone.
TEST_F(BmpCheckTest, AnswersForWholePlainPicturesAsTheDecoderDoes) {
    std::vector<Case> cases = wholePictures();
    const std::vector<Case> more = picturesOfTheDecodersWriter(zul::test::testHome());
    cases.insert(cases.end(), more.begin(), more.end());
    const std::vector<QString> paths = write(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // ASSERT ends the test at the first case the check itself misjudges.
        ASSERT_EQ(text(checkOf(c.bytes)), text(c.whole));
        if (c.today != Today::MagickRefusesItsHeader) {
            EXPECT_EQ(text(decoderReads(paths[i])), text(c.whole)) << "the decoder tells the same";
        } else {
            // libvips cannot give this file's size, so the case asks only that the decoder reads
            // its pixels.
            QString note;
            EXPECT_FALSE(platform::PictureDecoder::thumbnails(paths[i], {8}, {}, note).empty());
        }
        const std::string withCheck =
            importReads(paths[i], PictureMetadata::BmpDecodeCheck::HeadersFirst);
        // The import must answer the bare size, since a BMP holds no date and no keywords.
        EXPECT_EQ(withCheck, text(c.whole)) << "no date and no keywords: a BMP holds none";
        // Turning the check off must not change what the import reads.
        EXPECT_EQ(withCheck, importReads(paths[i], PictureMetadata::BmpDecodeCheck::DecoderAlone));
    }
}

// For each file the check declines, the import must read the same with the check first as with the
// decoder alone, whether that is a size or a refusal with its reason.
TEST_F(BmpCheckTest, LeavesEveryOtherFileToTheDecoder) {
    const std::vector<Case> cases = picturesLeftToTheDecoder();
    const std::vector<QString> paths = write(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(checkOf(c.bytes)), "nothing");
        EXPECT_EQ(importReads(paths[i], PictureMetadata::BmpDecodeCheck::HeadersFirst),
                  importReads(paths[i], PictureMetadata::BmpDecodeCheck::DecoderAlone));
    }
}

// A whole file must be kept with the check's size; any other file must end as the decoder alone
// reads it. The library's kept and skipped files are gathered by path and compared with that.
TEST_F(BmpCheckTest, TheImportTakesWholeBmpsWithTheirSizesAndSkipsTheBrokenOnes) {
    std::vector<Case> cases = wholePictures();
    const std::vector<Case> broken = picturesLeftToTheDecoder();
    cases.insert(cases.end(), broken.begin(), broken.end());
    const std::vector<QString> paths = write(cases);
    std::map<QString, std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // For the broken files, the expected outcome comes from reading each file with the decoder
        // alone before the library is made.
        expected[paths[i]] =
            cases[i].whole ? text(cases[i].whole)
                           : importReads(paths[i], PictureMetadata::BmpDecodeCheck::DecoderAlone);
    }
    PhotoLibrary library =
        PhotoLibrary::create(zul::test::testHome() + QStringLiteral("/Bmps.photolibrary"));

    const ImportResult result = library.importPaths({m_folder});

    std::map<QString, std::string> imported;
    for (const PhotoRecord& photo : library.list()) {
        // Kept and skipped files land in one map by path, so a path that turns up in neither
        // leaves the maps unequal.
        imported[photo.originalPath] = text(BmpCheck::Size{photo.width, photo.height});
    }
    for (const ImportResult::Skipped& skipped : result.skipped) {
        imported[skipped.path] = "refused: " + skipped.reason.toStdString();
    }
    EXPECT_EQ(imported, expected);
}

}  // namespace
