#include "detection/VozarEZ.h"

#include "platform/Log.h"
#include "tests/support/TestPictures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

using test::TestPictures;

// The quarter turn bit by bit: row r, column c goes to row c, column 7 - r.
std::uint64_t turnBitByBit(std::uint64_t hash) {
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

std::uint64_t turned(std::uint64_t hash, int quarterTurns) {
    for (int i = 0; i < quarterTurns; ++i) {
        hash = VozarEZ::rotateLeft(hash);
    }
    return hash;
}

TEST(VozarEZRotateTest, CarriesTheCornersClockwise) {
    EXPECT_EQ(VozarEZ::rotateLeft(1), std::uint64_t{1} << 7);
    EXPECT_EQ(VozarEZ::rotateLeft(std::uint64_t{1} << 7), std::uint64_t{1} << 63);
    EXPECT_EQ(VozarEZ::rotateLeft(std::uint64_t{1} << 63), std::uint64_t{1} << 56);
    EXPECT_EQ(VozarEZ::rotateLeft(std::uint64_t{1} << 56), std::uint64_t{1});
}

TEST(VozarEZRotateTest, MatchesTheTurnBitByBitAndFourTurnsGiveTheStart) {
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> values = {0, ~std::uint64_t{0}, 0x00000000FFFFFFFFull,
                                         0x0F0F0F0F0F0F0F0Full, 0x8040201008040201ull};
    for (int i = 0; i < 200; ++i) {
        values.push_back(random());
    }
    for (std::uint64_t value : values) {
        EXPECT_EQ(VozarEZ::rotateLeft(value), turnBitByBit(value)) << std::hex << value;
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
        EXPECT_EQ(VozarEZ::distanceCalc(c.a, c.b), c.distance);
        EXPECT_EQ(VozarEZ::hammingDistance(c.a, c.b, false), c.distance);
    }
}

TEST(VozarEZDistanceTest, WithRotationsTakesTheClosestTurnOfEitherArgument) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 50; ++i) {
        const std::uint64_t a = random();
        for (int turns = 0; turns < 4; ++turns) {
            const std::uint64_t b = turned(a, turns) ^ 0x5;  // two bits off
            EXPECT_EQ(VozarEZ::hammingDistance(a, b, true), 2);
            EXPECT_EQ(VozarEZ::hammingDistance(b, a, true), 2);
        }
    }
    // Without rotations a turned hash is usually far away.
    EXPECT_EQ(VozarEZ::hammingDistance(1, std::uint64_t{1} << 7, false), 2);
    EXPECT_EQ(VozarEZ::hammingDistance(1, std::uint64_t{1} << 7, true), 0);
}

// 8 x 8 thumbnails made by hand: 4 bytes a pixel, colour bytes after the
// alpha byte when alphaFirst.
using Colour = std::array<unsigned char, 3>;

std::vector<unsigned char> thumbnail(const std::function<Colour(int)>& colourOf, bool alphaFirst,
                                     int side = 8) {
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 4);
    for (int i = 0; i < side * side; ++i) {
        const Colour c = colourOf(i);
        unsigned char* p = &pixels[static_cast<size_t>(i) * 4];
        const int first = alphaFirst ? 1 : 0;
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
             return Colour{200, 30, 90};
         },
         1},
        {"32 of grey 10 and 32 of grey 11",
         [](int i) {
             return i % 2 ? Colour{10, 10, 10} : Colour{11, 11, 11};
         },
         1},
        {"63 black and one of grey 31",
         [](int i) {
             return i == 20 ? Colour{30, 31, 32} : Colour{0, 0, 0};
         },
         std::uint64_t{1} << 20},
        {"bright top half",
         [](int i) {
             return i < 32 ? Colour{250, 240, 230} : Colour{5, 5, 5};
         },
         0x00000000FFFFFFFFull},
        {"bright right column",
         [](int i) {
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
            vozar.setThumbnail8x8(pixels.data(), alphaFirst);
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
            grid[r][c] = double((p[0] + p[1] + p[2]) / 3);
        }
    }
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
    float total = 0;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            total = static_cast<float>(double(total) + grid[r][c]);
        }
    }
    const auto mean = static_cast<float>((double(total) - grid[0][0]) / 63);
    std::uint64_t hash = 0;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            if (grid[r][c] > mean) {
                hash |= std::uint64_t{1} << (r * 8 + c);
            }
        }
    }
    return hash == 0 ? 1 : hash;
}

TEST(VozarEZHashTest, TransformVariantHashesTheLowFrequencies) {
    std::mt19937 random(3);
    for (int variant = 0; variant < 3; ++variant) {
        // Smooth content with some noise, so the low frequencies carry signal.
        const auto pixels = thumbnail(
            [&](int i) {
                const int r = i / 32, c = i % 32;
                const auto v = static_cast<unsigned char>(
                    (r * (variant + 1) * 7 + c * (3 - variant) * 5 + int(random() % 20)) % 256);
                return Colour{v, static_cast<unsigned char>(255 - v), v};
            },
            false, 32);
        VozarEZ vozar;
        vozar.setThumbnail32x32(pixels.data(), false);
        EXPECT_EQ(vozar.calculateHashPro(), transformHashByHand(pixels)) << "variant " << variant;
        // The plan may overwrite its input; a second run fills it again.
        EXPECT_EQ(vozar.calculateHashPro(), transformHashByHand(pixels)) << "variant " << variant;
    }
}

TEST(VozarEZHashTest, ObjectsMadeOnSeveralThreadsAtOnce) {
    const auto pixels = thumbnail(
        [](int i) {
            return Colour{static_cast<unsigned char>(i % 256), 9, 9};
        },
        false, 32);
    const std::uint64_t expected = transformHashByHand(pixels);
    std::vector<std::uint64_t> results(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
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
        EXPECT_EQ(result, expected);
    }
}

// Pictures on disk, written by the test.
class VozarEZFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        platform::setLogSink([this](const QString& line) { m_logged.append(line); });
    }
    void TearDown() override { platform::setLogSink(nullptr); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // A binary PPM (P6) or PGM (P5) picture: value(x, y) gives the sample.
    void writePnm(const QString& name, int width, int height, bool grey,
                  const std::function<int(int, int)>& value) {
        QByteArray bytes = QStringLiteral("%1\n%2 %3\n255\n")
                               .arg(grey ? QStringLiteral("P5") : QStringLiteral("P6"))
                               .arg(width)
                               .arg(height)
                               .toLatin1();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const char v = static_cast<char>(value(x, y));
                bytes.append(v);
                if (!grey) {
                    bytes.append(v).append(v);
                }
            }
        }
        TestPictures::writeBytes(path(name), bytes);
    }

    QTemporaryDir m_dir;
    QStringList m_logged;
};

TEST_F(VozarEZFileTest, ReadableTypesAreTheLoadersSuffixesInBothCases) {
    VozarEZ vozar;
    for (const char* type : {"jpg", "JPG", "jpeg", "JPEG", "png", "PNG", "tif", "TIFF", "ppm"}) {
        EXPECT_TRUE(vozar.imgTypes().contains(QString::fromLatin1(type))) << type;
    }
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
        EXPECT_EQ(vozar.visualHash(url(QString::fromLatin1(c.name)), false), c.hash) << c.name;
    }
    EXPECT_TRUE(m_logged.isEmpty()) << m_logged.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VozarEZFileTest, TurnedPicturesAreAtDistanceZeroWithRotations) {
    TestPictures::writePattern(path("picture.png"), 320, 240, 4);
    VozarEZ vozar;
    const std::uint64_t original = vozar.visualHash(url("picture.png"), false);
    ASSERT_GT(original, 1u);
    for (int turns = 1; turns <= 3; ++turns) {
        const QString name = QStringLiteral("turned-%1.png").arg(turns);
        TestPictures::writeRotated(path("picture.png"), path(name), turns);
        const std::uint64_t hash = vozar.visualHash(url(name), false);
        EXPECT_EQ(hash, turned(original, turns)) << turns << " quarter turns";
        EXPECT_EQ(VozarEZ::hammingDistance(original, hash, true), 0);
        EXPECT_EQ(VozarEZ::hammingDistance(hash, original, true), 0);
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
    EXPECT_LE(VozarEZ::hammingDistance(a, again, true), 8);
    EXPECT_GT(VozarEZ::hammingDistance(a, b, true), 8);
    EXPECT_NE(vozar.visualHashPro(url("a.jpg")), 0u);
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
    };
    VozarEZ vozar;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        TestPictures::writeBytes(path(name), c.bytes);
        m_logged.clear();
        EXPECT_EQ(vozar.visualHash(url(name), false), 0u) << c.name;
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

}  // namespace
}  // namespace zul
