/*
 * Checks the VozarEZ hashes at three levels. First the bit operations: rotateLeft turns the 8 x 8
 * grid of hash bits a quarter, and hammingDistance can take the closest turn. Then the hashes of
 * hand-made thumbnails, against worked values and against a transform computed here from its
 * definition. Last, visualHash on files written to a temporary directory in many formats, among
 * them turned, damaged and forged ones. The file fixture gathers both the application's log lines
 * and GLib messages from the image libraries, so tests can require zero or one line per picture.
 */
#include <vips/vips.h>

#include "detection/VozarEZ.h"

#include "platform/Log.h"
#include "platform/PictureDecoder.h"
#include "tests/support/PngChunks.h"
#include "tests/support/TestPictures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zul {
namespace {

using test::PngChunks;
using test::TestPictures;

// The quarter turn bit by bit: row r, column c goes to row c, column 7 - r.
std::uint64_t turnBitByBit(std::uint64_t hash) {
    // Bit 8r + c holds row r, column c. For example, bit 0 (row 0, column 0) goes to bit 7 (row 0,
    // column 7), just as rotateLeft(1) gives 1 << 7.
    std::uint64_t turned = 0;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            if (hash >> (8 * r + c) & 1) {
                turned |= std::uint64_t{1} << (8 * c + 7 - r);
            }
        }
    }
    return turned;
}

// rotateLeft applied quarterTurns times; four turns give the value back.
std::uint64_t turned(std::uint64_t hash, int quarterTurns) {
    for (int i = 0; i < quarterTurns; ++i) {
        hash = VozarEZ::rotateLeft(hash);
    }
    return hash;
}

TEST(VozarEZRotateTest, CarriesTheCornersClockwise) {
    // The corner bits travel 0, 7, 63, 56 and back to 0: top left, top right, bottom right, bottom
    // left.
    EXPECT_EQ(VozarEZ::rotateLeft(1), std::uint64_t{1} << 7);
    EXPECT_EQ(VozarEZ::rotateLeft(std::uint64_t{1} << 7), std::uint64_t{1} << 63);
    EXPECT_EQ(VozarEZ::rotateLeft(std::uint64_t{1} << 63), std::uint64_t{1} << 56);
    EXPECT_EQ(VozarEZ::rotateLeft(std::uint64_t{1} << 56), std::uint64_t{1});
}

TEST(VozarEZRotateTest, MatchesTheTurnBitByBitAndFourTurnsGiveTheStart) {
    // A fixed seed, so the 200 random values are the same on every run.
    std::mt19937_64 random(7);
    // Fixed values first: no bit set, all bits set, the top half, the left four columns of every
    // row, and the diagonal from bit 0 to bit 63.
    std::vector<std::uint64_t> values = {0, ~std::uint64_t{0}, 0x00000000FFFFFFFFull,
                                         0x0F0F0F0F0F0F0F0Full, 0x8040201008040201ull};
    for (int i = 0; i < 200; ++i) {
        values.push_back(random());
    }
    for (std::uint64_t value : values) {
        EXPECT_EQ(VozarEZ::rotateLeft(value), turnBitByBit(value)) << std::hex << value;
        // Four quarter turns make a full turn.
        EXPECT_EQ(turned(value, 4), value) << std::hex << value;
    }
}

TEST(VozarEZDistanceTest, CountsDifferingBits) {
    const struct {
        std::uint64_t a, b;
        std::int64_t distance;
    } cases[] = {
        {0x1234567890ABCDEFull, 0x1234567890ABCDEFull, 0},
        {0, ~std::uint64_t{0}, 64},
        {1, 3, 1},
        {0xFF00, 0x00FF, 16},
        {std::uint64_t{1} << 63, 0, 1},
    };
    for (const auto& c : cases) {
        // Without rotations the two functions must agree. For example, 0xFF00 and 0x00FF differ in
        // all 16 low bits.
        EXPECT_EQ(VozarEZ::distanceCalc(c.a, c.b), c.distance);
        EXPECT_EQ(VozarEZ::hammingDistance(c.a, c.b, false), c.distance);
    }
}

TEST(VozarEZDistanceTest, WithRotationsTakesTheClosestTurnOfEitherArgument) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 50; ++i) {
        const std::uint64_t a = random();
        for (int turns = 0; turns < 4; ++turns) {
            // 0x5 flips bits 0 and 2, so b is two bits away from a turned copy of a.
            const std::uint64_t b = turned(a, turns) ^ 0x5;  // two bits off
            // Whichever argument is the turned one, the closest turn gives exactly 2.
            EXPECT_EQ(VozarEZ::hammingDistance(a, b, true), 2);
            EXPECT_EQ(VozarEZ::hammingDistance(b, a, true), 2);
        }
    }
    // Without rotations a turned hash is usually far away.
    EXPECT_EQ(VozarEZ::hammingDistance(1, std::uint64_t{1} << 7, false), 2);
    // rotateLeft(1) is 1 << 7, so with rotations the two values are the same.
    EXPECT_EQ(VozarEZ::hammingDistance(1, std::uint64_t{1} << 7, true), 0);
}

// 8 x 8 thumbnails made by hand: 4 bytes a pixel, colour bytes after the
// alpha byte when alphaFirst.
using Colour = std::array<unsigned char, 3>;

// Pixel i sits at bytes 4i to 4i + 3 in row order, and its alpha is always 255.
std::vector<unsigned char> thumbnail(const std::function<Colour(int)>& colourOf, bool alphaFirst,
                                     int side = 8) {
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 4);
    for (int i = 0; i < side * side; ++i) {
        const Colour c = colourOf(i);
        unsigned char* p = &pixels[static_cast<size_t>(i) * 4];
        const int first = alphaFirst ? 1 : 0;
        // Alpha goes at byte 0 when alphaFirst, otherwise at byte 3; the colour bytes follow the
        // alpha or come before it.
        p[alphaFirst ? 0 : 3] = 255;
        p[first] = c[0];
        p[first + 1] = c[1];
        p[first + 2] = c[2];
    }
    return pixels;
}

TEST(VozarEZHashTest, MeanHashOfHandMadeThumbnails) {
    const struct {
        const char* name;
        std::function<Colour(int)> colourOf;
        std::uint64_t hash;
    } cases[] = {
        {"uniform colour",
         [](int) {
             // Every cell equals the mean, so none lies above it, and a hash with no bit set comes
             // out as 1.
             return Colour{200, 30, 90};
         },
         1},
        {"32 of grey 10 and 32 of grey 11",
         [](int i) {
             // The even cells are grey 11, yet the expected hash is 1: here no cell counts as
             // above the mean.
             return i % 2 ? Colour{10, 10, 10} : Colour{11, 11, 11};
         },
         1},
        {"63 black and one of grey 31",
         [](int i) {
             // Cell 20, with grey (30 + 31 + 32) / 3 = 31, is the only cell brighter than the
             // rest, which gives bit 20 alone.
             return i == 20 ? Colour{30, 31, 32} : Colour{0, 0, 0};
         },
         std::uint64_t{1} << 20},
        {"bright top half",
         [](int i) {
             // Cells 0 to 31, the top four rows, are bright, which sets the low 32 bits.
             return i < 32 ? Colour{250, 240, 230} : Colour{5, 5, 5};
         },
         0x00000000FFFFFFFFull},
        {"bright right column",
         [](int i) {
             // Column 7 of each row is grey 99, setting bits 7, 15 and so on up to 63: one 0x80
             // byte per row.
             return i % 8 == 7 ? Colour{99, 99, 99} : Colour{};
         },
         0x8080808080808080ull},
        // Only the colour bytes count, wherever the alpha byte sits: blue
        // (grey 85) above olive (grey 66).
        {"blue over olive",
         [](int i) {
             return i < 32 ? Colour{0, 0, 255} : Colour{100, 100, 0};
         },
         0x00000000FFFFFFFFull},
        // Grey is the sum of the colour bytes div 3: (2 + 2 + 1) / 3 = 1, not 2.
        {"grey rounded down",
         [](int i) {
             return i < 63 ? Colour{1, 1, 1} : Colour{2, 2, 1};
         },
         1},
    };
    VozarEZ vozar;
    for (const auto& c : cases) {
        for (bool alphaFirst : {false, true}) {
            const auto pixels = thumbnail(c.colourOf, alphaFirst);
            // Reads 64 pixels of 4 bytes each from the buffer; the flag gives the alpha byte's
            // place.
            vozar.setThumbnail8x8(pixels.data(), alphaFirst);
            // false picks the mean variant; the next test passes true for the midpoint variant.
            EXPECT_EQ(vozar.calculateVozarEZ(false), c.hash)
                << c.name << (alphaFirst ? ", alpha first" : ", alpha last");
        }
    }
}

TEST(VozarEZHashTest, MidpointVariantComparesTheRoundedGreys) {
    const struct {
        const char* name;
        std::function<Colour(int)> colourOf;
        std::uint64_t hash;
    } cases[] = {
        // Greys 0 and 20: the midpoint 10 splits them.
        {"two greys",
         [](int i) {
             // Cells 48 to 63, the bottom two rows, are the brighter ones, which sets the top 16
             // bits.
             return i >= 48 ? Colour{10, 20, 30} : Colour{0, 0, 0};
         },
         0xFFFF000000000000ull},
        // Sums 3 and 5 both give 1 as the smallest and largest grey, but 5 / 3
        // is written as 2, above the midpoint 1.
        {"written grey rounded",
         [](int i) {
             return i == 9 ? Colour{2, 2, 1} : Colour{1, 1, 1};
         },
         std::uint64_t{1} << 9},
        {"uniform",
         [](int) {
             // A flat thumbnail gives 1 in this variant too.
             return Colour{40, 40, 40};
         },
         1},
    };
    VozarEZ vozar;
    for (const auto& c : cases) {
        const auto pixels = thumbnail(c.colourOf, false);
        vozar.setThumbnail8x8(pixels.data(), false);
        EXPECT_EQ(vozar.calculateVozarEZ(true), c.hash) << c.name;
    }
}

// The unnormalised type-I cosine transform of one line of n values.
std::vector<double> cosineTransform(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<double> y(n);
    for (size_t k = 0; k < n; ++k) {
        // The end values enter once, the last with sign (-1)^k, and each inner value enters twice
        // with its cosine weight. For n = 2 this gives y0 = x0 + x1 and y1 = x0 - x1.
        double sum = x[0] + (k % 2 ? -x[n - 1] : x[n - 1]);
        for (size_t j = 1; j + 1 < n; ++j) {
            sum += 2 * x[j] * std::cos(M_PI * double(j * k) / double(n - 1));
        }
        y[k] = sum;
    }
    return y;
}

// The transform variant worked out directly from its definition.
std::uint64_t transformHashByHand(const std::vector<unsigned char>& pixels) {
    const int n = 32;
    std::vector<std::vector<double>> grid(n, std::vector<double>(n));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const unsigned char* p = &pixels[static_cast<size_t>(r * n + c) * 4];
            // Integer grey, the sum of the colour bytes div 3, as in the mean variant.
            grid[r][c] = double((p[0] + p[1] + p[2]) / 3);
        }
    }
    // Rows first, then columns: the two-dimensional transform done one line at a time.
    for (auto& row : grid) {
        row = cosineTransform(row);
    }
    for (int c = 0; c < n; ++c) {
        std::vector<double> column(n);
        for (int r = 0; r < n; ++r) {
            column[r] = grid[r][c];
        }
        column = cosineTransform(column);
        for (int r = 0; r < n; ++r) {
            grid[r][c] = column[r];
        }
    }
    // The total is kept as a float and rounded after each addition, and the mean is a float too.
    // Near the mean, a bit can depend on this rounding.
    float total = 0;
    // Only the 8 x 8 lowest frequencies, the top-left corner of the 32 x 32 result.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            total = static_cast<float>(double(total) + grid[r][c]);
        }
    }
    // The first term, grid[0][0], is left out of the mean, which is taken over the other 63; the
    // first term still gets a bit of its own below.
    const auto mean = static_cast<float>((double(total) - grid[0][0]) / 63);
    std::uint64_t hash = 0;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // Bit r * 8 + c is set when that frequency lies strictly above the mean.
            if (grid[r][c] > mean) {
                hash |= std::uint64_t{1} << (r * 8 + c);
            }
        }
    }
    // A hash with no bit set is written as 1, as in the mean variant.
    return hash == 0 ? 1 : hash;
}

TEST(VozarEZHashTest, TransformVariantHashesTheLowFrequencies) {
    std::mt19937 random(3);
    // Three different slopes; the fixed seed keeps the noise the same on every run.
    for (int variant = 0; variant < 3; ++variant) {
        // Smooth content with some noise, so the low frequencies carry signal.
        const auto pixels = thumbnail(
            [&](int i) {
                const int r = i / 32, c = i % 32;
                const auto v = static_cast<unsigned char>(
                    (r * (variant + 1) * 7 + c * (3 - variant) * 5 + int(random() % 20)) % 256);
                // Colour bytes v, 255 - v and v give the integer grey (v + 255) / 3.
                return Colour{v, static_cast<unsigned char>(255 - v), v};
            },
            false, 32);
        VozarEZ vozar;
        // A 32 x 32 thumbnail of 4 bytes per pixel, with alpha last.
        vozar.setThumbnail32x32(pixels.data(), false);
        EXPECT_EQ(vozar.calculateHashPro(), transformHashByHand(pixels)) << "variant " << variant;
        // The plan may overwrite its input; a second run fills it again.
        EXPECT_EQ(vozar.calculateHashPro(), transformHashByHand(pixels)) << "variant " << variant;
    }
}

TEST(VozarEZHashTest, ObjectsMadeOnSeveralThreadsAtOnce) {
    const auto pixels = thumbnail(
        [](int i) {
            // Red changes from cell to cell, while green and blue stay at 9.
            return Colour{static_cast<unsigned char>(i % 256), 9, 9};
        },
        false, 32);
    const std::uint64_t expected = transformHashByHand(pixels);
    std::vector<std::uint64_t> results(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // Each thread makes three objects one after another while the other threads do the same,
        // and writes only its own slot of results.
        threads.emplace_back([&pixels, &results, t] {
            for (int i = 0; i < 3; ++i) {
                VozarEZ vozar;
                vozar.setThumbnail32x32(pixels.data(), false);
                results[t] = vozar.calculateHashPro();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::uint64_t result : results) {
        // Every thread's last hash must equal the hash worked out by hand.
        EXPECT_EQ(result, expected);
    }
}

// Pictures on disk, written by the test.
class VozarEZFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Collects the application's log lines for the test to check.
        platform::setLogSink([this](const QString& line) { m_logged.append(line); });
        // From now on, GLib messages without a handler of their own go to countMessage. The
        // previous default handler is kept and put back in TearDown.
        m_oldHandler = g_log_set_default_handler(countMessage, &m_libraryMessages);
    }
    void TearDown() override {
        g_log_set_default_handler(m_oldHandler, nullptr);
        platform::setLogSink(nullptr);
    }

    // Counts the messages the libraries would write (warnings and worse).
    static void countMessage(const gchar*, GLogLevelFlags level, const gchar*, gpointer count) {
        // Debug and info messages are not counted.
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                      G_LOG_LEVEL_MESSAGE)) != 0) {
            ++*static_cast<int*>(count);
        }
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // A binary PPM (P6) or PGM (P5) picture: value(x, y) gives the sample.
    void writePnm(const QString& name, int width, int height, bool grey,
                  const std::function<int(int, int)>& value) {
        // A header such as "P6\n64 64\n255\n": the type, the width and height, then the largest
        // sample value, 255.
        QByteArray bytes = QStringLiteral("%1\n%2 %3\n255\n")
                               .arg(grey ? QStringLiteral("P5") : QStringLiteral("P6"))
                               .arg(width)
                               .arg(height)
                               .toLatin1();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // One byte per sample; the value is cast to char, so values should stay within 0
                // to 255.
                const char v = static_cast<char>(value(x, y));
                bytes.append(v);
                if (!grey) {
                    // A P6 pixel has three samples, all set to the same value, so the colour
                    // picture is grey.
                    bytes.append(v).append(v);
                }
            }
        }
        TestPictures::writeBytes(path(name), bytes);
    }

    QTemporaryDir m_dir;
    QStringList m_logged;
    int m_libraryMessages = 0;
    GLogFunc m_oldHandler = nullptr;
};

TEST_F(VozarEZFileTest, ReadableTypesAreTheLoadersSuffixesInBothCases) {
    VozarEZ vozar;
    // Each type must be readable in lower case, and so must the upper-case forms listed.
    for (const char* type : {"jpg", "JPG", "jpeg", "JPEG", "png",  "PNG",  "tif",  "TIFF", "ppm",
                             "gif", "GIF", "bmp",  "BMP",  "webp", "heic", "HEIC", "avif", "dng",
                             "DNG", "cr2", "cr3",  "nef",  "arw",  "orf",  "raf",  "rw2"}) {
        EXPECT_TRUE(vozar.imgTypes().contains(QString::fromLatin1(type))) << type;
    }
    // Mixed case, a movie suffix, a leading dot and the empty text are all refused, because the
    // match is exact.
    for (const char* type : {"Jpg", "mov", "MOV", ".jpg", ""}) {
        EXPECT_FALSE(vozar.imgTypes().contains(QString::fromLatin1(type))) << type;
    }
}

TEST_F(VozarEZFileTest, WholePictureIsSqueezedIntoTheGrid) {
    const struct {
        const char* name;
        int width, height;
        bool grey;
        std::function<int(int, int)> value;
        std::uint64_t hash;
    } cases[] = {
        {"left-half.ppm", 64, 64, false, [](int x, int) { return x < 32 ? 0 : 255; },
         0xF0F0F0F0F0F0F0F0ull},
        {"top-half.pgm", 48, 48, true, [](int, int y) { return y < 24 ? 255 : 0; },
         0x00000000FFFFFFFFull},
        // A wide picture: its left quarter fills the first two columns, so it
        // is neither cropped nor padded.
        {"wide.ppm", 160, 20, false, [](int x, int) { return x < 40 ? 255 : 0; },
         0x0303030303030303ull},
        {"tall.pgm", 10, 200, true, [](int, int y) { return y >= 150 ? 255 : 0; },
         0xFFFF000000000000ull},
        {"uniform.ppm", 30, 20, false, [](int, int) { return 77; }, 1},
    };
    VozarEZ vozar;
    for (const auto& c : cases) {
        writePnm(QString::fromLatin1(c.name), c.width, c.height, c.grey, c.value);
        // The expected bits: a bright right half gives 0xF0 per row, a bright top half the low 32
        // bits, the bottom quarter of tall.pgm rows 6 and 7, and the flat picture 1.
        EXPECT_EQ(vozar.visualHash(url(QString::fromLatin1(c.name)), false), c.hash) << c.name;
    }
    // No picture here may log anything.
    EXPECT_TRUE(m_logged.isEmpty()) << m_logged.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VozarEZFileTest, TurnedPicturesAreAtDistanceZeroWithRotations) {
    TestPictures::writePattern(path("picture.png"), 320, 240, 4);
    VozarEZ vozar;
    const std::uint64_t original = vozar.visualHash(url("picture.png"), false);
    // Above 1, so the picture is not flat and a turn shows in its bits.
    ASSERT_GT(original, 1u);
    for (int turns = 1; turns <= 3; ++turns) {
        const QString name = QStringLiteral("turned-%1.png").arg(turns);
        TestPictures::writeRotated(path("picture.png"), path(name), turns);
        const std::uint64_t hash = vozar.visualHash(url(name), false);
        // The file turned on disk gives the hash turned in bits.
        EXPECT_EQ(hash, turned(original, turns)) << turns << " quarter turns";
        EXPECT_EQ(VozarEZ::hammingDistance(original, hash, true), 0);
        EXPECT_EQ(VozarEZ::hammingDistance(hash, original, true), 0);
        // Unturned, the two are further apart than 8, the threshold the runner's tags use.
        EXPECT_GT(VozarEZ::hammingDistance(original, hash, false), 8);
    }
}

TEST_F(VozarEZFileTest, ReencodedPictureStaysSimilarAndOthersDoNot) {
    TestPictures::writePattern(path("a.jpg"), 600, 400, 1, 95);
    TestPictures::reencode(path("a.jpg"), path("a-again.jpg"), 60);
    TestPictures::writePattern(path("b.jpg"), 600, 400, 2, 95);
    VozarEZ vozar;
    const std::uint64_t a = vozar.visualHash(url("a.jpg"), false);
    const std::uint64_t again = vozar.visualHash(url("a-again.jpg"), false);
    const std::uint64_t b = vozar.visualHash(url("b.jpg"), false);
    // Re-encoded at quality 60, the picture stays within 8 bits of the original.
    EXPECT_LE(VozarEZ::hammingDistance(a, again, true), 8);
    // A different pattern lies beyond 8, even with rotations.
    EXPECT_GT(VozarEZ::hammingDistance(a, b, true), 8);
    // visualHashPro also reads the same file and gives a nonzero hash.
    EXPECT_NE(vozar.visualHashPro(url("a.jpg")), 0u);
}

// A 69-byte PNG whose header claims width x height grey pixels, its image
// data the start of a few zero rows.
QByteArray forgedPng(quint32 width, quint32 height) {
    const QByteArray header = PngChunks::bigEndian(width) + PngChunks::bigEndian(height) +
                              QByteArray::fromHex("0800000000");
    return QByteArray::fromHex("89504e470d0a1a0a") + PngChunks::chunk("IHDR", header) +
           PngChunks::chunk("IDAT", QByteArray::fromHex("78da6360a00c000000400001")) +
           PngChunks::chunk("IEND", {});
}

TEST_F(VozarEZFileTest, ACancelStopsALongDecode) {
    TestPictures::writePattern(path("large.png"), 2000, 1600, 4);
    TestPictures::writePattern(path("large.jpg"), 2000, 1600, 4);
    TestPictures::writePattern(path("large.tif"), 2000, 1600, 4);
    for (const char* name : {"large.png", "large.jpg", "large.tif"}) {
        SCOPED_TRACE(name);
        VozarEZ vozar;
        int asked = 0;
        bool cancelled = false;
        // The stop callback is counted each time it is asked, and in this first pass it never says
        // stop.
        vozar.setStop([&] {
            ++asked;
            return cancelled;
        });
        EXPECT_NE(vozar.visualHash(url(name), false), 0u);
        EXPECT_GT(asked, 20);  // asked as the picture was read
        asked = 0;
        // Says stop on its third ask.
        vozar.setStop([&] { return ++asked >= 3; });
        m_logged.clear();
        EXPECT_EQ(vozar.visualHash(url(name), false), 0u);
        EXPECT_LE(asked, 5);              // nothing more was read once it said stop
        EXPECT_TRUE(m_logged.isEmpty());  // the picture is not at fault
    }
}

TEST_F(VozarEZFileTest, ADamagedPictureWritesOneLineAtMost) {
    // Cut short, the pictures lack most of their rows: the libraries would
    // write a message for each.
    TestPictures::writePattern(path("whole.png"), 600, 400, 5);
    TestPictures::writePattern(path("whole.tif"), 600, 400, 5);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut.png",
         [&] {
             QFile file(path("whole.png"));
             file.open(QIODevice::ReadOnly);
             // Keeps only the first half of the file.
             return file.readAll().chopped(file.size() / 2);
         }()},
        {"cut.tif",
         [&] {
             QFile file(path("whole.tif"));
             file.open(QIODevice::ReadOnly);
             // Also keeps only the first half of the file.
             return file.readAll().left(file.size() / 2);
         }()},
        {"huge.png", forgedPng(60000, 60000)},
    };
    VozarEZ vozar;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPictures::writeBytes(path(QString::fromLatin1(c.name)), c.bytes);
        m_logged.clear();
        m_libraryMessages = 0;
        // The hash is not checked here, only what gets logged.
        vozar.visualHash(url(QString::fromLatin1(c.name)), false);
        EXPECT_LE(m_logged.size(), 1);
        // No GLib message of message level or worse may get through.
        EXPECT_EQ(m_libraryMessages, 0);
    }
}

TEST_F(VozarEZFileTest, AFlatPictureOfManyPixelsInAFewBytesIsRead) {
    // Twelve million pixels each, compressing to a small file. They must still be read, unlike the
    // forged PNG whose claimed pixel count is far too large for its bytes.
    TestPictures::writeUniform(path("flat.png"), 4000, 3000, 90, 90, 90);
    TestPictures::writeUniform(path("flat.jpg"), 4000, 3000, 90, 90, 90);
    VozarEZ vozar;
    for (const char* name : {"flat.png", "flat.jpg"}) {
        EXPECT_NE(vozar.visualHash(url(name), false), 0u) << name;
    }
    EXPECT_TRUE(m_logged.isEmpty());
}

TEST_F(VozarEZFileTest, UnreadableFilesAreNotHashed) {
    TestPictures::writePattern(path("pattern.jpg"), 64, 48, 3);
    const QByteArray jpeg = [&] {
        QFile file(path("pattern.jpg"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const struct {
        const char* name;
        QByteArray bytes;
        QString logLine;  // %1: the path, %2: the URL
    } cases[] = {
        {"clip.MOV", jpeg, QStringLiteral("Image type not supported: %1")},
        {"other-case.Jpg", jpeg, QStringLiteral("Image type not supported: %1")},
        {"no-extension", jpeg, QStringLiteral("Image type not supported: %1")},
        {"empty.jpg", QByteArray(), QStringLiteral("Couldn't load image: %2")},
        {"text.png", QByteArray("not a picture at all"), QStringLiteral("Couldn't load image: %2")},
        {"cut.jpg", jpeg.left(40), QStringLiteral("Couldn't load image: %2")},
        {"huge.png", forgedPng(60000, 60000),
         QStringLiteral("Couldn't load image: %2: the picture claims 60000 x 60000 pixels, more "
                        "than a photo has")},
        {"dense.png", forgedPng(20000, 20000),
         QStringLiteral("Couldn't load image: %2: the picture claims 20000 x 20000 pixels in a "
                        "file of 69 bytes")},
    };
    VozarEZ vozar;
    // Suffix refusals log the path, while files that fail to load log the URL; the forged PNGs
    // also add the reason.
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        TestPictures::writeBytes(path(name), c.bytes);
        m_logged.clear();
        EXPECT_EQ(vozar.visualHash(url(name), false), 0u) << c.name;
        // visualHashPro refuses the same files and logs the same line again, which is why there
        // are two equal lines.
        EXPECT_EQ(vozar.visualHashPro(url(name)), 0u) << c.name;
        const QString line = QString(c.logLine)
                                 .replace(QLatin1String("%1"), path(name))
                                 .replace(QLatin1String("%2"), url(name).toString());
        EXPECT_EQ(m_logged, QStringList({line, line})) << c.name;
    }
    // The check on the extension is exact.
    EXPECT_TRUE(vozar.supportedImageType(path("x.jpg")));
    EXPECT_FALSE(vozar.supportedImageType(path("x.jPG")));
}

// Pictures made by the test in the types a photo library holds, and turned
// copies of them.
class VozarEZPictureTest : public VozarEZFileTest {
protected:
    void SetUp() override {
        VozarEZFileTest::SetUp();
        // VIPS_INIT gives 0 on success; saveAs and writeDng call libvips directly.
        ASSERT_EQ(VIPS_INIT("VozarEZTest"), 0);
    }

    // `src` saved as `name`, in the type its suffix names.
    void saveAs(const QString& src, const QString& name) {
        VipsImage* in = vips_image_new_from_file(src.toUtf8().constData(), nullptr);
        ASSERT_NE(in, nullptr) << vips_error_buffer();
        const QByteArray dst = path(name).toUtf8();
        // The type comes from the last suffix, lower-cased.
        const QString type = name.section(QLatin1Char('.'), -1).toLower();
        int rc = 0;
        if (type == QLatin1String("jpg")) {
            // JPEG at quality 95.
            rc = vips_jpegsave(in, dst.constData(), "Q", 95, nullptr);
        } else if (type == QLatin1String("bmp")) {
            rc = vips_magicksave(in, dst.constData(), "format", "BMP", nullptr);
        } else if (type == QLatin1String("heic") || type == QLatin1String("avif")) {
            const auto compression = type == QLatin1String("heic")
                                         ? VIPS_FOREIGN_HEIF_COMPRESSION_HEVC
                                         : VIPS_FOREIGN_HEIF_COMPRESSION_AV1;
            // HEIF at quality 90, with HEVC for heic and AV1 for avif, and effort 0.
            rc = vips_heifsave(in, dst.constData(), "compression", compression, "Q", 90, "effort",
                               0, nullptr);
        } else {
            // For the other types, libvips chooses the saver from the file name's suffix.
            rc = vips_image_write_to_file(in, dst.constData(), nullptr);
        }
        // Released before the check, so a failing save does not keep the image.
        g_object_unref(in);
        ASSERT_EQ(rc, 0) << name.toStdString() << ": " << vips_error_buffer();
    }

    // `src` as a camera with an RGGB colour mosaic would record it, written
    // as a DNG with libtiff: linear 16-bit samples, one colour a pixel, and
    // the colour matrix of a sensor whose colours are those of sRGB.
    void writeDng(const QString& src, const QString& name, std::uint16_t orientation = 1) {
        VipsImage* in = vips_image_new_from_file(src.toUtf8().constData(), nullptr);
        ASSERT_NE(in, nullptr);
        const int width = in->Xsize, height = in->Ysize;
        size_t bytes = 0;
        // The whole image as bytes; the check below requires 3 bytes per pixel.
        auto* rgb = static_cast<unsigned char*>(vips_image_write_to_memory(in, &bytes));
        g_object_unref(in);
        ASSERT_EQ(bytes, static_cast<size_t>(width) * height * 3);

        TIFF* tif = TIFFOpen(path(name).toLocal8Bit().constData(), "w");
        ASSERT_NE(tif, nullptr);
        const std::uint16_t patternDim[] = {2, 2};
        const std::uint8_t pattern[] = {0, 1, 1, 2};  // red, green / green, blue
        const std::uint8_t planeColours[] = {0, 1, 2};
        const std::uint8_t version[] = {1, 4, 0, 0};
        const float xyzToCamera[] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                     0.0415f, 0.0557f,  -0.2040f, 1.0570f};
        const float neutral[] = {1, 1, 1};
        // Every tag must be set for the picture to be written.
        const bool tagged = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) &&
                            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) &&
                            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
                            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) &&
                            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
                            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803) &&
                            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                            TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation) &&
                            TIFFSetField(tif, TIFFTAG_MAKE, "ZUL") &&
                            TIFFSetField(tif, TIFFTAG_MODEL, "Test") &&
                            TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "ZUL Test") &&
                            TIFFSetField(tif, TIFFTAG_DNGVERSION, version) &&
                            TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim) &&
                            TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern) &&
                            TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, 3, planeColours) &&
                            TIFFSetField(tif, TIFFTAG_CFALAYOUT, 1) &&
                            TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyzToCamera) &&
                            TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21) &&
                            TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
        EXPECT_TRUE(tagged);
        std::vector<std::uint16_t> row(static_cast<size_t>(width));
        // No row is written if a tag failed.
        for (int y = 0; y < height && tagged; ++y) {
            for (int x = 0; x < width; ++x) {
                // The mosaic keeps one colour per pixel: red at an even row and column, blue at an
                // odd row and column, and green elsewhere. For example, x = 1, y = 0 keeps green.
                const int colour = pattern[(y % 2) * 2 + x % 2];
                const double v = rgb[(static_cast<size_t>(y) * width + x) * 3 + colour] / 255.0;
                // Undoes a 2.2 gamma and scales to 16 bits: 128 / 255 gives about 0.2195, so a
                // sample of about 14385.
                row[static_cast<size_t>(x)] = static_cast<std::uint16_t>(std::pow(v, 2.2) * 65535);
            }
            EXPECT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y)), 1);
        }
        TIFFClose(tif);
        // The buffer from vips_image_write_to_memory is freed with g_free.
        g_free(rgb);
    }

    // Hash of a file in the test's directory, read by the fixture's single VozarEZ.
    std::uint64_t hashOf(const QString& name) { return m_vozar.visualHash(url(name), false); }

    VozarEZ m_vozar;
};

// Grey values of test pictures by position: value(x, y, width, height).
using Content = std::function<int(int, int, int, int)>;

// Two brightness levels on the 8 x 8 grid (bit i of `mask` for cell i), with
// a soft gradient and fine texture, so that no cell lies near the mean.
Content blocks(std::uint64_t mask) {
    return [mask](int x, int y, int w, int h) {
        // The cell index comes from the position scaled to the grid. In a 755-wide picture, x =
        // 100 falls in column 100 * 8 / 755 = 1.
        const int cell = (y * 8 / h) * 8 + x * 8 / w;
        const int level = (mask >> cell & 1) != 0 ? 185 : 65;
        // The gradient adds at most 19 and the texture at most 10, so dark cells stay at or below
        // 94 and bright cells at or above 185.
        return level + (x + y) * 20 / (w + h) + (x * 7919 + y * 104729) % 11;
    };
}

// A grey picture with a bright strip 3 pixels wide along one edge.
Content strip(const char* edge) {
    // Only the first letter counts: l, r or t, with anything else meaning bottom.
    const char side = edge[0];
    return [side](int x, int y, int w, int h) {
        const bool in = side == 'l'   ? x < 3
                        : side == 'r' ? x >= w - 3
                        : side == 't' ? y < 3
                                      : y >= h - 3;
        return in ? 250 : 60;
    };
}

TEST_F(VozarEZPictureTest, TurnedCopiesOfOddSizesAreAtDistanceZero) {
    // Odd sizes, most of them also with width and height swapped.
    const std::pair<int, int> sizes[] = {{755, 132}, {132, 755},   {941, 739},  {739, 941},
                                         {40, 41},   {2001, 1499}, {1499, 2001}};
    const std::pair<const char*, Content> contents[] = {{"blocks", blocks(0x5A3C96E1F00F3CA5ull)},
                                                        {"left", strip("left")},
                                                        {"right", strip("right")},
                                                        {"top", strip("top")},
                                                        {"bottom", strip("bottom")}};
    for (const auto& [w, h] : sizes) {
        for (const auto& [name, content] : contents) {
            writePnm(QStringLiteral("source.ppm"), w, h, false,
                     [&, &content = content](int x, int y) { return content(x, y, w, h); });
            for (const char* type : {"jpg", "png"}) {
                const QString original =
                    QStringLiteral("%1-%2x%3.%4").arg(name).arg(w).arg(h).arg(type);
                saveAs(path(QStringLiteral("source.ppm")), original);
                const std::uint64_t hash = hashOf(original);
                // Above 1, so the picture is not flat.
                ASSERT_GT(hash, 1u) << original.toStdString();
                for (int turns = 1; turns <= 3; ++turns) {
                    const QString copy = QStringLiteral("turned-%1-%2").arg(turns).arg(original);
                    TestPictures::writeRotated(path(original), path(copy), turns);
                    // Each turned copy, lossy JPEG included, must be at distance 0 with rotations.
                    EXPECT_EQ(VozarEZ::hammingDistance(hash, hashOf(copy), true), 0)
                        << copy.toStdString();
                }
            }
        }
    }
    EXPECT_TRUE(m_logged.isEmpty()) << m_logged.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VozarEZPictureTest, TurnedLosslessCopiesGiveTheTurnedHashExactly) {
    // Whatever the picture, even with cells next to the mean: the thumbnail
    // of a turned copy is the turned thumbnail, to the last bit.
    for (const auto& [w, h, variant] : {std::tuple{755, 132, 1}, std::tuple{941, 739, 3},
                                        std::tuple{40, 41, 7}, std::tuple{1499, 2001, 9}}) {
        const QString original = QStringLiteral("pattern-%1x%2.png").arg(w).arg(h);
        TestPictures::writePattern(path(original), w, h, variant);
        const std::uint64_t hash = hashOf(original);
        for (int turns = 1; turns <= 3; ++turns) {
            const QString copy = QStringLiteral("turned-%1-%2").arg(turns).arg(original);
            TestPictures::writeRotated(path(original), path(copy), turns);
            // From a lossless PNG, the turned copy's hash is the turned hash bit for bit.
            EXPECT_EQ(hashOf(copy), turned(hash, turns)) << copy.toStdString();
        }
    }
}

TEST_F(VozarEZPictureTest, AStripAtAnyEdgeIsSeenInJpegAsInPng) {
    // A grey picture whose only detail is a bright strip 3 pixels wide along
    // one edge: the row or column of cells at that edge is brighter.
    const struct {
        const char* edge;
        std::function<bool(int x, int y, int w, int h)> inStrip;
        std::uint64_t hash;
    } strips[] = {
        {"left", [](int x, int, int, int) { return x < 3; }, 0x0101010101010101ull},
        {"right", [](int x, int, int w, int) { return x >= w - 3; }, 0x8080808080808080ull},
        {"top", [](int, int y, int, int) { return y < 3; }, 0x00000000000000FFull},
        {"bottom", [](int, int y, int, int h) { return y >= h - 3; }, 0xFF00000000000000ull},
    };
    // Each edge's row or column of cells is the only one above the mean: 0x01 per row for the
    // left, 0x80 per row for the right, the low byte for the top and the high byte for the bottom.
    for (const auto& strip : strips) {
        for (const auto& [w, h] :
             {std::pair{755, 132}, std::pair{941, 739}, std::pair{2001, 1499}}) {
            const QString png = QStringLiteral("%1-%2x%3.png").arg(strip.edge).arg(w).arg(h);
            writePnm(QStringLiteral("strip.ppm"), w, h, false,
                     [&](int x, int y) { return strip.inStrip(x, y, w, h) ? 250 : 60; });
            saveAs(path(QStringLiteral("strip.ppm")), png);
            const QString jpeg = QString(png).replace(QLatin1String(".png"), QLatin1String(".jpg"));
            // The JPEG is made from the PNG, so both hold the same strip.
            saveAs(path(png), jpeg);
            EXPECT_EQ(hashOf(png), strip.hash) << png.toStdString();
            EXPECT_EQ(hashOf(jpeg), strip.hash) << jpeg.toStdString();
        }
    }
}

TEST_F(VozarEZPictureTest, EveryReadableTypeHashesLikeThePng) {
    TestPictures::writePattern(path("picture.png"), 642, 482, 5);
    const std::uint64_t png = hashOf(QStringLiteral("picture.png"));
    // Above 1, so the picture is not flat.
    ASSERT_GT(png, 1u);
    // Each type, saved from the same PNG, must come within 2 bits without rotations.
    for (const char* type : {"jpg", "tif", "gif", "bmp", "webp", "heic", "avif", "ppm"}) {
        const QString name = QStringLiteral("picture.%1").arg(type);
        saveAs(path("picture.png"), name);
        EXPECT_LE(VozarEZ::hammingDistance(png, hashOf(name), false), 2) << type;
    }
    // The DNG goes through the mosaic that writeDng writes, and it too must stay within 2 bits.
    writeDng(path("picture.png"), QStringLiteral("picture.dng"));
    EXPECT_LE(VozarEZ::hammingDistance(png, hashOf(QStringLiteral("picture.dng")), false), 2);
    EXPECT_TRUE(m_logged.isEmpty()) << m_logged.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VozarEZPictureTest, TheStoredOrientationIsAppliedBeforeHashing) {
    TestPictures::writePattern(path("upright.png"), 300, 200, 2);
    const std::uint64_t upright = hashOf(QStringLiteral("upright.png"));
    // Stored turned a quarter anticlockwise, shown turned back: orientation 6.
    TestPictures::writeRotated(path("upright.png"), path("stored.png"), 3);
    VipsImage* stored = vips_image_new_from_file(path("stored.png").toUtf8().constData(), nullptr);
    ASSERT_NE(stored, nullptr);
    VipsImage* tagged = nullptr;
    ASSERT_EQ(vips_copy(stored, &tagged, nullptr), 0);
    // The copy is tagged with orientation 6 and saved as JPEG; its hash must come out as the
    // upright picture's.
    vips_image_set_int(tagged, VIPS_META_ORIENTATION, 6);
    ASSERT_EQ(vips_jpegsave(tagged, path("tagged.jpg").toUtf8().constData(), "Q", 95, nullptr), 0);
    g_object_unref(tagged);
    g_object_unref(stored);
    // Within 1 bit, allowing for JPEG loss.
    EXPECT_LE(VozarEZ::hammingDistance(upright, hashOf(QStringLiteral("tagged.jpg")), false), 1);

    // The same picture as a DNG with orientation 6, within 2 bits.
    writeDng(path("stored.png"), QStringLiteral("tagged.dng"), 6);
    EXPECT_LE(VozarEZ::hammingDistance(upright, hashOf(QStringLiteral("tagged.dng")), false), 2);
}

TEST(PictureDecoderTest, OrientationTurnsAndMirrorsTheThumbnail) {
    // A 2 x 2 thumbnail whose pixels are numbered 0 1 / 2 3, and what shows
    // in each orientation.
    const struct {
        int orientation;
        std::array<int, 4> shown;
    } cases[] = {{1, {0, 1, 2, 3}}, {2, {1, 0, 3, 2}}, {3, {3, 2, 1, 0}}, {4, {2, 3, 0, 1}},
                 {5, {0, 2, 1, 3}}, {6, {2, 0, 3, 1}}, {7, {3, 1, 2, 0}}, {8, {1, 3, 0, 2}},
                 {0, {0, 1, 2, 3}}, {9, {0, 1, 2, 3}}};
    std::vector<unsigned char> pixels;
    for (unsigned char i = 0; i < 4; ++i) {
        // Pixel i has grey i and alpha 255.
        pixels.insert(pixels.end(), {i, i, i, 255});
    }
    for (const auto& c : cases) {
        // 2 is the side of the square thumbnail.
        const auto out = platform::PictureDecoder::oriented(pixels, 2, c.orientation);
        for (int i = 0; i < 4; ++i) {
            // The first byte of each output pixel tells which input pixel landed there.
            // Orientation 6 shows 2 0 / 3 1, the picture turned a quarter clockwise.
            EXPECT_EQ(out[static_cast<size_t>(i) * 4], c.shown[static_cast<size_t>(i)])
                << "orientation " << c.orientation << ", pixel " << i;
        }
    }
}

}  // namespace
}  // namespace zul
