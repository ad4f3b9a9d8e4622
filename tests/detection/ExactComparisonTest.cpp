#include "detection/ExactComparison.h"

#include "detection/PotentialDuplicates.h"
#include "library/Hash.h"
#include "library/helpers.h"
#include "platform/NullPlaceholder.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace zul {
namespace {

using Indexes = std::vector<std::uint64_t>;

// Records whose `path` names their file contents: photos with the same
// contents have identical files; "unreadable" cannot be read.
ImageRef record(std::int64_t size, const QString& contents) {
    auto image = std::make_shared<Image>();
    image->setSelected(true);
    image->setFileSize(qint64{size});
    image->setFileName(contents + QStringLiteral(".jpg"));
    image->setPath(contents);
    image->setFileHash(QString());
    return image;
}

bool readable(const Image& image) {
    return image.path().toString() != QLatin1String("unreadable");
}

struct FakeFiles {
    int byteComparisons = 0;
    std::map<const Image*, int> digests;  // per photo

    ExactComparison::FileAccess access() {
        return {
            [this](const Image& a, const Image& b) {
                ++byteComparisons;
                return readable(a) && readable(b) && a.path() == b.path();
            },
            [this](const Image& image, std::int64_t hashType) {
                if (!readable(image) || hashType < 0 || hashType > 3) {
                    return QString();
                }
                ++digests[&image];
                return QStringLiteral("%1f%2").arg(hashType).arg(
                    QString::fromLatin1(image.path().toString().toLatin1().toHex()));
            },
            {},
            {},
            {},
        };
    }
};

QString digestOf(const QString& contents, int hashType) {
    return QStringLiteral("%1f%2").arg(hashType).arg(
        QString::fromLatin1(contents.toLatin1().toHex()));
}

QStringList fileHashes(const ImageArray& images) {
    QStringList texts;
    for (const ImageRef& image : images) {
        texts.append(image->fileHash().toString());
    }
    return texts;
}

struct GroupCase {
    const char* what;
    std::int64_t hashOption;
    QStringList contents;  // one size group, indexes 0 ..
    Indexes duplicates;
    QStringList fileHashes;
    int byteComparisons;
};

TEST(ExactComparisonTest, HashOptionsChooseTheComparisonAndTheFileHashTexts) {
    const QString a = digestOf("A", 0), b = digestOf("B", 0), c = digestOf("C", 0);
    const std::vector<GroupCase> cases = {
        {"automatic, pair of identical files: byte comparison, index text of the lower",
         0,
         {"A", "A"},
         {0, 1},
         {"0", "0"},
         1},
        {"automatic, pair that differs: nothing written", 0, {"A", "B"}, {}, {"", ""}, 1},
        {"automatic, group of three with two equal: SHA-1 digests for all three",
         0,
         {"A", "B", "A"},
         {0, 2},
         {a, b, a},
         0},
        {"byte comparison, three identical: all carry the lowest index",
         5,
         {"A", "A", "A"},
         {0, 1, 2},
         {"0", "0", "0"},
         3},
        {"byte comparison, two pairs in one group",
         5,
         {"A", "A", "C", "C"},
         {0, 1, 2, 3},
         {"0", "0", "2", "2"},
         6},
        {"byte comparison, nothing matches: no text changes",
         5,
         {"A", "B", "C"},
         {},
         {"", "", ""},
         3},
        {"SHA-1", 1, {"A", "A"}, {0, 1}, {a, a}, 0},
        {"MD5", 2, {"A", "A"}, {0, 1}, {digestOf("A", 1), digestOf("A", 1)}, 0},
        {"MD4", 3, {"A", "B"}, {}, {digestOf("A", 2), digestOf("B", 2)}, 0},
        {"MD2", 4, {"A", "A"}, {0, 1}, {digestOf("A", 3), digestOf("A", 3)}, 0},
        {"an option outside the table yields no digest, so nothing matches",
         9,
         {"A", "A"},
         {},
         {"", ""},
         0},
        {"a negative option too", -2, {"A", "A"}, {}, {"", ""}, 0},
        {"two unreadable files never match by digest",
         1,
         {"unreadable", "unreadable", "C"},
         {},
         {"", "", c},
         0},
        {"nor byte for byte", 0, {"unreadable", "unreadable"}, {}, {"", ""}, 1},
    };
    for (const GroupCase& gc : cases) {
        SCOPED_TRACE(gc.what);
        ImageArray images;
        Indexes group;
        for (const QString& contents : gc.contents) {
            group.push_back(images.size());
            images.push_back(record(100, contents));
        }
        FakeFiles files;
        test::ScriptedRunController app;
        IndexSet duplicates(images.size());
        ExactComparison(files.access(), app).compareGroup(group, images, gc.hashOption, duplicates);
        EXPECT_EQ(duplicates.indexes(), gc.duplicates);
        EXPECT_EQ(fileHashes(images), gc.fileHashes);
        EXPECT_EQ(files.byteComparisons, gc.byteComparisons);
        for (const auto& [image, count] : files.digests) {
            EXPECT_EQ(count, 1) << "a readable file digested again: "
                                << image->fileName().toString().toStdString();
        }
    }
}

TEST(ExactComparisonTest, AThirdIdenticalPhotoRaisesTheCountByOne) {
    for (std::int64_t hashOption : {0, 5}) {
        ImageArray images = {record(9, "A"), record(9, "A"), record(9, "A")};
        FakeFiles files;
        test::ScriptedRunController app;
        IndexSet duplicates(3);
        ExactComparison(files.access(), app)
            .compareGroup({0, 1, 2}, images, hashOption, duplicates);
        EXPECT_EQ(app.events(), QStringList({"setHashDuplicateCount:2", "setHashDuplicateCount:3",
                                             "setHashDuplicateCount:3"}))
            << "option " << hashOption;
    }
}

TEST(ExactComparisonTest, IndexTextsAreThoseOfTheLowestPhotoOfTheWholeLibrary) {
    // Members 4, 9 and 12 of one size group, among other photos.
    ImageArray images;
    for (int i = 0; i < 13; ++i) {
        images.push_back(record(i == 4 || i == 9 || i == 12 ? 50 : 1000 + i, QString::number(i)));
    }
    for (std::uint64_t i : {4, 9, 12}) {
        images[i]->setPath(QStringLiteral("same"));
    }
    FakeFiles files;
    test::ScriptedRunController app;
    IndexSet duplicates(images.size());
    ExactComparison(files.access(), app).compareGroup({4, 9, 12}, images, 5, duplicates);
    EXPECT_EQ(images[4]->fileHash().toString(), "4");
    EXPECT_EQ(images[9]->fileHash().toString(), "4");
    EXPECT_EQ(images[12]->fileHash().toString(), "4");
}

// The exact pass as the rules state it: each group found by a pass over the
// whole size snapshot.
bool referenceExactPass(const ImageArray& images, const IndexSet& sizeDuplicates,
                        std::int64_t hashOption, IndexSet& hashDuplicates,
                        ExactComparison& comparison, RunController& app, QStringList& estimates) {
    const QVariantList snapshot = Image::column(images, "fileSize");
    IndexSet processed(images.size());
    for (std::uint64_t x : sizeDuplicates.indexes()) {
        if (platform::isAbsentOrNull(images[x]->fileSize())) {
            continue;
        }
        if (app.cancelled()) {
            return false;
        }
        app.cfgCurrentText(QString::number(x + 1));
        app.cfgFileAText(images[x]->fileName().toString());
        app.cfgProgressBarCurrentValue(double(x + 1));
        if (processed.contains(x)) {
            continue;
        }
        if (processed.count() % 50 == 0) {
            estimates.append(QString::number(processed.count()));
        }
        const std::int64_t size = images[x]->fileSize().toLongLong();
        if (size == 0) {
            continue;
        }
        Indexes group;
        for (qsizetype j = 0; j < snapshot.size(); ++j) {
            if (!platform::isNullPlaceholder(snapshot[j]) && snapshot[j].toLongLong() == size) {
                group.push_back(std::uint64_t(j));
            }
        }
        if (group.size() >= 2) {
            processed.addAll(group);
            comparison.compareGroup(group, images, hashOption, hashDuplicates);
        }
    }
    return true;
}

TEST(ExactComparisonTest, ExactPassMatchesTheReferenceWalkOnRandomRecords) {
    std::mt19937 random(7);
    for (int round = 0; round < 150; ++round) {
        const int n = 2 + static_cast<int>(random() % 160);
        const std::int64_t hashOption = static_cast<std::int64_t>(random() % 7);
        const auto makeImages = [&](std::mt19937 r) {
            ImageArray images;
            for (int i = 0; i < n; ++i) {
                const int pick = static_cast<int>(r() % 12);
                const QString contents =
                    pick == 0 ? QStringLiteral("unreadable") : QStringLiteral("c%1").arg(r() % 20);
                ImageRef image = record(static_cast<std::int64_t>(r() % 9), contents);
                if (pick == 1) {
                    image->setFileSize(platform::nullPlaceholder());
                }
                image->setSelected(r() % 3 != 0);
                images.push_back(image);
            }
            return images;
        };
        const std::mt19937 recordsRandom(static_cast<unsigned>(random()));
        ImageArray grouped = makeImages(recordsRandom);
        ImageArray reference = makeImages(recordsRandom);

        IndexSet sizeDuplicates(n);
        test::ScriptedRunController sizeApp;
        const auto sizeGroups = PotentialDuplicates::sizeGroups(Image::column(grouped, "fileSize"));
        ASSERT_TRUE(PotentialDuplicates::sizePass(grouped, sizeGroups, sizeApp, sizeDuplicates));

        FakeFiles groupedFiles, referenceFiles;
        test::ScriptedRunController groupedApp, referenceApp;
        IndexSet groupedHashes(n), referenceHashes(n);
        QStringList groupedEstimates, referenceEstimates;
        ExactComparison groupedComparison(groupedFiles.access(), groupedApp);
        ExactComparison referenceComparison(referenceFiles.access(), referenceApp);
        ASSERT_TRUE(groupedComparison.exactPass(
            grouped, sizeGroups, sizeDuplicates, hashOption, groupedHashes,
            [&](std::uint64_t p) { groupedEstimates.append(QString::number(p)); }));
        ASSERT_TRUE(referenceExactPass(reference, sizeDuplicates, hashOption, referenceHashes,
                                       referenceComparison, referenceApp, referenceEstimates));
        SCOPED_TRACE(::testing::Message() << "round " << round << " option " << hashOption);
        ASSERT_EQ(groupedHashes.indexes(), referenceHashes.indexes());
        ASSERT_EQ(fileHashes(grouped), fileHashes(reference));
        ASSERT_EQ(groupedApp.events(), referenceApp.events());
        ASSERT_EQ(groupedEstimates, referenceEstimates);
    }
}

TEST(ExactComparisonTest, CancelEndsTheExactPassBeforeTheNextComparison) {
    ImageArray images = {record(5, "A"), record(5, "A"), record(6, "B"), record(6, "B")};
    IndexSet sizeDuplicates(4);
    sizeDuplicates.addRange(0, 4);
    const auto sizeGroups = PotentialDuplicates::sizeGroups(Image::column(images, "fileSize"));
    FakeFiles files;
    test::ScriptedRunController app;
    app.onEvent = [&app](const QString& line) {
        if (line == "cfgCurrentText:2") {
            app.flagCancelled = true;
        }
    };
    IndexSet duplicates(4);
    EXPECT_FALSE(
        ExactComparison(files.access(), app)
            .exactPass(images, sizeGroups, sizeDuplicates, 0, duplicates, [](std::uint64_t) {}));
    EXPECT_EQ(duplicates.indexes(), Indexes({0, 1}));
    EXPECT_EQ(images[2]->fileHash().toString(), "");
}

// Real files for the pass to read, with the bridge's rules: a file that
// exists but cannot be read makes the controller ask for read access, and a
// file that cannot be read matches nothing.
ExactComparison::FileAccess realFiles(RunController& app, bool readAhead) {
    const auto pathOf = [](const Image& image) { return platform::textOrEmpty(image.path()); };
    ExactComparison::FileAccess access{
        [&app, pathOf](const Image& a, const Image& b) {
            return helpers::fileExists(a.path(), &app) && helpers::fileExists(b.path(), &app) &&
                   helpers::compareFiles(pathOf(a), pathOf(b));
        },
        [&app, pathOf](const Image& image, std::int64_t hashType) {
            if (hashType < 0 || hashType > 3 || !helpers::fileExists(image.path(), &app)) {
                return QString();
            }
            return Hash::createFileHash(pathOf(image), static_cast<std::int32_t>(hashType));
        },
        {},
        [](const QString& path, std::int64_t hashType) {
            return Hash::createFileHash(path, static_cast<std::int32_t>(hashType));
        },
        &helpers::identicalFiles,
    };
    if (readAhead) {
        access.filePath = [pathOf](const Image& image) -> std::optional<QString> {
            const QString path = pathOf(image);
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        };
    }
    return access;
}

// Files of three sizes: copies, files that differ from them at the start, in
// the middle or at the end, one that cannot be read, and a path with no file.
class FilePool {
public:
    FilePool() {
        int next = 0;
        for (const qsizetype size : {150 * 1024, 150 * 1024 + 1, 9000}) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i) {
                bytes[i] = static_cast<char>(i * 13 + i / 977 + size);
            }
            for (const qsizetype at : {qsizetype(-1), qsizetype(-1), qsizetype(-1), qsizetype(0),
                                       qsizetype(0), size / 2, size - 1}) {
                QByteArray contents = bytes;
                if (at >= 0) {
                    contents[at] ^= 0x5a;
                }
                add(QStringLiteral("f%1.jpg").arg(next++), contents);
            }
        }
        m_locked.emplace(m_dir.filePath(QStringLiteral("locked.jpg")), QByteArray(9000, 'x'));
        m_paths.push_back(m_locked->path());
        m_paths.push_back(m_dir.filePath(QStringLiteral("missing.jpg")));
    }
    const std::vector<QString>& paths() const { return m_paths; }

private:
    void add(const QString& name, const QByteArray& contents) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(contents), contents.size());
        m_paths.push_back(file.fileName());
    }

    QTemporaryDir m_dir;
    std::vector<QString> m_paths;
    // Unreadable for this thread and the threads it starts.
    std::optional<test::UnreadableFile> m_locked;
};

// Records for `n` photos, each with one of the pool's files; the recorded
// size is the file's, now and then none or another.
ImageArray photosOf(const FilePool& pool, int n, std::mt19937& random) {
    ImageArray images;
    for (int i = 0; i < n; ++i) {
        const QString& path = pool.paths()[random() % pool.paths().size()];
        auto image = std::make_shared<Image>();
        image->setSelected(random() % 4 != 0);
        image->setFileName(QStringLiteral("p%1.jpg").arg(i));
        image->setPath(path);
        image->setFileHash(QString());
        const int pick = static_cast<int>(random() % 20);
        if (pick == 0) {
            image->setFileSize(platform::nullPlaceholder());
        } else if (pick == 1) {
            image->setFileSize(qint64{9000});
        } else {
            image->setFileSize(qint64{QFileInfo(path).size()});
        }
        images.push_back(image);
    }
    return images;
}

struct PassRecord {
    bool finished = false;
    std::vector<std::uint64_t> hashDuplicates;
    QStringList fileHashes;
    QStringList events;
    QStringList estimates;
};

PassRecord runPass(const ImageArray& images, std::int64_t hashOption, bool readAhead,
                   unsigned threads) {
    IndexSet sizeDuplicates(images.size());
    test::ScriptedRunController sizeApp;
    const auto sizeGroups = PotentialDuplicates::sizeGroups(Image::column(images, "fileSize"));
    EXPECT_TRUE(PotentialDuplicates::sizePass(images, sizeGroups, sizeApp, sizeDuplicates));
    test::ScriptedRunController app;
    IndexSet hashDuplicates(images.size());
    PassRecord record;
    ExactComparison comparison(realFiles(app, readAhead), app, threads);
    record.finished =
        comparison.exactPass(images, sizeGroups, sizeDuplicates, hashOption, hashDuplicates,
                             [&](std::uint64_t p) { record.estimates.append(QString::number(p)); });
    record.hashDuplicates = hashDuplicates.indexes();
    record.fileHashes = fileHashes(images);
    record.events = app.events();
    return record;
}

TEST(ExactComparisonTest, FilesReadAheadGiveWhatReadingThemOneAtATimeGives) {
    const FilePool pool;
    std::mt19937 random(11);
    for (const std::int64_t hashOption : {0, 1, 2, 3, 4, 5, 8, -1}) {
        for (int round = 0; round < 6; ++round) {
            const int n = 2 + static_cast<int>(random() % 40);
            const unsigned start = static_cast<unsigned>(random());
            std::mt19937 one(start), ahead(start);
            const ImageArray oneAtATime = photosOf(pool, n, one);
            const ImageArray readAhead = photosOf(pool, n, ahead);
            SCOPED_TRACE(::testing::Message() << "option " << hashOption << " round " << round);
            const PassRecord expected = runPass(oneAtATime, hashOption, false, 0);
            const PassRecord got = runPass(readAhead, hashOption, true, 3);
            ASSERT_TRUE(got.finished);
            EXPECT_EQ(got.hashDuplicates, expected.hashDuplicates);
            EXPECT_EQ(got.fileHashes, expected.fileHashes);
            EXPECT_EQ(got.events, expected.events);
            EXPECT_EQ(got.estimates, expected.estimates);
        }
    }
}

TEST(ExactComparisonTest, ACancelStopsTheReadingAheadAndJoinsItBeforeThePassEnds) {
    // Two size groups compared by digest. The digests of the first group wait
    // until one of the second is being made on the pool: that one cancels
    // the run and is held up until the test lets it go.
    ImageArray images = {record(5, "A"), record(5, "A"), record(5, "A"),
                         record(6, "B"), record(6, "B"), record(6, "B")};
    IndexSet sizeDuplicates(images.size());
    sizeDuplicates.addRange(0, images.size());
    const auto sizeGroups = PotentialDuplicates::sizeGroups(Image::column(images, "fileSize"));
    test::ScriptedRunController app;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int running = 0;
    int started = 0;
    ExactComparison::FileAccess access = FakeFiles().access();
    access.filePath = [](const Image& image) -> std::optional<QString> {
        return image.path().toString();
    };
    access.digestFile = [&](const QString& path, std::int64_t) {
        std::unique_lock lock(mutex);
        ++started;
        if (path == QLatin1String("B")) {
            app.flagCancelled = true;
            ++running;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            --running;
        } else {
            changed.wait(lock, [&] { return running > 0 || released; });
        }
        return path;
    };
    std::atomic<bool> ended{false};
    int runningAtEnd = -1;
    int startedAtEnd = -1;
    std::thread pass([&] {
        IndexSet duplicates(images.size());
        EXPECT_FALSE(ExactComparison(access, app, 4)
                         .exactPass(images, sizeGroups, sizeDuplicates, 1, duplicates,
                                    [](std::uint64_t) {}));
        {
            std::lock_guard lock(mutex);
            runningAtEnd = running;
            startedAtEnd = started;
        }
        ended = true;
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return running > 0; });
    }
    // Give a pass that would not wait for the digest the time to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ended.load()) << "the pass ended while a digest was being made";
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    pass.join();
    EXPECT_EQ(runningAtEnd, 0);
    EXPECT_EQ(started, startedAtEnd) << "a digest started after the pass ended";
}

}  // namespace
}  // namespace zul
