/*
 * Tests the decoder's own BMP reader against ImageMagick. BMP files are built from BmpFile
 * descriptions, thumbnailed by PictureDecoder, and compared with thumbnails of a PNG that
 * ImageMagick decodes through libvips from the same file. The cases cover header sizes, bit
 * depths, row order, bit-field masks and a short colour table. Two further tests check that a
 * four-bit mask is stretched to the full range, and that a picture wider than
 * BlockRows::kMaxDecodedSide is decoded in blocks and still gives exact cells. The first test
 * starts the decoder before decoding anything.
 */
#include <vips/vips.h>

#include "platform/BlockRows.h"
#include "platform/PictureDecoder.h"

#include "tests/support/BmpFile.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zul {
namespace {

using platform::PictureDecoder;
using test::BmpFile;

// Each decode gives one square per side, in this order, so index i of a result matches kSides[i].
const std::vector<int> kSides = {8, 32};

// Any note from the decoder is dropped, and the third argument is passed empty.
std::vector<std::vector<unsigned char>> thumbnails(const QString& path) {
    QString note;
    return PictureDecoder::thumbnails(path, kSides, {}, note);
}

// The thumbnails of the picture as ImageMagick decodes it (through libvips,
// as the decoder read BMP files before it read them itself), by way of a PNG
// of its pixels.
std::vector<std::vector<unsigned char>> throughImageMagick(const QString& bmp) {
    // The PNG is written next to the BMP, so each case's reference gets its own file.
    const QString png = bmp + QStringLiteral(".png");
    VipsImage* image = nullptr;
    // The || short-circuits, so the PNG is saved only if loading succeeded. Clearing the error
    // buffer keeps this message out of later failures. On failure the PNG may be missing and the
    // comparison below fails with it.
    if (vips_magickload(QFile::encodeName(bmp).constData(), &image, nullptr) != 0 ||
        vips_pngsave(image, QFile::encodeName(png).constData(), nullptr) != 0) {
        ADD_FAILURE() << "ImageMagick does not read it: " << vips_error_buffer();
        vips_error_clear();
    }
    // The image is released whether or not saving succeeded, because loading may have set it
    // before the save failed.
    if (image != nullptr) {
        g_object_unref(image);
    }
    return thumbnails(png);
}

TEST(BmpReaderTest, EveryPlainLayoutDecodesAsImageMagickDecodesIt) {
    ASSERT_TRUE(PictureDecoder::start());
    struct Case {
        std::string name;
        BmpFile bmp;
    };
    std::vector<Case> cases;
    // 2 headers × 6 depths × 2 heights make 24 cases, and a negative height stores rows top down.
    // A width of 41 needs row padding at every depth: at 24 bits a row is 123 bytes, padded to
    // 124, and at 1 bit it is 6 bytes, padded to 8.
    for (const std::uint32_t header : {40u, 124u}) {
        for (const std::uint32_t bits : {1u, 4u, 8u, 16u, 24u, 32u}) {
            for (const std::int32_t height : {37, -37}) {
                cases.push_back(
                    {std::to_string(header) + "-byte header, " + std::to_string(bits) + " bits" +
                         (height < 0 ? ", top down" : ""),
                     {.headerBytes = header, .width = 41, .height = height, .bitCount = bits}});
            }
        }
    }
    // The 12-byte core header is tried only at 1, 4, 8 and 24 bits.
    for (const std::uint32_t bits : {1u, 4u, 8u, 24u}) {
        cases.push_back({"core header, " + std::to_string(bits) + " bits",
                         {.headerBytes = 12, .width = 41, .height = 37, .bitCount = bits}});
    }
    // Compression 3 is the BMP bit-field mode, where the masks, not a fixed layout, give each
    // channel's bits.
    cases.push_back({"16-bit masks after a 40-byte header",
                     {.width = 41,
                      .height = 37,
                      .bitCount = 16,
                      .compression = 3,
                      .masks = {0xF800, 0x07E0, 0x001F, 0}}});
    // Placing blue in the high bits shows the masks are read from the header, not assumed.
    cases.push_back({"16-bit masks in a 108-byte header, blue in the high bits",
                     {.headerBytes = 108,
                      .width = 41,
                      .height = 37,
                      .bitCount = 16,
                      .compression = 3,
                      .masks = {0x00F8, 0x07E0, 0xF800, 0}}});
    cases.push_back({"32-bit masks with alpha",
                     {.headerBytes = 124,
                      .width = 41,
                      .height = 37,
                      .bitCount = 32,
                      .compression = 3,
                      .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}});
    // A colour table of 16 entries is shorter than the 256 that 8 bits can index, so the reader
    // must take the table size from the header.
    cases.push_back({"a colour table of 16 entries for 8 bits",
                     {.width = 41, .height = 37, .bitCount = 8, .coloursUsed = 16}});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString path = test::testHome() + QStringLiteral("/case-%1.bmp").arg(i);
        test::TestPictures::writeBytes(path, cases[i].bmp.bytes());
        const auto own = thumbnails(path);
        // Checks the count first, so a failed decode is reported as such rather than as a mismatch
        // with the reference.
        ASSERT_EQ(own.size(), kSides.size());
        EXPECT_EQ(own, throughImageMagick(path));
    }
}

TEST(BmpReaderTest, AShortMaskIsWidenedToTheWholeRange) {
    // Four bits a colour: ImageMagick makes 1111 11110000, a white of 240;
    // the reader repeats the bits, 11111111.
    const QByteArray white("\xFF\x0F\xFF\x0F", 4);
    const BmpFile bmp{.headerBytes = 108,
                      .width = 2,
                      .height = 2,
                      .bitCount = 16,
                      .compression = 3,
                      .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
                      .pixelBytes = 0,
                      .after = white + white};
    const QString path = test::testHome() + QStringLiteral("/white.bmp");
    test::TestPictures::writeBytes(path, bmp.bytes());
    // Every byte must be 255, the fourth channel's mask included.
    for (const std::vector<unsigned char>& square : thumbnails(path)) {
        EXPECT_EQ(square, std::vector<unsigned char>(square.size(), 255));
    }
}

TEST(BmpReaderTest, ALongSideIsDecodedInBlocksThatKeepTheCellsExact) {
    // 20000 x 3 pixels, white on the left half and black on the right: past
    // BlockRows::kMaxDecodedSide, each decoded pixel is the mean of three
    // columns, and the thumbnails' cells come out as at full size.
    const int width = 20000;
    ASSERT_GT(width, platform::BlockRows::kMaxDecodedSide);
    QByteArray rows;
    for (int y = 0; y < 3; ++y) {
        // fill resizes the row to 30000 bytes of 0xFF, and the append adds 30000 zeros, making
        // 60000 bytes (width × 3). That is a multiple of four, so the rows need no padding. Since
        // all three rows are the same, bottom-up order does not matter.
        QByteArray row(width * 3, '\0');
        row.fill('\xFF', width / 2 * 3).append(QByteArray(width / 2 * 3, '\0'));
        rows += row.right(width * 3);
    }
    const BmpFile bmp{.width = width, .height = 3, .pixelBytes = 0, .after = rows};
    const QString path = test::testHome() + QStringLiteral("/halves.bmp");
    test::TestPictures::writeBytes(path, bmp.bytes());
    const auto squares = thumbnails(path);
    ASSERT_EQ(squares.size(), kSides.size());
    for (std::size_t i = 0; i < kSides.size(); ++i) {
        const int side = kSides[i];
        // The halves meet at column 10000, which falls on a cell edge for both sides: 20000 / 8 =
        // 2500 and 20000 / 32 = 625 columns per cell. A cell therefore never mixes white and
        // black.
        for (int cell = 0; cell < side * side; ++cell) {
            const unsigned char expected = cell % side < side / 2 ? 255 : 0;
            // Cells are four bytes apart, and only each cell's first byte is checked. For side 8,
            // cells with cell % 8 < 4 must be 255.
            ASSERT_EQ(squares[i][static_cast<std::size_t>(cell) * 4], expected)
                << "side " << side << ", cell " << cell;
        }
    }
}

}  // namespace
}  // namespace zul
