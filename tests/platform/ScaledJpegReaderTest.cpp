/*
 * Checks ScaledJpegReader::read through a PictureRows sink. Its begin callback gets the column and
 * row edges, and its row callback gets each decoded row. One test shows that damage after the last
 * row does not stop a read, while a file that is no JPEG fails. The other shows that CMYK and YCCK
 * pictures with inverted inks come out as RGB close to the colours they were made from.
 */
#include "platform/ScaledJpegReader.h"

#include "tests/support/HostilePictures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zul {
namespace {

// What the reader delivered: whether it read, and how many rows of the
// decoded height it gave.
struct Outcome {
    bool read = false;
    int rows = 0;
    int height = 0;
};

// The height is one less than the count of row edges, since n rows lie between n + 1 edges. Each
// row callback adds one to rows.
Outcome readAll(const QString& path) {
    Outcome outcome;
    platform::PictureRows out;
    out.begin = [&](const platform::AreaAverage::Edges&,
                    const platform::AreaAverage::Edges& yEdges) {
        outcome.height = static_cast<int>(yEdges.size()) - 1;
    };
    out.row = [&](int, const unsigned char*, int) { ++outcome.rows; };
    outcome.read = platform::ScaledJpegReader::read(path, 64, out);
    return outcome;
}

TEST(ScaledJpegReaderTest, EveryRowDecodedIsAReadWhateverFollowsTheLastOne) {
    const QString intact = test::testHome() + QStringLiteral("/intact.jpg");
    test::TestPictures::writePattern(intact, 640, 480, 1);
    QFile file(intact);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The damaged end case swaps these last two bytes for another marker, so the file must end
    // with them.
    ASSERT_TRUE(bytes.endsWith("\xFF\xD9"));

    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
    };
    const Case cases[] = {
        {"intact", bytes, true},
        // An unknown marker where the end marker belongs.
        {"damaged end marker", bytes.left(bytes.size() - 2) + QByteArray("\xFF\x05", 2), true},
        {"trailing bytes", bytes + QByteArray(100, '\x5A'), true},
        {"not a JPEG", QByteArray("GIF89a") + QByteArray(100, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = test::testHome() + QStringLiteral("/case.jpg");
        test::TestPictures::writeBytes(path, c.bytes);
        const Outcome outcome = readAll(path);
        EXPECT_EQ(outcome.read, c.read);
        // Every row of the decoded height must be delivered, even when the bytes after the last
        // row are damaged or extra.
        if (c.read) {
            EXPECT_EQ(outcome.height, 120);  // 480 at 1/4, the largest scale keeping 64
            EXPECT_EQ(outcome.rows, outcome.height);
        }
    }
}

TEST(ScaledJpegReaderTest, InkPicturesAreReadAsTheColoursTheirInksMake) {
    // A colourful picture of 128 x 96 (read at full scale) stored as CMYK and
    // as YCCK, both with inverted inks and black.
    const int width = 128, height = 96;
    // Red rises with x and green with y, and blue steps from 220 to 30 halfway across, so the
    // colours vary over the whole picture.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(x * 2);
            p[1] = static_cast<unsigned char>(y * 2);
            p[2] = static_cast<unsigned char>(x < 64 ? 220 : 30);
        }
    }
    for (const bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
        const QString path = test::testHome() + QStringLiteral("/inks.jpg");
        test::TestPictures::writeBytes(path,
                                       test::HostilePictures::inkJpeg(rgb, width, height, ycck));
        double difference = 0;
        int bands = 0, rows = 0;
        platform::PictureRows out;
        out.begin = [](const platform::AreaAverage::Edges&, const platform::AreaAverage::Edges&) {};
        // Sums the absolute difference of each sample of row y from the source. rowBands says how
        // many samples a pixel has.
        out.row = [&](int y, const unsigned char* row, int rowBands) {
            bands = rowBands;
            ++rows;
            for (int i = 0; i < width * 3; ++i) {
                difference += std::abs(row[i] - rgb[static_cast<std::size_t>(y) * width * 3 + i]);
            }
        };
        ASSERT_TRUE(platform::ScaledJpegReader::read(path, 64, out));
        EXPECT_EQ(bands, 3);
        EXPECT_EQ(rows, height);
        // The four-ink files must come out as 3 bands and all 96 rows, with an average error below
        // 3 per sample.
        EXPECT_LT(difference / (width * height * 3), 3.0);
    }
}

}  // namespace
}  // namespace zul
