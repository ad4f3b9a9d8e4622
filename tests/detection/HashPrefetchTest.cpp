/*
 * Tests HashPrefetch, which is built from a list of expected files, a thread count and a callback,
 * and is then asked for one photo's visual hash at a time. Each answer is compared with a hash
 * that a separate VozarEZ computes straight from the file given at that moment. So the prefetch
 * must answer for the given file even when the list named another file or no file. Further cases
 * cover a file that becomes readable only after construction, and log lines that appear only when
 * the run takes the photo.
 */
#include "detection/HashPrefetch.h"

#include "platform/Log.h"
#include "tests/support/TestPictures.h"
#include "tests/support/UnreadableFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace zul {
namespace {

using test::TestPictures;

class HashPrefetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (int i = 0; i < 3; ++i) {
            // Three pictures, 200, 230 and 260 pixels wide by 150 high with patterns 1 to 3, so no
            // two files are the same.
            TestPictures::writePattern(path(i), 200 + 30 * i, 150, i + 1);
        }
    }
    QString path(int i) const { return m_dir.filePath(QStringLiteral("p%1.png").arg(i)); }
    std::uint64_t directHash(const QString& file) {
        // The reference value, hashed directly by the fixture's own VozarEZ with no prefetch
        // involved.
        return m_own.visualHash(QUrl::fromLocalFile(file), false);
    }

    QTemporaryDir m_dir;
    VozarEZ m_own;
};

TEST_F(HashPrefetchTest, TheRunGetsTheHashOfTheFileThePhotoApplicationGave) {
    // The file the lists named, and the one the photo application gives when
    // the run gets to the photo.
    const QString moved = m_dir.filePath(QStringLiteral("moved.png"));
    ASSERT_TRUE(QFile::copy(path(2), moved));
    const struct {
        QString expected;
        QString given;
    } photos[] = {
        {path(0), path(0)},    // as expected
        {path(1), path(2)},    // another file by now
        {QString(), path(1)},  // not expected to be hashed
        {path(2), moved},      // the same picture elsewhere
        {path(0), path(0)},
    };
    // Only the expected files go into the prefetch list; the given files are what the run later
    // passes in.
    std::vector<QString> files;
    for (const auto& photo : photos) {
        files.push_back(photo.expected);
    }
    // One thread and four threads must give the same answers, however far the pool has got ahead.
    for (unsigned threads : {1u, 4u}) {
        HashPrefetch ahead(files, threads, [] { return true; });
        for (std::size_t i = 0; i < std::size(photos); ++i) {
            EXPECT_EQ(ahead.visualHash(i, QUrl::fromLocalFile(photos[i].given), m_own),
                      directHash(photos[i].given))
                << threads << " threads, photo " << i;
        }
    }
}

TEST_F(HashPrefetchTest, AFileReadableOnlyOnceTheUserAllowsItIsHashedByTheRun) {
    QFile picture(path(1));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    std::optional<test::UnreadableFile> locked;
    locked.emplace(m_dir.filePath(QStringLiteral("locked.png")), picture.readAll());
    // The file must truly be unreadable here before the prefetch is made, or the later grant would
    // prove nothing.
    ASSERT_TRUE(locked->unreadableHere());
    // Made while the thread cannot read the file: so are the pool's threads.
    HashPrefetch ahead({path(0), locked->path()}, 2, [] { return true; });
    EXPECT_EQ(ahead.visualHash(0, QUrl::fromLocalFile(path(0)), m_own), directHash(path(0)));
    locked->grantRead();  // the user grants access when the run asks
    EXPECT_EQ(ahead.visualHash(1, QUrl::fromLocalFile(locked->path()), m_own), directHash(path(1)));
}

TEST_F(HashPrefetchTest, LogLinesComeOutWhenTheRunTakesThePhoto) {
    const QString movie = m_dir.filePath(QStringLiteral("clip.MOV"));
    TestPictures::writeBytes(movie, "not a picture");
    QStringList logged;
    platform::setLogSink([&logged](const QString& line) { logged.append(line); });
    {
        HashPrefetch ahead({path(0), movie, path(1)}, 3, [] { return true; });
        // Skipping photo 0 must log nothing, even while three threads may already be working on
        // the movie.
        ahead.skip(0);
        EXPECT_TRUE(logged.isEmpty());
        EXPECT_EQ(ahead.visualHash(1, QUrl::fromLocalFile(movie), m_own), 0u);
        // The movie yields hash 0 and exactly this one line, and it appears only once the run asks
        // for photo 1.
        EXPECT_EQ(logged, QStringList{QStringLiteral("Image type not supported: %1").arg(movie)});
        EXPECT_NE(ahead.visualHash(2, QUrl::fromLocalFile(path(1)), m_own), 0u);
    }
    // The count is checked after the block has destroyed the prefetch, so its teardown must add no
    // further line.
    platform::setLogSink(nullptr);
    EXPECT_EQ(logged.size(), 1);
}

}  // namespace
}  // namespace zul
