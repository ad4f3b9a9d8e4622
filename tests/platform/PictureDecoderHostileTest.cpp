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
    // of its allowance after a few rows, whatever the machine's speed.
    const QString dir = test::testHome();
    test::TestPictures::writePattern(dir + QStringLiteral("/slow.png"), 640, 480, 1);
    test::TestPictures::writePattern(dir + QStringLiteral("/slow.jpg"), 640, 480, 1);
    for (const char* name : {"slow.png", "slow.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = dir + QLatin1Char('/') + QLatin1String(name);
        std::int64_t seconds = 0;
        PictureDecoder::Guards fast{nullptr, [&] { return ++seconds * 1'000'000'000; }};
        QString note;
        EXPECT_TRUE(PictureDecoder::thumbnails(path, kSides, {}, note, fast).empty());
        EXPECT_EQ(note, QStringLiteral("the decode took more than 2.0 s of processor time for "
                                       "640 x 480 pixels"));
        PictureDecoder::Guards still{nullptr, [] { return std::int64_t{0}; }};
        EXPECT_EQ(PictureDecoder::thumbnails(path, kSides, {}, note, still).size(), kSides.size());
        EXPECT_TRUE(note.isEmpty());
    }
}

}  // namespace
}  // namespace zul
