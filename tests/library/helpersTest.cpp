/*
 * Checks the file helpers against real files written into a temporary folder: deleting, comparing
 * two files byte for byte, sorting many paths into sets of identical content, the memory held
 * while sorting, stopping a sort midway, and existence checks that may ask the run controller for
 * read access. Each test writes its files through the fixture's write, calls the helpers and
 * checks what they return. The grouping cases run once through identicalFiles and once through
 * identicalFilesWithHeads with heads read beforehand by fileHead, and expect the same sets. The
 * scripted controller records each request as an event line, so tests can check which folder was
 * asked for and how often.
 */
#include "library/helpers.h"

#include "platform/NullPlaceholder.h"
#include "tests/library/WorkerThread.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/UnreadableFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace zul {
namespace {

// Each test gets a fresh temporary folder, which QTemporaryDir removes with the fixture, and a
// scripted controller with no recorded events.
class HelpersTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Creates any missing parent folders, so names such as "folder/inner/photo.jpg" work, and
    // returns the full path; failures are EXPECT, not ASSERT, so the test goes on and its later
    // checks show the damage.
    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = file(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_EQ(out.write(bytes), bytes.size());
        return path;
    }

    QTemporaryDir m_dir;
    test::ScriptedRunController m_controller;
};

// The missing path and the null path only need to pass without failing; the instance form
// deleteFileInstance must also remove a folder together with everything below it.
TEST_F(HelpersTest, DeleteFileRemovesFilesFoldersAndLinksButNotLinkTargets) {
    write("photo.jpg", "a");
    write("folder/inner/photo.jpg", "b");
    const QString target = write("target.jpg", "c");
    ASSERT_TRUE(QFile::link(target, file("link.jpg")));

    helpers::deleteFile(file("photo.jpg"));
    helpers().deleteFileInstance(file("folder"));
    helpers::deleteFile(file("link.jpg"));
    helpers::deleteFile(file("missing.jpg"));
    helpers::deleteFile(QString());

    EXPECT_FALSE(QFileInfo::exists(file("photo.jpg")));
    EXPECT_FALSE(QFileInfo::exists(file("folder")));
    // isSymLink rather than exists, because exists follows the link and the target is still there.
    EXPECT_FALSE(QFileInfo(file("link.jpg")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(HelpersTest, CompareFilesIsEqualOnlyWhenBothExistAndEveryByteMatches) {
    // Larger than one comparison block, so a late difference needs a later read.
    QByteArray bytes(600 * 1024, 'p');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7);
    }
    QByteArray lastDiffers = bytes;
    // Flipping the lowest bit changes exactly one byte, so the size stays equal and only the
    // content read at the end can tell the files apart.
    lastDiffers[lastDiffers.size() - 1] ^= 1;
    QByteArray firstDiffers = bytes;
    firstDiffers[0] ^= 1;

    const QString a = write("a.jpg", bytes);
    write("copy.jpg", bytes);
    write("last.jpg", lastDiffers);
    write("first.jpg", firstDiffers);
    write("shorter.jpg", bytes.left(bytes.size() - 1));
    write("empty1.jpg", {});
    write("empty2.jpg", {});
    QDir().mkpath(file("dir1"));
    QDir().mkpath(file("dir2"));
    test::UnreadableFile locked(file("locked.jpg"), bytes);
    ASSERT_TRUE(locked.unreadableHere());

    struct Case {
        const char* first;
        const char* second;
        bool equal;
    };
    // A file compared with itself counts as equal, but a missing, unreadable or folder path is
    // unequal even to itself.
    const Case cases[] = {
        {"a.jpg", "copy.jpg", true},
        {"a.jpg", "a.jpg", true},
        {"a.jpg", "last.jpg", false},
        {"first.jpg", "a.jpg", false},
        {"a.jpg", "shorter.jpg", false},
        {"empty1.jpg", "empty2.jpg", true},
        {"a.jpg", "missing.jpg", false},
        {"missing.jpg", "missing.jpg", false},
        {"dir1", "dir2", false},
        {"locked.jpg", "a.jpg", false},
        {"locked.jpg", "locked.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " vs " << c.second);
        EXPECT_EQ(helpers::compareFiles(file(c.first), file(c.second)), c.equal);
    }
}

TEST_F(HelpersTest, IdenticalFilesSplitsAGroupIntoSetsOfEqualBytes) {
    // Larger than the head and tail read first, so a difference in the
    // middle is found only by the reads after them.
    QByteArray bytes(700 * 1024, 'p');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Adding i / 4096 shifts the pattern every 4 KiB, so blocks at different offsets do not
        // hold the same bytes.
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    }
    const auto changedAt = [&bytes](qsizetype at) {
        QByteArray changed = bytes;
        changed[at] ^= 1;
        return changed;
    };
    write("a.jpg", bytes);
    write("copy.jpg", bytes);
    write("copy2.jpg", bytes);
    write("first.jpg", changedAt(0));
    write("first2.jpg", changedAt(0));
    write("middle.jpg", changedAt(bytes.size() / 2));
    write("last.jpg", changedAt(bytes.size() - 1));
    write("shorter.jpg", bytes.left(bytes.size() - 1));
    write("empty1.jpg", {});
    write("empty2.jpg", {});
    QDir().mkpath(file("dir"));
    ASSERT_TRUE(QFile::link(file("a.jpg"), file("link.jpg")));
    test::UnreadableFile locked(file("locked.jpg"), bytes);
    test::UnreadableFile locked2(file("locked2.jpg"), bytes);
    ASSERT_TRUE(locked.unreadableHere());

    struct Case {
        const char* what;
        std::vector<const char*> files;
        // Each entry is the set of the path at the same position, named by the position of that
        // set's first path; -1 marks a path in no set. In the unreadable case a.jpg sits at
        // position 1 and so its set is 1, not 0.
        std::vector<std::int64_t> sets;
    };
    // locked.jpg and locked2.jpg hold the same bytes yet are each -1: a file that cannot be read
    // joins no set, not even with its twin. A path named twice, and a link to it, share one set.
    const std::vector<Case> cases = {
        {"copies", {"a.jpg", "copy.jpg", "copy2.jpg"}, {0, 0, 0}},
        {"differences at the start, in the middle and at the end",
         {"first.jpg", "a.jpg", "middle.jpg", "last.jpg", "copy.jpg", "first2.jpg"},
         {0, 1, 2, 3, 1, 0}},
        {"another size", {"a.jpg", "shorter.jpg", "copy.jpg"}, {0, 1, 0}},
        {"one file named twice, and through a link", {"a.jpg", "a.jpg", "link.jpg"}, {0, 0, 0}},
        {"empty files", {"empty1.jpg", "a.jpg", "empty2.jpg"}, {0, 1, 0}},
        {"what cannot be read is in no set",
         {"locked.jpg", "a.jpg", "missing.jpg", "dir", "copy.jpg", "locked2.jpg"},
         {-1, 1, -1, -1, 1, -1}},
        {"a single file", {"a.jpg"}, {0}},
        {"no file", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QString> paths;
        for (const char* name : c.files) {
            paths.push_back(file(QString::fromLatin1(name)));
        }
        EXPECT_EQ(helpers::identicalFiles(paths), c.sets);
        // The same with the heads read beforehand.
        std::vector<helpers::FileHead> heads;
        for (const QString& path : paths) {
            heads.push_back(helpers::fileHead(path));
        }
        EXPECT_EQ(helpers::identicalFilesWithHeads(paths, heads), c.sets);
    }
}

// File i holds 2999 copies of 'a', 'b' or 'c' chosen by i % 3, then 'z', so file i is expected in
// set i % 3; for example file 4 joins the set of file 1.
TEST_F(HelpersTest, IdenticalFilesHandlesMoreFilesThanItKeepsOpen) {
    // Three contents over 150 files, more than are kept open at once.
    std::vector<QString> paths;
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 150; ++i) {
        QByteArray bytes(3000, char('a' + i % 3));
        bytes[2999] = 'z';
        paths.push_back(write(QStringLiteral("many/%1.jpg").arg(i), bytes));
        expected.push_back(i % 3);
    }
    EXPECT_EQ(helpers::identicalFiles(paths), expected);
}

// A group far larger than the files read side by side: many copies of one
// file, files that differ from it only in the middle or at the end (so their
// heads are equal), and files that differ at the start.
struct LargeGroup {
    std::vector<QByteArray> contents;
    std::vector<std::int64_t> sets;  // expected
};

// Every seventh file keeps the base bytes unless i % 7 is 3, 5 or 6, which change the middle, last
// or first byte. The expected sets come from the contents themselves: emplace keeps the first
// index stored for equal contents, so file 1 gets 0, while file 6, whose first byte becomes 6
// instead of 0, starts its own set 6.
LargeGroup largeGroup(int files) {
    QByteArray bytes(130 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 31 + i / 1000);
    }
    LargeGroup group;
    std::map<QByteArray, std::int64_t> firstOf;
    for (int i = 0; i < files; ++i) {
        QByteArray contents = bytes;
        if (i % 7 == 3) {
            contents[contents.size() / 2] = static_cast<char>(i % 2);  // two variants
        } else if (i % 7 == 5) {
            contents[contents.size() - 1] = static_cast<char>(i);
        } else if (i % 7 == 6) {
            contents[0] = static_cast<char>(i);
        }
        const auto [it, added] =
            firstOf.emplace(contents, static_cast<std::int64_t>(group.contents.size()));
        group.sets.push_back(it->second);
        group.contents.push_back(contents);
    }
    return group;
}

// About six in seven files keep the base head, because only i % 7 == 6 changes the first byte.
TEST_F(HelpersTest, ALargeGroupIsComparedWithinTheMemoryOfOneCall) {
    // More files of equal heads than the memory of one call holds chunks of
    // the smallest size for.
    const LargeGroup group = largeGroup(300);
    // Integer arithmetic: 300 * 6 / 7 gives 257 files; this guards that the files sharing a head
    // need more than one call's memory at the smallest chunk, so the call must bound what it
    // holds.
    ASSERT_GT(group.contents.size() * 6 / 7 * helpers::kHeadBytes, helpers::kCallMemory);
    std::vector<QString> paths;
    for (std::size_t i = 0; i < group.contents.size(); ++i) {
        paths.push_back(write(QStringLiteral("large/%1.bmp").arg(i), group.contents[i]));
    }
    // The high-water mark is reset so it reflects only the two calls below; inUse 0 afterwards
    // shows every buffer was given back.
    helpers::resetComparisonHighWater();
    EXPECT_EQ(helpers::identicalFiles(paths), group.sets);
    std::vector<helpers::FileHead> heads;
    for (const QString& path : paths) {
        heads.push_back(helpers::fileHead(path));
    }
    EXPECT_EQ(helpers::identicalFilesWithHeads(paths, heads), group.sets);
    const helpers::ComparisonMemory memory = helpers::comparisonMemory();
    EXPECT_EQ(memory.inUse, 0U);
    EXPECT_GT(memory.highWater, 0U);
    EXPECT_LE(memory.highWater, helpers::kCallMemory);
}

TEST_F(HelpersTest, CallsOnManyThreadsHoldNoMoreThanTheirSharedMemory) {
    // Each call compares 16 copies of a 1 MiB file side by side, in chunks
    // as large as one call may hold; more calls run at once than the memory
    // of all calls allows.
    QByteArray bytes(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 13);
    }
    std::vector<QString> paths;
    for (int i = 0; i < 16; ++i) {
        paths.push_back(write(QStringLiteral("shared/%1.bmp").arg(i), bytes));
    }
    constexpr int kCalls = 12;
    // Makes sure twelve calls at their full allowance would exceed the shared limit, so the shared
    // limit, not the per-call one, is what the high-water check tests.
    static_assert(kCalls * helpers::kCallMemory > helpers::kComparisonMemory);
    helpers::resetComparisonHighWater();
    // Atomic because every thread may increment it at once; each thread counts one call that put
    // all 16 copies into set 0.
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kCalls; ++t) {
        threads.emplace_back([&] {
            if (helpers::identicalFiles(paths) == std::vector<std::int64_t>(16, 0)) {
                ++right;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(right.load(), kCalls);
    const helpers::ComparisonMemory memory = helpers::comparisonMemory();
    EXPECT_EQ(memory.inUse, 0U);
    EXPECT_LE(memory.highWater, helpers::kComparisonMemory);
}

// The first hook is asked whether to stop and, once it has answered true, keeps answering true;
// the second counts reads. reads equal to readsWhenStopped shows no read happened after the first
// stop, and a stopped call returns no sets.
TEST_F(HelpersTest, AComparisonThatIsStoppedReadsNoMore) {
    const LargeGroup group = largeGroup(140);
    std::vector<QString> paths;
    for (std::size_t i = 0; i < group.contents.size(); ++i) {
        paths.push_back(write(QStringLiteral("stop/%1.bmp").arg(i), group.contents[i]));
    }
    // Stopped at the first read, after some reads, and late (sizes above
    // and below the files read side by side).
    for (const std::size_t files : {std::size_t{140}, std::size_t{40}}) {
        // stopAfter 0 stops before any read; 25 and 60 stop partway, with 140 files above and 40
        // below the number read side by side.
        for (const int stopAfter : {0, 25, 60}) {
            SCOPED_TRACE(::testing::Message() << files << " files, stopped after " << stopAfter);
            const std::vector<QString> some(paths.begin(), paths.begin() + files);
            int reads = 0;
            bool stopped = false;
            int readsWhenStopped = -1;
            const helpers::ReadHooks hooks{[&] {
                                               if (!stopped && reads >= stopAfter) {
                                                   stopped = true;
                                                   readsWhenStopped = reads;
                                               }
                                               return stopped;
                                           },
                                           [&](std::size_t) { ++reads; }};
            EXPECT_TRUE(helpers::identicalFiles(some, hooks).empty());
            EXPECT_TRUE(stopped);
            EXPECT_EQ(reads, readsWhenStopped);
        }
    }
}

// None of these names a readable file, so each gives false without any request to the controller,
// which the count of 0 confirms.
TEST_F(HelpersTest, PathsThatNameNoFileAreNotThereAndAskNothing) {
    const QVariant paths[] = {platform::nullPlaceholder(), QVariant(), QVariant(QString()),
                              QVariant(QStringLiteral("")), QVariant(file("missing.jpg"))};
    for (const QVariant& path : paths) {
        EXPECT_FALSE(helpers::fileExists(path, &m_controller));
    }
    EXPECT_TRUE(helpers::fileExists(write("photo.jpg", "x"), &m_controller));
    EXPECT_TRUE(helpers::fileReadable(file("photo.jpg")));
    EXPECT_FALSE(helpers::fileReadable(file("missing.jpg")));
    EXPECT_EQ(m_controller.userSelectedFilesCount(), 0);
}

TEST_F(HelpersTest, AnUnreadableFileAsksForTheLibraryPackageThatHoldsIt) {
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"Pictures/Family.photolibrary/Masters/2011/a.jpg", "Pictures/Family.photolibrary"},
        {"Pictures/Work.aplibrary/Masters/b.jpg", "Pictures/Work.aplibrary"},
        {"Old.photolibrary/Imported.aplibrary/c.jpg", "Old.photolibrary/Imported.aplibrary"},
        {"Lib.aplibrary/Inner.photolibrary/d.jpg", "Lib.aplibrary"},
        {"Elsewhere/e.jpg", "Elsewhere/e.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The parent folders are made first because UnreadableFile is given no bytes here.
        QDir().mkpath(QFileInfo(file(c.path)).path());
        test::UnreadableFile locked(file(c.path));
        ASSERT_TRUE(locked.unreadableHere());
        m_controller.clearEvents();
        EXPECT_FALSE(helpers::fileExists(locked.path(), &m_controller));
        EXPECT_EQ(m_controller.events(),
                  QStringList{QStringLiteral("userSelectedFiles:") + file(c.folder)});
    }
}

// Read access granted while the request is handled makes fileExists return true, so readability is
// checked again after the request.
TEST_F(HelpersTest, ReadAccessGrantedDuringTheRequestCounts) {
    QDir().mkpath(file("Lib.photolibrary/Masters"));
    test::UnreadableFile locked(file("Lib.photolibrary/Masters/a.jpg"));
    m_controller.onEvent = [&](const QString& line) {
        if (line.startsWith(QLatin1String("userSelectedFiles:"))) {
            locked.grantRead();
        }
    };
    EXPECT_TRUE(helpers::fileExists(locked.path(), &m_controller));
    EXPECT_EQ(m_controller.userSelectedFilesCount(), 1);
}

// onMainThread records, on each event, whether the controller was called from the main thread; the
// worker runs inside runOnWorkerThread while the main thread serves its events.
TEST_F(HelpersTest, TheRequestFromAWorkerIsMadeOnTheMainThreadWhileTheWorkerWaits) {
    QDir().mkpath(file("Lib.photolibrary"));
    const QString path = file("Lib.photolibrary/a.jpg");
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> workerWaiting{false};
    m_controller.onEvent = [&](const QString&) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    bool result = true;
    {
        test::UnreadableFile locked(path);
        test::runOnWorkerThread([&] {
            test::UnreadableFile::ThreadScope scope;
            workerWaiting = true;
            result = helpers::fileExists(path, &m_controller);
        });
    }
    EXPECT_TRUE(workerWaiting);
    // Nothing grants access here, so the worker's check fails even after the single request.
    EXPECT_FALSE(result);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(m_controller.events(),
              QStringList{QStringLiteral("userSelectedFiles:") + file("Lib.photolibrary")});
}

}  // namespace
}  // namespace zul
