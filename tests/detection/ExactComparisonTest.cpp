/*
 * Checks ExactComparison, which compares photos of equal recorded size and tags the exact
 * duplicates, against scripted file access and against real files. FakeFiles reads each file's
 * behaviour from its record's path and serves two kinds of calls: the per-photo bridge calls and
 * the path-based calls used to read ahead. ReferencePass repeats the pass by comparing every pair.
 * expectPassesAlike then requires both passes to give the same tags, file hash texts, controller
 * events, estimates and bridge call log. FilePool and realFiles run the same check over temporary
 * files, with and without reading ahead on threads. The cancel tests set the run's cancel flag
 * from controller hooks or file callbacks, then check where the pass stops and that its reading
 * threads are joined first.
 */
#include "detection/ExactComparison.h"

#include "detection/PotentialDuplicates.h"
#include "library/Hash.h"
#include "library/helpers.h"
#include "platform/NullPlaceholder.h"
#include "platform/RegularFile.h"
#include "tests/support/RandomStart.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/ThreadWaits.h"
#include "tests/support/UnreadableFile.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

namespace zul {
namespace {

using Indexes = std::vector<std::uint64_t>;
using namespace std::chrono_literals;

// Joins the entries with newlines so that a failing assertion prints one entry per line.
std::string lines(const QStringList& list) {
    return list.join(QLatin1Char('\n')).toStdString();
}

// Records whose `path` names their file: "c..." a readable file whose
// contents are the path, "missing" no file, "locked" a file that stays
// unreadable, "grant:c..." a file that can be read (with the contents after
// the colon) once the user has been asked for it twice, "edited:c..." a file
// that had the contents after the colon when it was read ahead, and other
// contents since.
ImageRef record(std::int64_t size, const QString& path) {
    // The recorded size is what the pass groups by. The file name (path plus ".jpg") is what the
    // bridge log shows. The empty file hash text makes the pass treat the photo as not yet
    // digested.
    auto image = std::make_shared<Image>();
    image->setSelected(true);
    image->setFileSize(qint64{size});
    image->setFileName(path + QStringLiteral(".jpg"));
    image->setPath(path);
    image->setFileHash(QString());
    return image;
}

// Builds a digest text from the hash type, the letter 'f' and the hex of the Latin-1 contents. Two
// texts are equal only when both type and contents are, so digestOf("cA", 0) and digestOf("cA", 1)
// differ.
QString digestOf(const QString& contents, std::int64_t hashType) {
    return QStringLiteral("%1f%2").arg(hashType).arg(
        QString::fromLatin1(contents.toLatin1().toHex()));
}

// The files of the records above. The bridge's calls ask the controller for
// read access to a file that exists but cannot be read, at each call, as the
// bridge does; the calls made to read ahead ask nothing and read only "c..."
// files. The bridge's calls are logged in order.
class FakeFiles {
public:
    // The controller is where the bridge calls send their read-access requests.
    explicit FakeFiles(RunController& app) : m_app(app) {}

    // Counts the sameFiles calls made through the bridge, whatever their outcome.
    int byteComparisons = 0;
    // Keyed by the photo's address and bumped only for readable files in range, so a test can
    // require that each readable photo was digested at most once.
    std::map<const Image*, int> digests;  // bridge digests, per photo
    // Bridge calls in the order made, each with the file names involved; expectPassesAlike
    // compares these logs.
    QStringList log;

    // Builds the callbacks handed to ExactComparison. The two bridge lambdas log themselves and go
    // through readable(), so they may ask the controller for access. The static path-based
    // functions never ask and see only what aheadReadable allows. filePath, which gives the
    // read-ahead calls their paths, is set only when readAhead is true.
    ExactComparison::FileAccess access(bool readAhead) {
        ExactComparison::FileAccess access{
            [this](const Image& a, const Image& b) {
                // The call is counted and logged before any check, so a comparison involving an
                // unreadable file still appears.
                ++byteComparisons;
                log.append(QStringLiteral("same %1 %2")
                               .arg(a.fileName().toString(), b.fileName().toString()));
                // Both files are checked before the && so that each one gets its access request at
                // every call, even when the first cannot be read.
                const bool readableA = readable(a);
                const bool readableB = readable(b);
                return readableA && readableB && contents(a) == contents(b);
            },
            [this](const Image& image, std::int64_t hashType) {
                log.append(QStringLiteral("digest %1").arg(image.fileName().toString()));
                // Only hash types 0 to 3 give a digest; an unreadable file or any other type gives
                // an empty text, which matches nothing.
                if (!readable(image) || hashType < 0 || hashType > 3) {
                    return QString();
                }
                // Counted only once a digest is actually made.
                ++digests[&image];
                return digestOf(contents(image), hashType);
            },
            {},
            &aheadDigest,
            &aheadSets,
            &aheadHead,
            [](const std::vector<QString>& paths, const std::vector<helpers::FileHead>& heads,
               const helpers::ReadHooks& hooks) {
                // A path whose head could not be opened is replaced by "missing", so aheadSets
                // gives it -1, the same as a file it cannot read.
                std::vector<QString> opened = paths;
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    if (!heads[i].opened) {
                        opened[i] = QStringLiteral("missing");
                    }
                }
                return aheadSets(opened, hooks);
            },
        };
        if (readAhead) {
            // The read-ahead calls take their paths from here, so without this member nothing is
            // read ahead.
            access.filePath = [](const Image& image) -> std::optional<QString> {
                return image.path().toString();
            };
        }
        return access;
    }

    // Agrees with the bridge digest for "c..." files. For an "edited:" file it digests the
    // contents before the edit, while the bridge digests the "-edited" contents, so the two
    // disagree.
    static QString aheadDigest(const QString& path, std::int64_t hashType) {
        return aheadReadable(path) && hashType >= 0 && hashType <= 3
                   ? digestOf(aheadContents(path), hashType)
                   : QString();
    }
    // An unreadable path gives a default head (not opened). Otherwise the head is opened, holds a
    // fixed 100 and a value from the contents' hash modulo 7, so equal contents always give equal
    // heads.
    static helpers::FileHead aheadHead(const QString& path) {
        if (!aheadReadable(path)) {
            return {};
        }
        return {true, 100, static_cast<std::uint64_t>(qHash(aheadContents(path)) % 7)};
    }
    // Gives each readable path the index of the first readable path with the same contents, and -1
    // to the others. For example, {"cA", "cB", "cA", "locked"} gives {0, 1, 0, -1}.
    static std::vector<std::int64_t> aheadSets(const std::vector<QString>& paths,
                                               const helpers::ReadHooks&) {
        std::vector<std::int64_t> sets(paths.size(), -1);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (aheadReadable(paths[i])) {
                sets[i] = static_cast<std::int64_t>(
                    std::find_if(paths.begin(), paths.end(),
                                 [&](const QString& other) {
                                     return aheadReadable(other) &&
                                            aheadContents(other) == aheadContents(paths[i]);
                                 }) -
                    paths.begin());
            }
        }
        return sets;
    }

private:
    // When reading ahead, only "c..." and "edited:" files can be read; "grant:", "locked" and
    // "missing" cannot.
    static bool aheadReadable(const QString& path) {
        return path.startsWith(QLatin1Char('c')) || path.startsWith(QLatin1String("edited:"));
    }
    // The contents a file had when read ahead: an "edited:" path without its prefix, any other
    // path as it stands.
    static QString aheadContents(const QString& path) {
        return path.startsWith(QLatin1String("edited:")) ? path.mid(7) : path;
    }

    // The contents a file has now, as the bridge reads it. "edited:cX" has become "cX-edited", and
    // "grant:cX" holds "cX", so it equals a plain "cX" file.
    static QString contents(const Image& image) {
        const QString path = image.path().toString();
        if (path.startsWith(QLatin1String("edited:"))) {
            return path.mid(7) + QStringLiteral("-edited");
        }
        return path.startsWith(QLatin1String("grant:")) ? path.mid(6) : path;
    }

    // "missing" fails without asking. "locked" asks at every call and never succeeds. A "grant:"
    // path asks and fails on the first call, asks and succeeds on the second, and succeeds without
    // asking from then on. Records sharing a "grant:" path share one count in m_asked.
    bool readable(const Image& image) {
        const QString path = image.path().toString();
        if (path == QLatin1String("missing")) {
            return false;
        }
        if (path == QLatin1String("locked") ||
            (path.startsWith(QLatin1String("grant:")) && m_asked[path] < 2)) {
            m_app.userSelectedFiles(path);
            return ++m_asked[path] == 2 && path != QLatin1String("locked");
        }
        return true;
    }

    // Receives the userSelectedFiles requests, which show up among the controller's events.
    RunController& m_app;
    // Number of requests made per path.
    QHash<QString, int> m_asked;
};

// The photos' file hash texts in library order; an empty string stands for no text.
QStringList fileHashes(const ImageArray& images) {
    QStringList texts;
    for (const ImageRef& image : images) {
        texts.append(image->fileHash().toString());
    }
    return texts;
}

// The controller's events with the hash duplicate count left out where it
// repeats the count sent before.
QStringList countsOnChange(const QStringList& events) {
    // lastCount changes only on count lines, so a count equal to the last one is dropped even with
    // other events in between. For example, count 2, cfgCurrentText, count 2 keeps only the first
    // count. The reference pass sends the count after every matching pair, even when it has not
    // changed.
    QStringList kept;
    QString lastCount;
    for (const QString& line : events) {
        if (line.startsWith(QLatin1String("setHashDuplicateCount:"))) {
            if (line == lastCount) {
                continue;
            }
            lastCount = line;
        }
        kept.append(line);
    }
    return kept;
}

// Time never moves on this clock, so anything the pass does once enough time has passed never
// happens. The event lists being compared then hold no such entries.
ExactComparison::Clock stoppedClock() {
    return [] { return std::chrono::steady_clock::time_point(); };
}

// One size group fed to compareGroup, with the expected tagged indexes, file hash texts and number
// of byte comparisons.
struct GroupCase {
    const char* what;
    std::int64_t hashOption;
    QStringList contents;  // one size group, indexes 0 ..
    Indexes duplicates;
    QStringList fileHashes;
    int byteComparisons;
};

TEST(ExactComparisonTest, HashOptionsChooseTheComparisonAndTheFileHashTexts) {
    // Type-0 digests. Option 1, and option 0 on a group of more than two, both digest with type 0.
    const QString a = digestOf("cA", 0), b = digestOf("cB", 0), c = digestOf("cC", 0);
    // Option 0 compares a pair byte for byte and digests larger groups with type 0. Options 1 to 4
    // digest with types 0 to 3, and option 5 compares bytes. Byte comparisons pair each member
    // with every later one: three members make 2 + 1 = 3 comparisons, four make 3 + 2 + 1 = 6.
    const std::vector<GroupCase> cases = {
        {"automatic, pair of identical files: byte comparison, index text of the lower",
         0,
         {"cA", "cA"},
         {0, 1},
         {"0", "0"},
         1},
        {"automatic, pair that differs: nothing written", 0, {"cA", "cB"}, {}, {"", ""}, 1},
        {"automatic, group of three with two equal: SHA-1 digests for all three",
         0,
         {"cA", "cB", "cA"},
         {0, 2},
         {a, b, a},
         0},
        {"byte comparison, three identical: all carry the lowest index",
         5,
         {"cA", "cA", "cA"},
         {0, 1, 2},
         {"0", "0", "0"},
         3},
        {"byte comparison, two pairs in one group",
         5,
         {"cA", "cA", "cC", "cC"},
         {0, 1, 2, 3},
         {"0", "0", "2", "2"},
         6},
        {"byte comparison, nothing matches: no text changes",
         5,
         {"cA", "cB", "cC"},
         {},
         {"", "", ""},
         3},
        {"SHA-1", 1, {"cA", "cA"}, {0, 1}, {a, a}, 0},
        {"MD5", 2, {"cA", "cA"}, {0, 1}, {digestOf("cA", 1), digestOf("cA", 1)}, 0},
        {"MD4", 3, {"cA", "cB"}, {}, {digestOf("cA", 2), digestOf("cB", 2)}, 0},
        {"MD2", 4, {"cA", "cA"}, {0, 1}, {digestOf("cA", 3), digestOf("cA", 3)}, 0},
        {"an option outside the table yields no digest, so nothing matches",
         9,
         {"cA", "cA"},
         {},
         {"", ""},
         0},
        {"a negative option too", -2, {"cA", "cA"}, {}, {"", ""}, 0},
        {"two unreadable files never match by digest",
         1,
         {"locked", "locked", "cC"},
         {},
         {"", "", c},
         0},
        {"nor byte for byte", 0, {"locked", "locked"}, {}, {"", ""}, 1},
    };
    // Every case is one size group of equal sizes (100), with the members at library indexes 0 and
    // up.
    for (const GroupCase& gc : cases) {
        SCOPED_TRACE(gc.what);
        ImageArray images;
        Indexes group;
        for (const QString& contents : gc.contents) {
            group.push_back(images.size());
            images.push_back(record(100, contents));
        }
        test::ScriptedRunController app;
        FakeFiles files(app);
        // Sized to the whole library, since it holds library indexes.
        IndexSet duplicates(images.size());
        EXPECT_TRUE(ExactComparison(files.access(false), app)
                        .compareGroup(group, images, gc.hashOption, duplicates));
        EXPECT_EQ(duplicates.indexes(), gc.duplicates);
        EXPECT_EQ(fileHashes(images), gc.fileHashes);
        EXPECT_EQ(files.byteComparisons, gc.byteComparisons);
        // Only readable files are counted, so an unreadable member asked for again does not fail
        // this check.
        for (const auto& [image, count] : files.digests) {
            EXPECT_EQ(count, 1) << "a readable file digested again: "
                                << image->fileName().toString().toStdString();
        }
    }
}

// The pair (0, 1) tags two photos, giving a count of 2. The later pairs (0, 2) and (1, 2) add only
// photo 2, giving 3. The list holds exactly these two events for both a digest group and a byte
// group.
TEST(ExactComparisonTest, AThirdIdenticalPhotoRaisesTheCountByOne) {
    for (std::int64_t hashOption : {0, 5}) {
        ImageArray images = {record(9, "cA"), record(9, "cA"), record(9, "cA")};
        test::ScriptedRunController app;
        FakeFiles files(app);
        IndexSet duplicates(3);
        ExactComparison comparison(files.access(false), app);
        comparison.setClock(stoppedClock());
        comparison.compareGroup({0, 1, 2}, images, hashOption, duplicates);
        EXPECT_EQ(app.events(), QStringList({"setHashDuplicateCount:2", "setHashDuplicateCount:3"}))
            << "option " << hashOption;
    }
}

// The other photos get sizes 1000 + i, so only 4, 9 and 12 share the size 50. The expected text is
// "4", the library index of the lowest member, and not its position in the group, which would be
// "0".
TEST(ExactComparisonTest, IndexTextsAreThoseOfTheLowestPhotoOfTheWholeLibrary) {
    // Members 4, 9 and 12 of one size group, among other photos.
    ImageArray images;
    for (int i = 0; i < 13; ++i) {
        images.push_back(
            record(i == 4 || i == 9 || i == 12 ? 50 : 1000 + i, QStringLiteral("c%1").arg(i)));
    }
    for (std::uint64_t i : {4, 9, 12}) {
        // A shared path gives the three members identical contents.
        images[i]->setPath(QStringLiteral("csame"));
    }
    test::ScriptedRunController app;
    FakeFiles files(app);
    IndexSet duplicates(images.size());
    ExactComparison(files.access(false), app).compareGroup({4, 9, 12}, images, 5, duplicates);
    EXPECT_EQ(images[4]->fileHash().toString(), "4");
    EXPECT_EQ(images[9]->fileHash().toString(), "4");
    EXPECT_EQ(images[12]->fileHash().toString(), "4");
}

// The exact pass as it was written first: each group found by a pass over
// the whole size snapshot, and each member compared with every later member
// of its group, taking what was read ahead where both files have it. It
// estimates at each group's start and as the members are reached (at a
// member's turn, and when its file is first read or compared), whenever the
// photos passed have reached another multiple of 50.
class ReferencePass {
public:
    // readAhead decides whether compareGroup first reads sets or digests through the path-based
    // calls.
    ReferencePass(ExactComparison::FileAccess access, RunController& app, bool readAhead)
        : m_access(std::move(access)), m_app(app), m_readAhead(readAhead) {}

    // Walks the size duplicates in index order. Each one gets its progress texts; if it is not yet
    // processed, its whole size group is found and compared. estimates collects the values passed
    // to estimate().
    bool exactPass(const ImageArray& images, const IndexSet& sizeDuplicates,
                   std::int64_t hashOption, IndexSet& hashDuplicates, QStringList& estimates) {
        m_app.setFileBText(QStringLiteral("Detecting Exact Duplicates"));
        // Taken once, so the groups follow the sizes as they were when the pass began.
        const QVariantList snapshot = Image::column(images, "fileSize");
        IndexSet processed(images.size());
        for (std::uint64_t x : sizeDuplicates.indexes()) {
            // Photos with no size are passed over before the cancel check and the progress texts,
            // so they show no progress.
            if (platform::isAbsentOrNull(images[x]->fileSize())) {
                continue;
            }
            // Checked once per photo, before its texts. A cancel raised while photo x is shown
            // therefore takes effect at the next photo.
            if (m_app.cancelled()) {
                return false;
            }
            m_app.cfgCurrentText(QString::number(x + 1));
            m_app.cfgFileAText(images[x]->fileName().toString());
            m_app.cfgProgressBarCurrentValue(double(x + 1));
            // Photos already compared as part of an earlier group are shown, but not compared
            // again.
            if (processed.contains(x)) {
                continue;
            }
            // A group's estimates count from the number of photos already processed. A size-0
            // photo is estimated too, just before it is skipped.
            m_estimates = &estimates;
            m_groupStart = processed.count();
            estimate(m_groupStart);
            const std::int64_t size = images[x]->fileSize().toLongLong();
            if (size == 0) {
                continue;
            }
            Indexes group;
            // The group holds every photo of that size in index order, x included, so an earlier
            // member always has a lower library index.
            for (qsizetype j = 0; j < snapshot.size(); ++j) {
                if (!platform::isNullPlaceholder(snapshot[j]) && snapshot[j].toLongLong() == size) {
                    group.push_back(std::uint64_t(j));
                }
            }
            // A photo alone in its size has nothing to match and is not marked processed.
            if (group.size() >= 2) {
                processed.addAll(group);
                compareGroup(group, images, hashOption, hashDuplicates);
            }
        }
        return true;
    }

private:
    // Reports a value only once it reaches the next multiple of 50. For example, with m_due at 50,
    // a report of 49 is dropped; 50 is reported and sets m_due to 100; 53 would also be reported
    // and set m_due to 100. m_due is never reset, so this holds across groups.
    void estimate(std::uint64_t passed) {
        if (passed >= m_due) {
            m_estimates->append(QString::number(passed));
            m_due = (passed / 50 + 1) * 50;
        }
    }

    // Counts each member once, the first time it is reached, and estimates the group's start plus
    // the members reached so far. With a group starting at 48, its second member reached gives 50.
    void reach(std::size_t p) {
        if (!m_reached[p]) {
            m_reached[p] = true;
            estimate(m_groupStart + ++m_reachedCount);
        }
    }

    // Sets the group's reach marks. It reads ahead (byte sets, or digests for members without a
    // text), then compares each member with the later ones.
    void compareGroup(const Indexes& group, const ImageArray& images, std::int64_t hashOption,
                      IndexSet& tagged) {
        m_reached.assign(group.size(), false);
        m_reachedCount = 0;
        // Option 5 always compares bytes; option 0 compares bytes only for a pair.
        const bool byBytes = hashOption == 5 || (hashOption == 0 && group.size() == 2);
        // Maps the option to a hash type: 0 gives 0, 1 to 4 give 0 to 3, 9 gives 8 and -2 gives
        // -3. The last two are outside the table, so no digest is made.
        const std::int64_t hashType = (hashOption == 0 ? 1 : hashOption) - 1;
        std::vector<QString> paths;
        for (std::uint64_t member : group) {
            paths.push_back(images[member]->path().toString());
        }
        std::vector<std::int64_t> sets;
        std::vector<QString> digests(group.size());
        if (m_readAhead && byBytes) {
            // The whole group's paths are compared at once, with no read hooks.
            sets = m_access.identicalFiles(paths, {});
        }
        for (std::size_t p = 0; m_readAhead && !byBytes && p < group.size(); ++p) {
            // Members that already carry a text are not read ahead, since their text is used as
            // their digest.
            if (platform::textOrEmpty(images[group[p]]->fileHash()).isEmpty()) {
                digests[p] = m_access.digestFile(paths[p], hashType);
            }
        }
        for (std::size_t p = 0; p < group.size(); ++p) {
            // A member is reached at its own turn, even if its file was read earlier.
            reach(p);
            if (byBytes) {
                directCompare(p, group, images, sets, tagged);
            } else {
                hashCompare(p, group, images, hashType, digests, tagged);
            }
        }
    }

    void directCompare(std::size_t p, const Indexes& group, const ImageArray& images,
                       const std::vector<std::int64_t>& sets, IndexSet& tagged) {
        Image& first = *images[group[p]];
        for (std::size_t q = p + 1; q < group.size(); ++q) {
            Image& other = *images[group[q]];
            // The read-ahead sets decide a pair only when both files had one. Otherwise the bridge
            // compares the pair, and that first use of the later file reaches it.
            const bool known = !sets.empty() && sets[p] >= 0 && sets[q] >= 0;
            if (!known) {
                reach(q);
            }
            if (!(known ? sets[p] == sets[q] : m_access.sameFiles(first, other))) {
                continue;
            }
            tagged.add(group[p]);
            tagged.add(group[q]);
            // The earlier member keeps any text it already has, or else takes its own library
            // index. The later one copies it. In the group {4, 9, 12}, the pair (4, 9) gives both
            // the text "4", and the pair (4, 12) passes it on to 12.
            if (platform::textOrEmpty(first.fileHash()).isEmpty()) {
                first.setFileHash(QString::number(group[p]));
            }
            other.setFileHash(first.fileHash());
            // Sent after every match, even when the count has not changed; countsOnChange removes
            // the repeats.
            m_app.setHashDuplicateCount(tagged.count());
        }
    }

    void hashCompare(std::size_t p, const Indexes& group, const ImageArray& images,
                     std::int64_t hashType, const std::vector<QString>& digests, IndexSet& tagged) {
        // A member's text is its digest once set. A read-ahead digest is used first and the bridge
        // only when it is empty. An empty result is stored too, so the member is asked again next
        // time; reach() counts it once.
        const auto digestOf = [&](std::size_t m) {
            Image& image = *images[group[m]];
            QString digest = platform::textOrEmpty(image.fileHash());
            if (digest.isEmpty()) {
                reach(m);
                digest = !digests[m].isEmpty() ? digests[m] : m_access.fileDigest(image, hashType);
                image.setFileHash(digest);
            }
            return digest;
        };
        const QString h = digestOf(p);
        for (std::size_t q = p + 1; q < group.size(); ++q) {
            const QString g = digestOf(q);
            // Two empty digests never count as a match.
            if (!h.isEmpty() && !g.isEmpty() && h == g) {
                tagged.add(group[p]);
                tagged.add(group[q]);
                m_app.setHashDuplicateCount(tagged.count());
            }
        }
    }

    ExactComparison::FileAccess m_access;
    RunController& m_app;
    bool m_readAhead;
    // Set at each group's start; points at the caller's list.
    QStringList* m_estimates = nullptr;
    std::uint64_t m_groupStart = 0;
    // Next value the estimate waits for; starts at 0 so the first group's start is always
    // reported.
    std::uint64_t m_due = 0;
    std::vector<bool> m_reached;
    // Members of the current group reached so far.
    std::uint64_t m_reachedCount = 0;
};

// Photos of at most three sizes (now and then none, or 0), whose files fall
// into sets of identical files of some size, with some missing, unreadable,
// readable once the user is asked, or changed since they were read ahead.
ImageArray randomPhotos(std::mt19937& random) {
    // Between 1 and 300 photos, in 1 to 3 sizes of 100, 200 or 300.
    const int n = 1 + static_cast<int>(random() % 300);
    const int sizes = 1 + static_cast<int>(random() % 3);
    // Number of different "c..." contents: one, two, five, about a quarter of the photos, or one
    // per photo.
    const int distinct = std::vector<int>{1, 2, 5, n / 4 + 1, n}[random() % 5];
    ImageArray images;
    for (int i = 0; i < n; ++i) {
        // Picks 0–2 make the file missing, 3–5 locked, 6–8 granted on the second request, 9–11
        // edited since the read-ahead; each is a 3 in 100 chance.
        const int pick = static_cast<int>(random() % 100);
        QString path = QStringLiteral("c%1").arg(random() % distinct);
        if (pick < 3) {
            path = QStringLiteral("missing");
        } else if (pick < 6) {
            path = QStringLiteral("locked");
        } else if (pick < 9) {
            path = QStringLiteral("grant:") + path;
        } else if (pick < 12) {
            path = QStringLiteral("edited:") + path;
        }
        ImageRef image = record(100 * (1 + static_cast<int>(random() % sizes)), path);
        image->setFileName(QStringLiteral("p%1").arg(i));
        // Picks 20 and 21 remove the size or set it to 0; pick 22 gives a preset text built from
        // the path rather than the contents.
        if (pick == 20) {
            image->setFileSize(platform::nullPlaceholder());
        } else if (pick == 21) {
            image->setFileSize(qint64{0});
        } else if (pick == 22) {
            image->setFileHash(digestOf(path, 0));
        }
        // About three photos in four are selected.
        image->setSelected(random() % 4 != 0);
        images.push_back(image);
    }
    return images;
}

// What one run of a pass leaves, so two runs can be compared field by field.
struct PassRecord {
    bool finished = false;
    Indexes hashDuplicates;
    QStringList fileHashes;
    QStringList events;
    QStringList estimates;
    QStringList bridgeCalls;
};

// Runs the exact pass and the reference pass on two copies of the same
// photos (`photos` makes one each time) and expects the same outcome.
void expectPassesAlike(const std::function<ImageArray()>& photos, std::int64_t hashOption,
                       bool readAhead) {
    // Built twice because each pass writes file hash texts into its own photos.
    const ImageArray linearPhotos = photos();
    const ImageArray referencePhotos = photos();
    const std::size_t n = linearPhotos.size();
    IndexSet sizeDuplicates(n);
    test::ScriptedRunController sizeApp;
    // The size pass runs once on the linear copy, with its own controller, so its events are not
    // part of either list compared below. Its results are handed to both passes.
    const auto sizeGroups =
        PotentialDuplicates::sizeGroups(Image::column(linearPhotos, "fileSize"));
    ASSERT_TRUE(PotentialDuplicates::sizePass(linearPhotos, sizeGroups, sizeApp, sizeDuplicates));

    PassRecord linear, reference;
    {
        test::ScriptedRunController app;
        FakeFiles files(app);
        IndexSet hashes(n);
        // With reading ahead, the linear pass reads on three threads; without it, on none.
        ExactComparison comparison(files.access(readAhead), app, readAhead ? 3 : 0);
        // The reference pass has no clock; stopping this one keeps time-based events out of the
        // comparison.
        comparison.setClock(stoppedClock());
        linear.finished = comparison.exactPass(
            linearPhotos, sizeGroups, sizeDuplicates, hashOption, hashes,
            [&](std::uint64_t p) { linear.estimates.append(QString::number(p)); });
        linear.hashDuplicates = hashes.indexes();
        linear.events = app.events();
        linear.bridgeCalls = files.log;
    }
    {
        test::ScriptedRunController app;
        FakeFiles files(app);
        IndexSet hashes(n);
        reference.finished = ReferencePass(files.access(readAhead), app, readAhead)
                                 .exactPass(referencePhotos, sizeDuplicates, hashOption, hashes,
                                            reference.estimates);
        reference.hashDuplicates = hashes.indexes();
        // Only the reference's repeated counts are dropped, so the linear pass must send each
        // count only when it changes.
        reference.events = countsOnChange(app.events());
        reference.bridgeCalls = files.log;
    }
    ASSERT_TRUE(linear.finished);
    ASSERT_TRUE(reference.finished);
    ASSERT_EQ(linear.hashDuplicates, reference.hashDuplicates);
    ASSERT_EQ(fileHashes(linearPhotos), fileHashes(referencePhotos));
    ASSERT_EQ(linear.events, reference.events) << lines(linear.events) << "\n----\n"
                                               << lines(reference.events);
    ASSERT_EQ(linear.estimates, reference.estimates);
    // Even with reading on threads, the bridge calls must come in the same order as the
    // reference's.
    ASSERT_EQ(linear.bridgeCalls, reference.bridgeCalls);
}

TEST(ExactComparisonTest, TheEstimateFollowsThePhotosPassedEveryFifty) {
    // Groups of three step over the multiples of 50; a single group of 120
    // would otherwise be estimated at its start only, however long its
    // digests take.
    const auto groupsOf = [](int groups, int members) {
        ImageArray images;
        for (int g = 0; g < groups; ++g) {
            for (int m = 0; m < members; ++m) {
                images.push_back(record(100 + g, QStringLiteral("g%1m%2").arg(g).arg(m)));
            }
        }
        return images;
    };
    // In every case the estimates land exactly on 0, 50 and 100. Byte-for-byte cases use option 5
    // for the large group and option 0 for the pairs.
    const struct {
        const char* what;
        ImageArray images;
        std::int64_t hashOption;
        QStringList estimates;
    } cases[] = {
        {"40 groups of 3, by digest", groupsOf(40, 3), 1, {"0", "50", "100"}},
        {"1 group of 120, by digest", groupsOf(1, 120), 1, {"0", "50", "100"}},
        {"1 group of 120, byte for byte", groupsOf(1, 120), 5, {"0", "50", "100"}},
        {"60 groups of 2, byte for byte", groupsOf(60, 2), 0, {"0", "50", "100"}},
    };
    for (const auto& c : cases) {
        IndexSet sizeDuplicates(c.images.size());
        test::ScriptedRunController app;
        const auto sizeGroups =
            PotentialDuplicates::sizeGroups(Image::column(c.images, "fileSize"));
        ASSERT_TRUE(PotentialDuplicates::sizePass(c.images, sizeGroups, app, sizeDuplicates));
        FakeFiles files(app);
        IndexSet hashes(c.images.size());
        ExactComparison comparison(files.access(false), app);
        comparison.setClock(stoppedClock());
        QStringList estimates;
        ASSERT_TRUE(comparison.exactPass(
            c.images, sizeGroups, sizeDuplicates, c.hashOption, hashes,
            [&](std::uint64_t passed) { estimates.append(QString::number(passed)); }));
        EXPECT_EQ(estimates, c.estimates) << c.what;
    }
}

TEST(ExactComparisonTest, TheLinearPassDoesWhatComparingEveryPairDoes) {
    // Groups where a file the read-ahead could not read, read through the
    // bridge later, matches files whose sets were known (one of which has
    // changed since it was read ahead).
    const std::vector<QStringList> groups = {
        {"cX", "grant:cX", "cX", "edited:cX"},
        {"cX", "grant:cX", "cX", "cX", "edited:cX", "cX"},
        {"cY", "grant:cX", "cX", "cY", "edited:cX", "cX", "grant:cY"},
    };
    // Each crafted group is run by digest (option 1) and by bytes (option 5), always with reading
    // ahead.
    for (const QStringList& group : groups) {
        for (const std::int64_t hashOption : {1, 5}) {
            SCOPED_TRACE(::testing::Message() << lines(group) << ", option " << hashOption);
            expectPassesAlike(
                [&] {
                    ImageArray images;
                    for (const QString& path : group) {
                        images.push_back(record(100, path));
                        // Distinct file names keep the two bridge logs comparable entry by entry.
                        images.back()->setFileName(QStringLiteral("p%1").arg(images.size()));
                    }
                    return images;
                },
                hashOption, true);
        }
    }
    std::mt19937 random(test::randomStart());
    // Option 9 is outside the hash table. Odd rounds read ahead and even rounds do not.
    for (const std::int64_t hashOption : {0, 1, 2, 3, 4, 5, 9}) {
        for (int round = 0; round < 12; ++round) {
            const bool readAhead = round % 2 == 1;
            // The seed is captured, so both calls of the lambda build identical photos.
            const unsigned start = static_cast<unsigned>(random());
            SCOPED_TRACE(::testing::Message() << "option " << hashOption << ", round " << round);
            expectPassesAlike(
                [start] {
                    std::mt19937 photosRandom(start);
                    return randomPhotos(photosRandom);
                },
                hashOption, readAhead);
        }
    }
}

TEST(ExactComparisonTest, CancelEndsTheExactPassBeforeTheNextComparison) {
    // Two size groups, (0, 1) and (2, 3), each a pair with equal contents, compared byte for byte
    // under option 0.
    ImageArray images = {record(5, "cA"), record(5, "cA"), record(6, "cB"), record(6, "cB")};
    IndexSet sizeDuplicates(4);
    sizeDuplicates.addRange(0, 4);
    const auto sizeGroups = PotentialDuplicates::sizeGroups(Image::column(images, "fileSize"));
    test::ScriptedRunController app;
    FakeFiles files(app);
    // The cancel is raised while the second photo is shown. By then the first group has been
    // compared; the pass stops before the second group.
    app.onEvent = [&app](const QString& line) {
        if (line == "cfgCurrentText:2") {
            app.flagCancelled = true;
        }
    };
    IndexSet duplicates(4);
    EXPECT_FALSE(
        ExactComparison(files.access(false), app)
            .exactPass(images, sizeGroups, sizeDuplicates, 0, duplicates, [](std::uint64_t) {}));
    EXPECT_EQ(duplicates.indexes(), Indexes({0, 1}));
    // The second group was never compared, so its first photo keeps an empty text.
    EXPECT_EQ(images[2]->fileHash().toString(), "");
}

TEST(ExactComparisonTest, ACancelInsideALargeGroupEndsThePassWithinAFileOfEachThread) {
    // 200 photos of one size: their digests (MD2), or for a byte comparison
    // the heads of their files, are read ahead on four threads once the pass
    // waits for the first photo's. The 30th read cancels the run: it is that
    // of the first photo, which the cancel leaves unread. The pass must not
    // then read it itself.
    constexpr int kPhotos = 200;
    constexpr int kCancelAt = 30;
    constexpr unsigned kThreads = 4;
    for (const std::int64_t hashOption : {4, 5}) {
        SCOPED_TRACE(::testing::Message() << "option " << hashOption);
        ImageArray images;
        for (int i = 0; i < kPhotos; ++i) {
            // Only the first photo has the contents "cFirst"; the others repeat "c0" to "c149", so
            // some contents repeat.
            images.push_back(
                record(7, i == 0 ? QStringLiteral("cFirst") : QStringLiteral("c%1").arg(i % 150)));
        }
        IndexSet sizeDuplicates(kPhotos);
        sizeDuplicates.addRange(0, kPhotos);
        const auto sizeGroups = PotentialDuplicates::sizeGroups(Image::column(images, "fileSize"));
        test::ScriptedRunController app;
        FakeFiles files(app);
        ExactComparison::FileAccess access = files.access(true);
        // The pass's first poll after it shows the group's first photo comes
        // just before it waits for that photo's file.
        const std::thread::id passThread = std::this_thread::get_id();
        // Set once the first photo's progress value is shown, which happens before the group is
        // compared.
        std::atomic<bool> groupShown{false};
        std::atomic<bool> passWaits{false};
        app.onEvent = [&](const QString& line) {
            groupShown = groupShown || line == QLatin1String("cfgProgressBarCurrentValue:1");
        };
        // Only a paused read on the pass's own thread, after the group is shown, counts as the
        // pass waiting.
        app.onPausedRead = [&](bool) {
            passWaits = passWaits || (groupShown && std::this_thread::get_id() == passThread);
        };
        std::atomic<int> reads{0};
        std::atomic<int> compared{0};
        // A wait that fails cancels the run, so that no other waits in vain.
        const auto awaitOrCancel = [&](const std::function<bool()>& condition, const char* what) {
            const ::testing::AssertionResult waited =
                test::waitUntil([&] { return condition() || app.flagCancelled; }, what);
            EXPECT_TRUE(waited);
            if (!waited) {
                app.flagCancelled = true;
            }
        };
        // Whether the file may be read: false for the first photo's, which
        // the cancel cuts short.
        const auto read = [&](const QString& path) {
            // No read starts before the pass waits, so the reading threads cannot run far ahead of
            // it.
            awaitOrCancel([&] { return passWaits.load(); }, "the pass to wait for its first file");
            const bool first = path == QLatin1String("cFirst");
            if (first) {
                // The first photo's read is held until 29 others have started, which makes it the
                // 30th read.
                awaitOrCancel([&] { return reads.load() >= kCancelAt - 1; },
                              "the reads before the first photo's");
            }
            // The 30th read raises the cancel; ++reads is atomic, so exactly one read does this.
            if (++reads == kCancelAt) {
                app.flagCancelled = true;
            }
            return !first;
        };
        // Replaces the read-ahead calls with ones that go through read(). Only the bridge calls
        // are left to FakeFiles.
        access.digestFile = [&](const QString& path, std::int64_t hashType) {
            return read(path) ? FakeFiles::aheadDigest(path, hashType) : QString();
        };
        access.fileHead = [&](const QString& path) {
            return read(path) ? FakeFiles::aheadHead(path) : helpers::FileHead{};
        };
        access.identicalFilesWithHeads = [&](const std::vector<QString>& paths,
                                             const std::vector<helpers::FileHead>&,
                                             const helpers::ReadHooks& hooks) {
            // Counts group comparisons made from heads; after the cancel, the test expects none.
            ++compared;
            return FakeFiles::aheadSets(paths, hooks);
        };
        IndexSet duplicates(kPhotos);
        EXPECT_FALSE(ExactComparison(access, app, kThreads)
                         .exactPass(images, sizeGroups, sizeDuplicates, hashOption, duplicates,
                                    [](std::uint64_t) {}));
        // Each thread, and the pass itself, may have had one read under way.
        EXPECT_LE(reads.load(), kCancelAt + static_cast<int>(kThreads));
        EXPECT_EQ(compared.load(), 0);
        // An empty log shows the pass never fell back to reading any file through the bridge.
        EXPECT_TRUE(files.log.isEmpty()) << lines(files.log);
    }
}

TEST(ExactComparisonTest, ALongGroupShowsTheMemberComparedAFewTimesASecondAtMost) {
    // Twenty photos of one size, digested one at a time; each digest takes
    // 100 ms on the test's clock, which no other step moves on.
    ImageArray images;
    QStringList names;
    for (int i = 0; i < 20; ++i) {
        images.push_back(record(7, QStringLiteral("c%1").arg(i)));
        names.append(images.back()->fileName().toString());
    }
    IndexSet sizeDuplicates(images.size());
    sizeDuplicates.addRange(0, images.size());
    const auto sizeGroups = PotentialDuplicates::sizeGroups(Image::column(images, "fileSize"));
    for (const bool slow : {true, false}) {
        SCOPED_TRACE(slow ? "slow files" : "fast files");
        // Both rounds share the photos, so the texts from the first round are cleared first.
        for (const ImageRef& image : images) {
            image->setFileHash(QString());
        }
        test::ScriptedRunController app;
        FakeFiles files(app);
        ExactComparison::FileAccess access = files.access(false);
        std::chrono::steady_clock::time_point now;
        // Wraps the bridge digest so that each one moves the test's clock 100 ms in the slow
        // round, and not at all in the fast one.
        const auto digest = access.fileDigest;
        access.fileDigest = [&](const Image& image, std::int64_t hashType) {
            now += slow ? 100ms : 0ms;
            return digest(image, hashType);
        };
        std::vector<std::chrono::steady_clock::time_point> shownAt;
        QStringList shown;
        // The 13 characters removed are the event's name, "cfgFileBText:", leaving the text shown.
        app.onEvent = [&](const QString& line) {
            if (line.startsWith(QLatin1String("cfgFileBText:"))) {
                shown.append(line.mid(13));
                shownAt.push_back(now);
            }
        };
        ExactComparison comparison(access, app);
        // The pass reads the time only from this clock, which moves only when a digest is made.
        comparison.setClock([&] { return now; });
        IndexSet duplicates(images.size());
        ASSERT_TRUE(comparison.exactPass(images, sizeGroups, sizeDuplicates, 1, duplicates,
                                         [](std::uint64_t) {}));
        if (!slow) {
            // When time does not move, no member is shown and the pass text is not set again
            // either.
            EXPECT_TRUE(shown.isEmpty()) << lines(shown);
            continue;
        }
        // Names of the group in the order compared, then the pass's text again.
        ASSERT_GE(shown.size(), 3) << lines(shown);
        EXPECT_EQ(shown.back(), ExactComparison::passText());
        // The last entry is the pass text; every earlier one must be a photo of the group, later
        // in order and at least 250 ms after the one before.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
            EXPECT_TRUE(names.contains(shown[i])) << shown[i].toStdString();
            if (i > 0) {
                EXPECT_GT(names.indexOf(shown[i]), names.indexOf(shown[i - 1]));
                EXPECT_GE(shownAt[i] - shownAt[i - 1], 250ms);
            }
        }
    }
}

// Real files for the pass to read, with the bridge's rules: a file that
// exists but cannot be read makes the controller ask for read access, and a
// file that cannot be read matches nothing.
ExactComparison::FileAccess realFiles(RunController& app, bool readAhead) {
    // An absent path becomes an empty string.
    const auto pathOf = [](const Image& image) { return platform::textOrEmpty(image.path()); };
    ExactComparison::FileAccess access{
        [&app, pathOf](const Image& a, const Image& b) {
            // Both files must exist, as checked by helpers::fileExists with the controller, before
            // their bytes are compared.
            return helpers::fileExists(a.path(), &app) && helpers::fileExists(b.path(), &app) &&
                   helpers::compareFiles(pathOf(a), pathOf(b));
        },
        [&app, pathOf](const Image& image, std::int64_t hashType) {
            // A type outside 0 to 3, or a file that does not exist, gives an empty digest, which
            // matches nothing.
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
            // A photo with no path is not read ahead.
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
        // Two sizes one byte apart, and a third, 9000, that also matches the locked file.
        for (const qsizetype size : {150 * 1024, 150 * 1024 + 1, 9000}) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i) {
                // A fixed pattern that depends on the size, so files of different sizes never
                // share their bytes.
                bytes[i] = static_cast<char>(i * 13 + i / 977 + size);
            }
            // For each size: three unchanged copies, two with the first byte changed (equal to
            // each other), one changed in the middle and one at the last byte.
            for (const qsizetype at : {qsizetype(-1), qsizetype(-1), qsizetype(-1), qsizetype(0),
                                       qsizetype(0), size / 2, size - 1}) {
                QByteArray contents = bytes;
                if (at >= 0) {
                    // The XOR changes exactly one byte.
                    contents[at] ^= 0x5a;
                }
                add(QStringLiteral("f%1.jpg").arg(next++), contents);
            }
        }
        // 9000 bytes, so it falls into the third size group.
        m_locked.emplace(m_dir.filePath(QStringLiteral("locked.jpg")), QByteArray(9000, 'x'));
        m_paths.push_back(m_locked->path());
        // A path that is never created.
        m_paths.push_back(m_dir.filePath(QStringLiteral("missing.jpg")));
    }
    const std::vector<QString>& paths() const { return m_paths; }

private:
    void add(const QString& name, const QByteArray& contents) {
        QFile file(m_dir.filePath(name));
        // EXPECT rather than ASSERT, so a failed write is reported while the pool is still built.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(contents), contents.size());
        m_paths.push_back(file.fileName());
    }

    // QTemporaryDir removes the directory and its files when the pool is destroyed.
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
        // A random path from the pool, the locked file and the missing path included.
        const QString& path = pool.paths()[random() % pool.paths().size()];
        auto image = std::make_shared<Image>();
        image->setSelected(random() % 4 != 0);
        image->setFileName(QStringLiteral("p%1.jpg").arg(i));
        image->setPath(path);
        image->setFileHash(QString());
        // One photo in 20 has no size and one has 9000 whatever its file; the rest carry their
        // file's size.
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

PassRecord runPass(const ImageArray& images, std::int64_t hashOption, bool readAhead,
                   unsigned threads) {
    IndexSet sizeDuplicates(images.size());
    test::ScriptedRunController sizeApp;
    const auto sizeGroups = PotentialDuplicates::sizeGroups(Image::column(images, "fileSize"));
    // The size pass's events go to their own controller and are not part of the record.
    EXPECT_TRUE(PotentialDuplicates::sizePass(images, sizeGroups, sizeApp, sizeDuplicates));
    test::ScriptedRunController app;
    IndexSet hashDuplicates(images.size());
    PassRecord record;
    // The pass reads on `threads` threads; with 0, it reads on its own thread only.
    ExactComparison comparison(realFiles(app, readAhead), app, threads);
    comparison.setClock(stoppedClock());
    record.finished =
        comparison.exactPass(images, sizeGroups, sizeDuplicates, hashOption, hashDuplicates,
                             [&](std::uint64_t p) { record.estimates.append(QString::number(p)); });
    // The pass leaves no read buffer behind on its thread.
    EXPECT_EQ(platform::RegularFile::threadBufferSize(), 0U);
    record.hashDuplicates = hashDuplicates.indexes();
    record.fileHashes = fileHashes(images);
    record.events = app.events();
    return record;
}

TEST(ExactComparisonTest, FilesReadAheadGiveWhatReadingThemOneAtATimeGives) {
    const FilePool pool;
    // A fixed seed, so every run builds the same photos.
    std::mt19937 random(11);
    for (const std::int64_t hashOption : {0, 1, 2, 3, 4, 5, 8, -1}) {
        for (int round = 0; round < 6; ++round) {
            // Now and then more photos of one size than are read side by side.
            const int n = 2 + static_cast<int>(random() % (round == 5 ? 240 : 40));
            const unsigned start = static_cast<unsigned>(random());
            // Two generators with one seed give the two runs identical photos.
            std::mt19937 one(start), ahead(start);
            const ImageArray oneAtATime = photosOf(pool, n, one);
            const ImageArray readAhead = photosOf(pool, n, ahead);
            SCOPED_TRACE(::testing::Message() << "option " << hashOption << " round " << round);
            // The expected outcome reads one file at a time with no read-ahead. The second run
            // reads ahead on three threads and must match it in every field.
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
    // Shared between the test's thread, the pass's thread and the threads making digests; every
    // counter below is read and written under it.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int running = 0;
    int started = 0;
    // Holds gettid() of the thread making B's digest, so test::blockedJoining can look for the
    // pass waiting on it.
    std::atomic<pid_t> heldThread{0};  // the thread making B's digest
    FakeFiles files(app);
    ExactComparison::FileAccess access = files.access(false);
    // Set by hand so that digests are read ahead through digestFile even though the callbacks were
    // built without reading ahead.
    access.filePath = [](const Image& image) -> std::optional<QString> {
        return image.path().toString();
    };
    // Waits on `changed` up to the deadline, and fails the test if the condition has not come true
    // by then.
    const auto await = [&](std::unique_lock<std::mutex>& lock, const std::function<bool()>& until,
                           const char* what) {
        EXPECT_TRUE(changed.wait_for(lock, test::kWaitDeadline, until))
            << "waited in vain for " << what;
    };
    access.digestFile = [&](const QString& path, std::int64_t) {
        std::unique_lock lock(mutex);
        ++started;
        // A "B" digest raises the cancel and then holds its thread until the test releases it.
        if (path == QLatin1String("B")) {
            heldThread = ::gettid();
            app.flagCancelled = true;
            ++running;
            changed.notify_all();
            await(
                lock, [&] { return released; }, "the test to let B's digest go");
            --running;
        } else {
            // "A" digests wait until a "B" digest is running, so reading ahead must have reached
            // the second group.
            await(
                lock, [&] { return running > 0 || released; }, "B's digest to start");
        }
        // The path serves as the digest text.
        return path;
    };
    std::atomic<bool> ended{false};
    std::atomic<pid_t> passThread{0};
    int runningAtEnd = -1;
    int startedAtEnd = -1;
    // The pass runs on its own thread so the test thread can watch whether it ends while B's
    // digest is held.
    std::thread pass([&] {
        passThread = ::gettid();
        IndexSet duplicates(images.size());
        EXPECT_FALSE(ExactComparison(access, app, 4)
                         .exactPass(images, sizeGroups, sizeDuplicates, 1, duplicates,
                                    [](std::uint64_t) {}));
        {
            // Taken under the lock as the pass returns, to check that no digest was still running
            // then.
            std::lock_guard lock(mutex);
            runningAtEnd = running;
            startedAtEnd = started;
        }
        ended = true;
    });
    {
        std::unique_lock lock(mutex);
        await(
            lock, [&] { return running > 0; }, "B's digest to start");
    }
    // B's digest is held until the pass has ended, which it must not, or
    // waits to join the thread that makes it.
    EXPECT_TRUE(
        test::waitUntil([&] { return ended || test::blockedJoining(passThread, heldThread); },
                        "the pass to end or to wait for the thread making B's digest"));
    // The pass must still be waiting, which shows it joins the thread making B's digest before it
    // returns.
    EXPECT_FALSE(ended.load()) << "the pass ended while a digest was being made";
    {
        std::lock_guard lock(mutex);
        // Releasing B's digest lets its thread end and the pass finish.
        released = true;
    }
    changed.notify_all();
    pass.join();
    EXPECT_EQ(runningAtEnd, 0);
    // Nothing may start once the pass has returned, so the count at its end is the final count.
    EXPECT_EQ(started, startedAtEnd) << "a digest started after the pass ended";
}

}  // namespace
}  // namespace zul
