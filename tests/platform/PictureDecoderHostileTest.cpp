#include <vips/vips.h>

#include "platform/PictureDecoder.h"

#include "tests/support/HostilePictures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QFile>

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

namespace zul {
namespace {

using platform::PictureDecoder;
using test::HostilePicture;
using test::HostilePictures;

const std::vector<int> kSides = {8, 32};

// The peak resident memory of this process (VmHWM), in bytes.
std::int64_t peakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoll(line.substr(6)) * 1024;
        }
    }
    return -1;
}

// What the libraries write while it lives: their GLib messages (warnings and
// worse) and the bytes they put on standard error.
class LibraryOutput {
public:
    LibraryOutput() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
        m_oldHandler = g_log_set_default_handler(count, &m_messages);
    }
    ~LibraryOutput() {
        g_log_set_default_handler(m_oldHandler, nullptr);
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        std::fclose(m_file);
    }
    LibraryOutput(const LibraryOutput&) = delete;
    LibraryOutput& operator=(const LibraryOutput&) = delete;

    std::string written() {
        std::fflush(stderr);
        std::string text(static_cast<std::size_t>(std::ftell(m_file)), '\0');
        std::rewind(m_file);
        text.resize(std::fread(text.data(), 1, text.size(), m_file));
        std::fseek(m_file, 0, SEEK_END);
        return text;
    }
    int messages() const { return m_messages; }

private:
    static void count(const gchar*, GLogLevelFlags level, const gchar*, gpointer messages) {
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                      G_LOG_LEVEL_MESSAGE)) != 0) {
            ++*static_cast<int*>(messages);
        }
    }

    int m_saved = -1;
    std::FILE* m_file = nullptr;
    GLogFunc m_oldHandler = nullptr;
    int m_messages = 0;
};

QString writeTable() {
    const QString dir = test::testHome() + QStringLiteral("/hostile");
    QDir().mkpath(dir);
    for (const HostilePicture& picture : HostilePictures::all()) {
        test::TestPictures::writeBytes(dir + QLatin1Char('/') + picture.name, picture.bytes);
    }
    return dir;
}

// A PNG of random pixels, which deflate cannot shrink.
void writeNoisePng(const QString& path, int width, int height) {
    std::mt19937 random(7);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (unsigned char& sample : rgb) {
        sample = static_cast<unsigned char>(random());
    }
    VipsImage* image =
        vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(vips_pngsave(image, QFile::encodeName(path).constData(), nullptr), 0)
        << vips_error_buffer();
    g_object_unref(image);
}

// The start of the note of pictures refused for the memory they would need.
const QString kBudgetNote = QStringLiteral("that decodes may hold");

TEST(PictureDecoderHostileTest, EachPictureIsDecodedOrRefusedQuietlyWithinTheBudget) {
    const QString dir = writeTable();
    for (const HostilePicture& picture : HostilePictures::all()) {
        SCOPED_TRACE(picture.name.toStdString());
        LibraryOutput output;
        QString note;
        const auto thumbnails =
            PictureDecoder::thumbnails(dir + QLatin1Char('/') + picture.name, kSides, {}, note);
        EXPECT_EQ(thumbnails.size(), picture.decodes ? kSides.size() : 0u) << note.toStdString();
        if (picture.decodes) {
            EXPECT_TRUE(note.isEmpty()) << note.toStdString();
        }
        EXPECT_EQ(output.written(), "");
        EXPECT_EQ(output.messages(), 0);
    }
    EXPECT_LT(peakMemory(), platform::DecodeBudget::kSharedBytes);
}

TEST(PictureDecoderHostileTest, ADamagedWebpIsRefusedEveryTime) {
    // libvips loads a WebP on its worker threads: a failure there must reach
    // every decode, not only those where it wins a race between workers.
    const QString path = writeTable() + QStringLiteral("/zeroed-lossless.webp");
    LibraryOutput output;
    for (int i = 0; i < 20; ++i) {
        QString note;
        EXPECT_TRUE(PictureDecoder::thumbnails(path, kSides, {}, note).empty()) << "decode " << i;
    }
    EXPECT_EQ(output.written(), "");
    EXPECT_EQ(output.messages(), 0);
}

TEST(PictureDecoderHostileTest, APictureThatNeedsMoreThanTheBudgetSaysSo) {
    const QString dir = writeTable();
    for (const char* name : {"flat-lossless-16383x16383.webp", "second-frame-20000x20000.gif",
                             "one-strip-20000x20000.tif"}) {
        SCOPED_TRACE(name);
        QString note;
        EXPECT_TRUE(PictureDecoder::thumbnails(dir + QLatin1Char('/') + QLatin1String(name), kSides,
                                               {}, note)
                        .empty());
        EXPECT_TRUE(note.contains(kBudgetNote)) << note.toStdString();
    }
    // The same pictures within a budget of their own that holds them are
    // refused only for what they lack or decoded.
    platform::DecodeBudget small(64 << 20);
    QString note;
    const QString flat = dir + QStringLiteral("/flat-lossless-6000x4000.webp");
    EXPECT_TRUE(PictureDecoder::thumbnails(flat, kSides, {}, note, {&small, {}}).empty());
    EXPECT_TRUE(note.contains(QStringLiteral("more than the 64 MiB"))) << note.toStdString();
    EXPECT_EQ(PictureDecoder::thumbnails(flat, kSides, {}, note).size(), kSides.size());
}

TEST(PictureDecoderHostileTest, ManyDecodesAtOnceStayWithinTheBudget) {
    const QString dir = writeTable();
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (const HostilePicture& picture : HostilePictures::all()) {
                QString note;
                const bool decoded = !PictureDecoder::thumbnails(
                                          dir + QLatin1Char('/') + picture.name, kSides, {}, note)
                                          .empty();
                if (decoded != picture.decodes) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(platform::DecodeBudget::shared().held(), 0);
    EXPECT_LT(peakMemory(), platform::DecodeBudget::kSharedBytes);
}

TEST(PictureDecoderHostileTest, ADecodePastItsProcessorTimeIsGivenUp) {
    // A clock that moves a second each time it is read: the decode runs out
    // of its allowance after a few reads of the clock, whatever the machine's
    // speed. A picture of one strip is given up inside that strip; a BMP
    // inside its rows.
    const QString dir = test::testHome();
    const struct {
        const char* name;
        int width;
        int height;
    } pictures[] = {{"slow.png", 640, 480},
                    {"slow.jpg", 640, 480},
                    {"one-strip.png", 4000, 48},
                    {"slow.bmp", 640, 480}};
    // The hash gives twice the import check's time.
    const struct {
        const char* who;
        int times;
    } callers[] = {{"hash", platform::CpuAllowance::kHashTimes}, {"check", 1}};
    for (const auto& picture : pictures) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(picture.name);
        if (picture.height < 64) {
            // Noise: the loader reads the file as it decodes the strip.
            writeNoisePng(path, picture.width, picture.height);
        } else {
            test::TestPictures::writePattern(path, picture.width, picture.height, 1);
        }
        for (const auto& caller : callers) {
            SCOPED_TRACE(std::string(picture.name) + ", " + caller.who);
            std::int64_t seconds = 0;
            PictureDecoder::Guards fast{nullptr, [&] { return ++seconds * 1'000'000'000; },
                                        caller.times};
            QString note;
            EXPECT_TRUE(PictureDecoder::thumbnails(path, kSides, {}, note, fast).empty());
            EXPECT_EQ(note.toStdString(),
                      QStringLiteral("the decode took more than %1 s of processor time for "
                                     "%2 x %3 pixels")
                          .arg(static_cast<double>(platform::CpuAllowance::allowanceFor(
                                                       picture.width * picture.height) *
                                                   caller.times) /
                                   1e9,
                               0, 'f', 1)
                          .arg(picture.width)
                          .arg(picture.height)
                          .toStdString());
            PictureDecoder::Guards still{nullptr, [] { return std::int64_t{0}; }, caller.times};
            EXPECT_EQ(PictureDecoder::thumbnails(path, kSides, {}, note, still).size(),
                      kSides.size());
            EXPECT_TRUE(note.isEmpty());
        }
    }
}

}  // namespace
}  // namespace zul
