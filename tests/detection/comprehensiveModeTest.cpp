/*
 * Runs comprehensiveMode's duplicate scan end to end against a real photo library and checks what
 * it writes and reports. Each case builds its library through the fixture and sets options on the
 * scripted run controller. It then calls scan(), which runs comprehensive() on a thread of its own
 * while the test thread serves main-thread events. Results come back from the library (keywords,
 * ratings, comments, trash) and from the controller's event log of "name:value" strings. Table
 * cases call SetUp themselves, so every row starts with an empty library, no recorded events, no
 * delivered notifications and no stored hash rate.
 */
#include "detection/comprehensiveMode.h"

#include "photoapp/PhotoLibrary.h"
#include "platform/MainThread.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "tests/detection/ExampleRates.h"
#include "tests/support/RunKeywords.h"
#include "tests/support/RunServingEvents.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ThreadWaits.h"
#include "tests/support/UnreadableFile.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace zul {
namespace {

using photoapp::PhotoLibrary;
using photoapp::PhotoRecord;
using photoapp::PhotoRow;
using KeywordSet = std::set<QString>;

// Built once per process and added to every library SetUp creates, before any photo row.
const QStringList kFixedKeywords = test::runKeywords();

// A UTC time at 10:00 on the nth day after a fixed start; photos given the same n have equal dates
// and can become date duplicates, while different n never match.
QDateTime day(int n) {
    return QDateTime(QDate(2020, 1, 1).addDays(n), QTime(10, 0), QTimeZone::utc());
}

// Owns the library, the scripted alert presenter and the run controller; the index-based helpers
// address photos in the order they were added, through m_ids.
class ComprehensiveModeTest : public ::testing::Test {
protected:
    // Can run more than once per case: it clears the ids, the controller's events and its cancel
    // flag, and replaces the library, while the file directory and the m_next counter carry on.
    void SetUp() override {
        m_files = test::testHome() + QStringLiteral("/files");
        QDir().mkpath(m_files);
        // Table cases call SetUp again: each gets a library of its own.
        const QString path =
            test::testHome() + QStringLiteral("/Scan%1.photolibrary").arg(s_libraries++);
        m_ids.clear();
        m_app.clearEvents();
        m_app.flagCancelled = false;
        // Replaces any library left from an earlier SetUp in the same case.
        m_library.emplace(PhotoLibrary::create(path));
        m_library->addKeywords(kFixedKeywords);
        photoapp::StandInApplication::open(path);
        // The scan's alerts go to m_alerts; TearDown clears the pointer again so it never outlives
        // the fixture.
        platform::AlertPresenter::setCurrent(&m_alerts);
        platform::UserNotificationCenter::defaultCenter().clearDelivered();
        // Cleared so that ratesStored() reflects only what this case's run wrote.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("estHashRate"));
    }
    void TearDown() override { platform::AlertPresenter::setCurrent(nullptr); }

    // A photo whose file holds `bytes`; names, dates and sizes as given.
    std::int64_t addPhoto(const QString& fileName, const QByteArray& bytes, const QDateTime& date,
                          std::int64_t rating = 0, const QString& comment = {}) {
        // fileName becomes the photo's name, and the m_next prefix keeps file paths distinct even
        // when table rows reuse a name such as "copy0.jpg".
        const QString path = m_files + QStringLiteral("/%1-%2").arg(m_next++).arg(fileName);
        test::TestPictures::writeBytes(path, bytes);
        return addRow(fileName, path, date, rating, comment);
    }
    // Adds a row for a file that already exists, without writing it, so several photos can point
    // at one file. Every row is 64 by 64, and its id goes into m_ids for the index helpers.
    std::int64_t addRow(const QString& fileName, const QString& path, const QDateTime& date,
                        std::int64_t rating = 0, const QString& comment = {}) {
        PhotoRow row;
        row.imageFilename = fileName;
        row.imagePath = path;
        row.originalPath = path;
        row.date = date;
        row.height = 64;
        row.width = 64;
        row.rating = rating;
        row.comment = comment;
        const std::int64_t id = m_library->addPhotoRow(row);
        m_ids.push_back(id);
        return id;
    }
    QString filePath(const QString& name) const { return m_files + QLatin1Char('/') + name; }

    // Runs a scan on a thread of its own while this thread serves the main
    // thread's events, as the application does.
    void scan(bool unreadableOnScanThread = false,
              const std::function<void(comprehensiveMode&)>& prepare = {}) {
        // The UnreadableFile::ThreadScope is opened inside the scan thread's body, so it holds for
        // the thread that reads the files and ends when the scan returns. prepare runs there after
        // the mode is built and before comprehensive(), to set fields such as exactPassThreads or
        // the estimator. The last callback cancels the run through the controller.
        test::runServingEvents(
            [&] {
                std::optional<test::UnreadableFile::ThreadScope> scope;
                if (unreadableOnScanThread) {
                    scope.emplace();
                }
                comprehensiveMode mode;
                if (prepare) {
                    prepare(mode);
                }
                mode.comprehensive(&m_app);
            },
            "the scan", [this] { m_app.cancelRun(); });
    }

    // m_ids.at throws for an index past the photos added since the last SetUp.
    PhotoRecord photo(std::size_t index) const { return *m_library->photo(m_ids.at(index)); }
    // A set, so keyword order does not matter; an untagged photo compares equal to an empty
    // KeywordSet.
    KeywordSet keywords(std::size_t index) const {
        const QStringList list = photo(index).keywords;
        return KeywordSet(list.begin(), list.end());
    }
    // One entry per added photo in insertion order, for comparing a whole library against a table
    // row.
    std::vector<KeywordSet> allKeywords() const {
        std::vector<KeywordSet> all;
        for (std::size_t i = 0; i < m_ids.size(); ++i) {
            all.push_back(keywords(i));
        }
        return all;
    }
    // The last `n` events, leaving out the loading's progress values: those
    // are queued to the main thread and may be recorded after the run's end.
    QStringList lastEvents(qsizetype n) const {
        QStringList events = m_app.events();
        events.removeIf([](const QString& line) {
            return line.startsWith(QLatin1String("cfgProgressBarCurrentValue:"));
        });
        // Clamped at 0, so with fewer than n kept events all of them come back; with 5 kept events
        // and n = 2 the result is mid(3), the last two.
        return events.mid(std::max<qsizetype>(0, events.size() - n));
    }
    bool ratesStored() const {
        // True only if the key was stored after SetUp removed it.
        return platform::UserDefaults::standard().containsKey(QStringLiteral("estHashRate"));
    }

    QString m_files;
    int m_next = 0;
    static inline int s_libraries = 0;  // across the cases of one process
    std::optional<PhotoLibrary> m_library;
    std::vector<std::int64_t> m_ids;
    platform::ScriptedAlertPresenter m_alerts;
    // Records every event the scan sends as a string and carries the opt* options the cases set;
    // cancelRun and flagCancelled stop a run.
    test::ScriptedRunController m_app;
};

// Selection mode needs at least two selected photos, and selection against the library at least
// one. Too few ends the run with the alert and runComplete before any loading, with no keywords
// written even though a and b are byte copies.
TEST_F(ComprehensiveModeTest, ScopesRefuseTooSmallSelections) {
    struct Case {
        bool selectionMode, selectionLibraryMode;
        std::vector<std::size_t> selected;
        QString alert;
    };
    const std::vector<Case> cases = {
        {true,
         false,
         {},
         "showAlert:Unable To Process|You need to select at least 2 photos to process"},
        {true,
         false,
         {1},
         "showAlert:Unable To Process|You need to select at least 2 photos to process"},
        {true,
         true,
         {},
         "showAlert:Unable To Process|You need to select at least 1 photo to process"},
    };
    addPhoto("a.jpg", "same", day(1));
    addPhoto("b.jpg", "same", day(2));
    // No SetUp between rows: the two photos are reused, and clearing the events first keeps each
    // row's runComplete count to its own run.
    for (const Case& c : cases) {
        m_app.clearEvents();
        m_app.optSelectionMode = c.selectionMode;
        m_app.optSelectionLibraryMode = c.selectionLibraryMode;
        std::vector<std::int64_t> ids;
        for (std::size_t i : c.selected) {
            ids.push_back(m_ids[i]);
        }
        m_library->selectPhotos(ids);
        scan();
        EXPECT_EQ(lastEvents(2), QStringList({c.alert, "runComplete"}));
        EXPECT_EQ(m_app.count("runComplete"), 1);
        EXPECT_TRUE(m_app.events("setProcessingText:Loading").isEmpty());
    }
    // Two empty keyword sets: none of the three runs tagged either photo.
    EXPECT_EQ(allKeywords(), std::vector<KeywordSet>(2));
}

TEST_F(ComprehensiveModeTest, ScopeDecidesWhichPhotosStartGroups) {
    // x.jpg / x.png and y.jpg / y.png are file-name duplicates; only photo 0
    // is selected in the photo application (photos 0 and 1 for the selection
    // only scope).
    struct Case {
        const char* what;
        bool selectionMode, selectionLibraryMode;
        std::vector<std::size_t> selected;
        std::vector<KeywordSet> expected;
    };
    const KeywordSet fn{"Filename Duplicate"};
    const std::vector<Case> cases = {
        {"library scan while a photo is selected: every photo starts groups",
         false,
         false,
         {0},
         {fn, fn, fn, fn}},
        {"selection against the library: only the selected photo starts one",
         true,
         true,
         {0},
         {fn, {}, fn, {}}},
        {"selection only: only the selected photos are loaded",
         true,
         false,
         {0, 1},
         {{}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh library per row, so selections and keywords from one row cannot carry into the
        // next.
        SetUp();
        addPhoto("x.jpg", "1", day(1));
        addPhoto("y.jpg", "22", day(2));
        // x.jpg and x.png are 1 byte each with different bytes, and y.jpg and y.png are 2 and 4
        // bytes. In the library case the y pair still gets the filename keyword, so that match
        // does not need equal sizes.
        addPhoto("x.png", "3", day(3));  // the size of x.jpg, other bytes
        addPhoto("y.png", "4444", day(4));
        m_app.optSelectionMode = c.selectionMode;
        m_app.optSelectionLibraryMode = c.selectionLibraryMode;
        std::vector<std::int64_t> ids;
        for (std::size_t i : c.selected) {
            ids.push_back(m_ids[i]);
        }
        m_library->selectPhotos(ids);
        scan();
        EXPECT_EQ(allKeywords(), c.expected);
        EXPECT_EQ(m_app.count("runComplete"), 1);
        // The exact pass's bar never runs past its end, also where fewer
        // photos start groups than are loaded.
        const QStringList events = m_app.events();
        // The processing stage's maximum is the first cfgProgressBarMaxValue after its text. The
        // walk stops at the end of the log, and the assertion catches a missing text (indexOf
        // gives -1) or a missing maximum.
        qsizetype maxAt = events.indexOf("setProcessingText:Processing");
        while (maxAt >= 0 && maxAt < events.size() &&
               !events[maxAt].startsWith("cfgProgressBarMaxValue:")) {
            ++maxAt;
        }
        ASSERT_TRUE(maxAt >= 0 && maxAt < events.size()) << events.join('\n').toStdString();
        // section(':', 1) keeps what follows the first colon, e.g. "3" from
        // "cfgProgressBarMaxValue:3".
        const double maximum = events[maxAt].section(QLatin1Char(':'), 1).toDouble();
        // Only the values sent between the exact pass's text and the tagging text are held against
        // that maximum.
        const qsizetype from = events.indexOf("setFileBText:Detecting Exact Duplicates");
        const qsizetype to = events.indexOf("setFileBText:Tagging Duplicates");
        for (qsizetype k = from; k < to; ++k) {
            if (events[k].startsWith("cfgProgressBarCurrentValue:")) {
                EXPECT_LE(events[k].section(QLatin1Char(':'), 1).toDouble(), maximum);
            }
        }
    }
}

TEST_F(ComprehensiveModeTest, EmptyLibraryCompletesWithNotificationAndAlert) {
    // With no photos the run still goes through to its end: one notification, the All Done alert
    // just before the single runComplete, and a stored hash rate.
    scan();
    const auto notifications =
        platform::UserNotificationCenter::defaultCenter().deliveredNotifications();
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_EQ(notifications[0].title, "Scan Complete!");
    EXPECT_EQ(notifications[0].informativeText, "ZUL finished scanning for duplicates");
    const QStringList last = lastEvents(2);
    EXPECT_TRUE(last[0].startsWith("showAlert:All Done|ZUL finished processing."));
    EXPECT_EQ(last[1], "runComplete");
    EXPECT_EQ(m_app.count("runComplete"), 1);
    EXPECT_TRUE(ratesStored());
}

TEST_F(ComprehensiveModeTest, ProgressTextsFollowTheStages) {
    // All three photos are 3 bytes, so the size pass counts 3. Only a and b share their bytes, so
    // the exact pass counts 2, and the tagging stage's maximum is 2 where loading and processing
    // use 3.
    addPhoto("a.jpg", "abc", day(1));
    addPhoto("b.jpg", "abc", day(2));
    addPhoto("c.jpg", "xyz", day(3));
    scan();
    QStringList texts;
    // Keeps only stage texts, counts and bar maxima, in the order sent; everything else the run
    // sends is left out.
    for (const QString& line : m_app.events()) {
        if (line.startsWith("setProcessingText:") || line.startsWith("setFileBText:") ||
            line.startsWith("setTotalText:") || line.startsWith("setFileSizeDupeCount:") ||
            line.startsWith("setHashDuplicateCount:") ||
            line.startsWith("cfgProgressBarMaxValue:")) {
            texts.append(line);
        }
    }
    EXPECT_EQ(texts, QStringList(
                         {"setTotalText:3", "setProcessingText:Loading", "cfgProgressBarMaxValue:3",
                          "setProcessingText:Processing", "cfgProgressBarMaxValue:3",
                          "setFileBText:Detecting Potential Duplicates", "setFileSizeDupeCount:3",
                          "setFileBText:Detecting Exact Duplicates", "setHashDuplicateCount:2",
                          "setFileBText:Tagging Duplicates", "setProcessingText:Tagging",
                          "cfgProgressBarMaxValue:2", "setProcessingText:Completed"}));
    // events(prefix) returns the lines that start with the prefix, here the single start text,
    // whatever time follows it.
    EXPECT_TRUE(m_app.events("setFileAText:Started loading Data at ").size() == 1);
}

TEST_F(ComprehensiveModeTest, NoEqualSizesMeansNoExactComparison) {
    // Sizes 1 and 2 form no size group, so neither count is sent and nothing is tagged.
    addPhoto("a.jpg", "1", day(1));
    addPhoto("b.jpg", "22", day(2));
    // A fresh estimator with the run's hash option gives the rate a scan starts from, to compare
    // with what the scan stores.
    EtaEstimator firstRun(EtaEstimator::Kind::Scan);
    firstRun.setHashOption(m_app.hashOption());
    scan();
    EXPECT_TRUE(m_app.events("setHashDuplicateCount").isEmpty());
    EXPECT_TRUE(m_app.events("setFileSizeDupeCount").isEmpty());
    EXPECT_EQ(allKeywords(), std::vector<KeywordSet>(2));
    // The empty exact stage is estimated at index 0 only, so the completed
    // scan stores its starting rate unrefitted.
    ASSERT_TRUE(ratesStored());
    EXPECT_EQ(platform::UserDefaults::standard().doubleForKey(QStringLiteral("estHashRate")),
              firstRun.estHashRate);
}

// One row of the hash table: the option, the contents of its photos in order, each photo's
// expected keywords, and the expected setHashDuplicateCount events in order.
struct HashCase {
    const char* what;
    std::int64_t hashOption;
    QList<QByteArray> files;  // all of one size
    std::vector<KeywordSet> expected;
    QStringList counts;
};

// The set keyword carries the option minus one: 0 gives "Hash -1" and 5 gives "Hash 4". Sets are
// named by a hex digest, or by a running index ("0", then "1") where bytes are compared directly.
// The count rises by 2 when a set is found and by 1 for each further member, so three copies give
// 2 then 3, and two pairs give 2 then 4.
TEST_F(ComprehensiveModeTest, HashOptionsFindExactDuplicatesAndNameTheirSets) {
    const auto sha1 = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
    };
    const auto md5 = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
    };
    const auto md4 = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md4).toHex());
    };
    // Four bytes each, so every photo of a row falls into one size group and only the bytes
    // decide.
    const QByteArray a = "AAAA", b = "BBBB", c = "CCCC";
    const KeywordSet none;
    const auto set = [](const QString& name) { return KeywordSet{"Hash Duplicate", name}; };
    const std::vector<HashCase> cases = {
        {"automatic, a pair: byte comparison, index of the first",
         0,
         {a, a},
         {set("Hash -1 Set: 0"), set("Hash -1 Set: 0")},
         {"setHashDuplicateCount:2"}},
        {"automatic, three with two equal: SHA-1",
         0,
         {a, b, a},
         {set("Hash -1 Set: " + sha1(a)), none, set("Hash -1 Set: " + sha1(a))},
         {"setHashDuplicateCount:2"}},
        {"SHA-1, a third identical photo adds one",
         1,
         {a, a, a},
         {set("Hash 0 Set: " + sha1(a)), set("Hash 0 Set: " + sha1(a)),
          set("Hash 0 Set: " + sha1(a))},
         {"setHashDuplicateCount:2", "setHashDuplicateCount:3"}},
        {"MD5",
         2,
         {b, b},
         {set("Hash 1 Set: " + md5(b)), set("Hash 1 Set: " + md5(b))},
         {"setHashDuplicateCount:2"}},
        {"MD4",
         3,
         {c, a, c},
         {set("Hash 2 Set: " + md4(c)), none, set("Hash 2 Set: " + md4(c))},
         {"setHashDuplicateCount:2"}},
        {"byte comparison, two pairs in one group",
         5,
         {a, c, a, c},
         {set("Hash 4 Set: 0"), set("Hash 4 Set: 1"), set("Hash 4 Set: 0"), set("Hash 4 Set: 1")},
         {"setHashDuplicateCount:2", "setHashDuplicateCount:4"}},
        {"an option outside the table finds nothing", 8, {a, a}, {none, none}, {}},
        {"equal sizes, different bytes", 0, {a, b}, {none, none}, {}},
    };
    for (const HashCase& hc : cases) {
        SCOPED_TRACE(hc.what);
        SetUp();
        m_app.optHashOption = hc.hashOption;
        m_app.optTagHashSets = true;
        for (qsizetype i = 0; i < hc.files.size(); ++i) {
            // Names p0, p1, ... and dates all differ, so no filename or date duplicates add
            // keywords.
            addPhoto(QStringLiteral("p%1.jpg").arg(i), hc.files[i], day(int(i)));
        }
        scan();
        EXPECT_EQ(allKeywords(), hc.expected);
        EXPECT_EQ(m_app.events("setHashDuplicateCount"), hc.counts);
    }
}

// The same random photo rows are scanned with exactPassThreads 0 and with 4 under every hash
// option, and the two reports must match.
TEST_F(ComprehensiveModeTest, ReadingFilesAheadChangesNothingTheScanFindsWritesOrReports) {
    // Files of two sizes: copies, and files that differ from them at the
    // start, in the middle or at the end; one more that cannot be read.
    std::vector<QString> files;
    // Two sizes, 90 KiB and 700 bytes; the unreadable file is also 700 bytes, so it shares a size
    // group with the smaller ones.
    for (const qsizetype size : {qsizetype(90 * 1024), qsizetype(700)}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(i * 29 + i / 511);
        }
        // For each size, two unchanged copies (at = -1) and three with one byte flipped by XOR
        // 0x21 at the first, middle or last position, so each of those differs from the copies in
        // exactly one byte.
        for (const qsizetype at :
             {qsizetype(-1), qsizetype(-1), qsizetype(0), size / 2, size - 1}) {
            QByteArray contents = bytes;
            if (at >= 0) {
                contents[at] ^= 0x21;
            }
            files.push_back(filePath(QStringLiteral("pool%1.jpg").arg(files.size())));
            test::TestPictures::writeBytes(files.back(), contents);
        }
    }
    // Eleven pool files in all: five readable ones of each size and this unreadable one.
    test::UnreadableFile locked(filePath("locked.jpg"), QByteArray(700, 'x'));
    files.push_back(locked.path());

    // What a scan reports, the workers' counts apart: they run beside the
    // scan, so where their reports fall among its own is not fixed, and the
    // time left, which depends on them. The loading's queued progress values
    // and the start time differ too, and so does the file the exact pass
    // shows as compared (a few times a second), with the pass's own text
    // that follows it.
    struct Report {
        QStringList scan, filenameCounts, dateCounts;
        std::vector<KeywordSet> keywords;
    };
    // Drops each cfgFileBText line ending in .jpg, and the one "cfgFileBText:Detecting Exact
    // Duplicates" that follows it. nameShown turns on at a name and off once that text is passed,
    // and other lines in between keep it on.
    const auto report = [this] {
        Report r;
        bool nameShown = false;
        for (const QString& line : m_app.events()) {
            const bool name = line.startsWith("cfgFileBText:") && line.endsWith(".jpg");
            const bool afterName =
                nameShown && line == QLatin1String("cfgFileBText:Detecting Exact Duplicates");
            nameShown = name || (nameShown && !afterName);
            if (name || afterName) {
                continue;
            }
            // Worker counts go into lists of their own, so only their order among themselves is
            // compared.
            if (line.startsWith("setFilenameDuplicateCount")) {
                r.filenameCounts.append(line);
            } else if (line.startsWith("setDateDuplicateCount")) {
                r.dateCounts.append(line);
            } else if (line.startsWith("setEta:")) {
                // An ETA becomes a bare marker: its count and position must match, not its value.
                r.scan.append("setEta");
            } else if (!line.startsWith("cfgProgressBarCurrentValue") &&
                       !line.startsWith("setFileAText:Started loading Data at")) {
                r.scan.append(line);
            }
        }
        r.keywords = allKeywords();
        return r;
    };

    // A fixed seed: both runs of an option get the same rows, and every run of the test gets the
    // same sequence.
    std::mt19937 random(5);
    for (const std::int64_t hashOption : {0, 1, 2, 3, 4, 5, 8}) {
        SCOPED_TRACE(::testing::Message() << "option " << hashOption);
        struct Row {
            QString name;
            QString path;
            int day;
        };
        std::vector<Row> rows;
        // 8 to 31 rows, with names drawn from twelve, files from the pool and days from 0 to 8, so
        // names, dates and contents repeat at random.
        const int n = 8 + static_cast<int>(random() % 24);
        for (int i = 0; i < n; ++i) {
            rows.push_back({QStringLiteral("n%1.jpg").arg(random() % 12),
                            files[random() % files.size()], static_cast<int>(random() % 9)});
        }
        std::vector<Report> reports;
        for (const unsigned threads : {0U, 4U}) {
            // Each run gets a new library built from the same rows.
            SetUp();
            m_app.optHashOption = hashOption;
            m_app.optTagHashSets = true;
            m_app.optTagUnique = true;
            for (const Row& row : rows) {
                addRow(row.name, row.path, day(row.day));
            }
            // The files are unreadable only on the scan thread, and the thread count is set on the
            // mode before it runs.
            scan(true, [threads](comprehensiveMode& mode) { mode.exactPassThreads = threads; });
            reports.push_back(report());
        }
        // Joined strings, so a mismatch prints the whole list.
        const auto lines = [](const QStringList& list) { return list.join('\n').toStdString(); };
        EXPECT_EQ(lines(reports[1].scan), lines(reports[0].scan));
        EXPECT_EQ(lines(reports[1].filenameCounts), lines(reports[0].filenameCounts));
        EXPECT_EQ(lines(reports[1].dateCounts), lines(reports[0].dateCounts));
        EXPECT_EQ(reports[1].keywords, reports[0].keywords);
    }
}

TEST_F(ComprehensiveModeTest, Md2DigestNamesTheSetUnderOptionFour) {
    // Option 4 names its sets "Hash 3 Set: " followed by a 32-digit digest, in line with the
    // option-minus-one rule.
    m_app.optHashOption = 4;
    m_app.optTagHashSets = true;
    addPhoto("p.jpg", "same bytes", day(1));
    addPhoto("q.jpg", "same bytes", day(2));
    scan();
    // Both photos share one set keyword named by a 32-digit MD2 digest.
    KeywordSet first = keywords(0);
    EXPECT_EQ(first, keywords(1));
    // erase returns 1 only if Hash Duplicate was present; the one keyword left must be the set
    // name.
    ASSERT_EQ(first.erase(QStringLiteral("Hash Duplicate")), 1U);
    ASSERT_EQ(first.size(), 1U);
    const QString name = *first.begin();
    EXPECT_TRUE(name.startsWith("Hash 3 Set: ")) << name.toStdString();
    EXPECT_EQ(name.size(), QStringLiteral("Hash 3 Set: ").size() + 32);
}

// Seven photos: one and two are 8-byte copies and solo is alone. pair.jpg and PAIR.tif share a
// name apart from case and extension, with sizes 2 and 3. when1 and when2 share a day, with sizes
// 4 and 5. tagUnique marks solo with the unique keyword, tagAll adds the processed keyword
// everywhere, tagHashSets adds the set name, and autoTrash makes the first copy Hash Original and
// trashes the second.
TEST_F(ComprehensiveModeTest, TaggingOptionsChooseTheKeywords) {
    struct Case {
        const char* what;
        bool tagAll, tagUnique, tagHashSets, autoTrash;
        std::vector<KeywordSet> expected;
        std::size_t inTrash;
    };
    const KeywordSet hash{"Hash Duplicate"}, fn{"Filename Duplicate"}, date{"Date Duplicate"};
    const auto with = [](KeywordSet s, const QString& k) {
        s.insert(k);
        return s;
    };
    const QString p = "ZUL Processed";
    const std::vector<Case> cases = {
        {"defaults", false, false, false, false, {hash, hash, {}, fn, fn, date, date}, 0},
        {"unique photos",
         false,
         true,
         false,
         false,
         {hash, hash, {"ZUL Unique"}, fn, fn, date, date},
         0},
        {"every photo processed",
         true,
         false,
         false,
         false,
         {with(hash, p),
          with(hash, p),
          {p},
          with(fn, p),
          with(fn, p),
          with(date, p),
          with(date, p)},
         0},
        {"hash sets",
         false,
         false,
         true,
         false,
         {with(hash, "Hash -1 Set: 0"), with(hash, "Hash -1 Set: 0"), {}, fn, fn, date, date},
         0},
        {"automatic trashing leaves Hash Duplicate to the trashing",
         false,
         false,
         false,
         true,
         {{"Hash Original"}, hash, {}, fn, fn, date, date},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh library per row, so keywords and trash from one row start from nothing in the
        // next.
        SetUp();
        m_app.optTagAll = c.tagAll;
        m_app.optTagUnique = c.tagUnique;
        m_app.optTagHashSets = c.tagHashSets;
        m_app.optAutoTrash = c.autoTrash;
        addPhoto("one.jpg", "AAAAAAAA", day(1));
        addPhoto("two.jpg", "AAAAAAAA", day(2));
        addPhoto("solo.jpg", "B", day(3));
        addPhoto("pair.jpg", "CC", day(4));
        addPhoto("PAIR.tif", "DDD", day(5));
        addPhoto("when1.jpg", "EEEE", day(6));
        addPhoto("when2.jpg", "FFFFF", day(6));
        scan();
        EXPECT_EQ(allKeywords(), c.expected);
        // list(true) must hold exactly inTrash photos.
        EXPECT_EQ(m_library->list(true).size(), c.inTrash);
    }
}

TEST_F(ComprehensiveModeTest, UniqueGoesOnlyToPhotosThatWereCompared) {
    // Photos 0 and 1 are selected in the photo application; 1 and 2 are byte
    // copies, so are 3 and 4; 5 is like no other.
    struct Case {
        const char* what;
        bool selectionMode, selectionLibraryMode;
        std::vector<KeywordSet> expected;
    };
    const KeywordSet u{"ZUL Unique"}, hash{"Hash Duplicate"};
    const std::vector<Case> cases = {
        {"library: every photo is compared", false, false, {u, hash, hash, hash, hash, u}},
        {"selection against the library: the unselected were only compared against",
         true,
         true,
         {u, hash, hash, {}, {}, {}}},
        {"selection only: only the selection is loaded", true, false, {u, u, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        m_app.optTagUnique = true;
        m_app.optSelectionMode = c.selectionMode;
        m_app.optSelectionLibraryMode = c.selectionLibraryMode;
        // Sizes 1, 4, 4, 2, 2 and 9 bytes and all dates and names differ, so only the byte copies
        // match. In the selection-against-library row, 3 and 4 are copies of each other but get
        // nothing, since neither is selected.
        addPhoto("solo.jpg", "1", day(1));
        addPhoto("chosen.jpg", "same", day(2));
        addPhoto("its-copy.jpg", "same", day(3));
        addPhoto("left.jpg", "zz", day(4));
        addPhoto("right.jpg", "zz", day(5));
        addPhoto("other.jpg", "unrelated", day(6));
        m_library->selectPhotos({m_ids[0], m_ids[1]});
        scan();
        EXPECT_EQ(allKeywords(), c.expected);
    }
}

TEST_F(ComprehensiveModeTest, SimilarityPassComparesNameAndDateDuplicatesOnly) {
    // Two different patterns, a re-encoding of the first and a byte copy of it; the rows below
    // reuse these four files.
    const QString picture = filePath("picture.jpg");
    test::TestPictures::writePattern(picture, 96, 64, 3);
    const QString unrelated = filePath("unrelated.jpg");
    test::TestPictures::writePattern(unrelated, 96, 64, 11);
    const QString reencoded = filePath("reencoded.jpg");
    test::TestPictures::reencode(picture, reencoded, 60);
    const QString copy = filePath("copy.jpg");
    QFile::copy(picture, copy);
    // Turns on the similarity pass, whose stage text is "Auto-VozarEZ".
    m_app.optAutoVozarEZ = true;
    addRow("clip.jpg", picture, day(1));    // 0: candidate (name "clip")
    addRow("clip.mov", copy, day(2));       // 1: candidate, hashed like any file
    addRow("clip.MOV", reencoded, day(3));  // 2: candidate, never hashed
    addRow("far.jpg", reencoded, day(4));   // 3: similar picture, not a candidate
    addRow("when.jpg", unrelated, day(5));  // 4: candidate by date, not similar
    addRow("then.jpg", reencoded, day(5));  // 5: candidate by date, similar to 0 and 1
    scan();
    const auto similar = [&](std::size_t i) {
        KeywordSet s;
        for (const QString& k : keywords(i)) {
            if (k.startsWith("ZUL Similar")) {
                s.insert(k);
            }
        }
        return s;
    };
    // 0 and 1 hold byte-identical files and share the first similar set, and 5, on the
    // re-encoding, is tagged too, making the count 3. 2 and 3, on that same file, get no
    // similarity keyword.
    EXPECT_TRUE(similar(0).count("ZUL Similar 0"));
    EXPECT_TRUE(similar(1).count("ZUL Similar 0"));
    EXPECT_TRUE(similar(2).empty());
    EXPECT_TRUE(similar(3).empty());
    EXPECT_TRUE(similar(4).empty());
    EXPECT_FALSE(similar(5).empty());
    EXPECT_EQ(m_app.events("setSimilarCount").last(), "setSimilarCount:3");
    // The pass leaves every file it read on disk.
    EXPECT_TRUE(QFileInfo::exists(picture) && QFileInfo::exists(copy) &&
                QFileInfo::exists(reencoded));
}

TEST_F(ComprehensiveModeTest, WithoutTheSimilarityPassNoEstimateWaitsForIt) {
    // Three date duplicates of different sizes; on a stopped clock and the
    // example rates the tagging stage opens with its own photos and the
    // finishing stage's only: 3 / 11 + 3 / 1,000,000 s. The candidates
    // would add 3 / 9 + 3 / 11 s for a similarity pass that does not run.
    for (int i = 0; i < 3; ++i) {
        // Sizes 1, 2 and 3 bytes of 'x' on one day: date duplicates only, with no size group.
        addPhoto(QStringLiteral("p%1.jpg").arg(i), QByteArray(i + 1, 'x'), day(1));
    }
    scan(false, [](comprehensiveMode& mode) {
        mode.estimator().setClock([] { return 1000.0; });
        test::useExampleRates(mode.estimator(), EtaEstimator::Kind::Scan);
    });
    const QStringList events = m_app.events();
    const qsizetype tagging = events.indexOf(QStringLiteral("setProcessingText:Tagging"));
    ASSERT_GE(tagging, 0);
    QStringList estimates;
    for (qsizetype i = tagging; i < events.size(); ++i) {
        if (events[i].startsWith(QLatin1String("setEta:"))) {
            // mid(7) drops the seven characters of "setEta:", leaving the number.
            estimates.append(events[i].mid(7));
        }
    }
    ASSERT_GE(estimates.size(), 2);
    EXPECT_NEAR(estimates[1].toDouble(), 3 / 11.0 + 3 / 1000000.0, 1e-9);  // stage 4 opens
}

TEST_F(ComprehensiveModeTest, SimilarityPassEstimatesAtEveryTenthOfItsCandidates) {
    // 20 date duplicates among 60 photos: an estimate every 2 candidates.
    m_app.optAutoVozarEZ = true;
    for (int i = 0; i < 60; ++i) {
        // Sizes 1 to 60 all differ, and so do the names. Photos 0 to 19 share day 1 and the rest
        // get days 20 to 59, so exactly 20 are date duplicates.
        addPhoto(QStringLiteral("p%1.jpg").arg(i), QByteArray(i + 1, 'x'), day(i < 20 ? 1 : i));
    }
    scan();
    const QStringList events = m_app.events();
    const qsizetype from = events.indexOf(QStringLiteral("setProcessingText:Auto-VozarEZ"));
    // The pass's span ends at the first event that is exactly "cfgFileBText:Detecting".
    const qsizetype to = events.indexOf(QStringLiteral("cfgFileBText:Detecting"));
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    int estimates = 0;
    for (qsizetype i = from; i < to; ++i) {
        estimates += events[i].startsWith(QLatin1String("setEta:")) ? 1 : 0;
    }
    EXPECT_EQ(estimates, 1 + 10);  // the pass's opening one, then visits 0, 2, .., 18
}

TEST_F(ComprehensiveModeTest, PhotosWithoutADateMatchNothingByDate) {
    // Loaded together, undated photos are loaded within the same few
    // milliseconds; none may become a date duplicate or, through a date, a
    // similarity candidate.
    const QString picture = filePath("picture.jpg");
    test::TestPictures::writePattern(picture, 32, 32, 3);
    m_app.optAutoVozarEZ = true;
    // Forty rows on one file with an invalid QDateTime; as byte copies they must carry Hash
    // Duplicate and nothing else.
    const std::size_t undated = 40;
    for (std::size_t i = 0; i < undated; ++i) {
        addRow(QStringLiteral("undated%1.jpg").arg(i), picture, QDateTime());
    }
    // The two dated photos differ in size and name but share day 1, so they are the only date
    // duplicates, counted 2.
    addPhoto("dated.jpg", "1", day(1));
    addPhoto("alsodated.jpg", "22", day(1));
    scan();
    for (std::size_t i = 0; i < undated; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keywords(i), KeywordSet({"Hash Duplicate"}));
    }
    EXPECT_EQ(keywords(undated), KeywordSet({"Date Duplicate"}));
    EXPECT_EQ(keywords(undated + 1), KeywordSet({"Date Duplicate"}));
    EXPECT_EQ(m_app.events("setDateDuplicateCount").last(), "setDateDuplicateCount:2");
}

TEST_F(ComprehensiveModeTest, CancelEndsTheScanWithoutWritingAnything) {
    struct Case {
        const char* where;
        QString trigger;
    };
    const std::vector<Case> cases = {
        {"in the size pass", "setFileBText:Detecting Potential Duplicates"},
        {"in the exact pass", "setFileBText:Detecting Exact Duplicates"},
        {"in the similarity pass", "cfgFileBText:Analysing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        SetUp();
        m_app.optTagAll = true;
        m_app.optAutoTrash = true;
        m_app.optAutoVozarEZ = true;
        m_app.optPropagateRatings = true;
        // Names repeat every 4 photos, contents (4 bytes each) every 3, days every 2, and ratings
        // run 1 to 3, so filename, date, size and exact matches are all present when the cancel
        // comes.
        for (int i = 0; i < 12; ++i) {
            addPhoto(QStringLiteral("n%1.jpg").arg(i % 4), QByteArray(4, char('a' + i % 3)),
                     day(i % 2), 1 + i % 3);
        }
        // The hook sees each event as it is recorded, so the cancel flag goes up just as the
        // chosen stage announces itself.
        m_app.onEvent = [this, trigger = c.trigger](const QString& line) {
            if (line == trigger) {
                m_app.flagCancelled = true;
            }
        };
        scan();
        // Cleared before the checks, so the hook does not act on later rows' runs.
        m_app.onEvent = nullptr;
        EXPECT_EQ(m_app.count("runComplete"), 1);
        // The workers are joined first: none reports after the run's end.
        const QStringList events = m_app.events();
        // From runComplete to the end of the log, no worker count may appear.
        for (qsizetype k = events.indexOf("runComplete"); k < events.size(); ++k) {
            EXPECT_FALSE(events[k].startsWith("setFilenameDuplicateCount") ||
                         events[k].startsWith("setDateDuplicateCount"));
        }
        EXPECT_TRUE(m_app.events("showAlert").isEmpty());
        EXPECT_TRUE(
            platform::UserNotificationCenter::defaultCenter().deliveredNotifications().isEmpty());
        // In the other two cases no photo may carry any keyword.
        if (QString(c.where) != "in the similarity pass") {
            EXPECT_EQ(allKeywords(), std::vector<KeywordSet>(12));
        }
        // Nothing is trashed, each rating keeps its starting 1 + i % 3, and no hash rate is
        // stored.
        EXPECT_TRUE(m_library->list(true).empty());
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(photo(i).rating, std::int64_t(1 + i % 3));
        }
        EXPECT_FALSE(ratesStored());
    }
}

TEST_F(ComprehensiveModeTest, RatingsAndCommentsSpreadOverEachSet) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> ratings;
        QStringList comments;
        bool propagateRatings;
        std::int64_t ratingOption;
        bool propagateComments;
        std::int64_t commentOption;
        std::vector<std::int64_t> expectedRatings;
        QString expectedComment;
    };
    // The comment option 0 takes the comments of the highest-rated members, 1 those of the lowest
    // rated, and 2 all of them, joined by newlines with the later member first. In the last row
    // the ratings become 4, 4, 4 first, so every member is highest-rated and option 0 merges all
    // three into "c\nb\na".
    const std::vector<Case> cases = {
        {"highest rating", {2, 4, 3}, {"", "", ""}, true, 0, false, 0, {4, 4, 4}, ""},
        {"lowest rating", {2, 4, 3}, {"", "", ""}, true, 1, false, 0, {2, 2, 2}, ""},
        {"rejected pair, highest starts at 0", {-1, -1}, {"", ""}, true, 0, false, 0, {0, 0}, ""},
        {"rejected pair, lowest", {-1, -1}, {"", ""}, true, 1, false, 0, {-1, -1}, ""},
        {"five and five, lowest starts at 5", {5, 5}, {"", ""}, true, 1, false, 0, {5, 5}, ""},
        {"comments of the highest rated",
         {3, 5, 5},
         {"A", "B", "C"},
         false,
         0,
         true,
         0,
         {3, 5, 5},
         "C\nB"},
        {"all comments, contained ones dropped",
         {0, 0, 0},
         {"A", "AB", ""},
         false,
         0,
         true,
         2,
         {0, 0, 0},
         "AB\nA"},
        {"rejected set keeps its comments",
         {-1, -1},
         {"first", "second"},
         false,
         0,
         true,
         0,
         {-1, -1},
         "second\nfirst"},
        {"lowest rated without a comment empties all",
         {4, 1, 3},
         {"X", "", "Y"},
         false,
         0,
         true,
         1,
         {4, 1, 3},
         ""},
        {"both: ratings written first, then all comments merge",
         {2, 4, 3},
         {"a", "b", "c"},
         true,
         0,
         true,
         0,
         {4, 4, 4},
         "c\nb\na"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        m_app.optPropagateRatings = c.propagateRatings;
        m_app.optPropRatingsOption = c.ratingOption;
        m_app.optPropagateComments = c.propagateComments;
        m_app.optPropCommentsOption = c.commentOption;
        // Photo 0 has other bytes, size, name and date, so it is in no set: it keeps rating 5 and
        // its comment, and set member i is photo(i + 1).
        addPhoto("other.jpg", "unrelated photo", day(9), 5, "untouched");
        for (std::size_t i = 0; i < c.ratings.size(); ++i) {
            // Every member's bytes are "identical", so all members form one exact set.
            addPhoto(QStringLiteral("copy%1.jpg").arg(i), "identical", day(int(i)), c.ratings[i],
                     c.comments[qsizetype(i)]);
        }
        scan();
        for (std::size_t i = 0; i < c.ratings.size(); ++i) {
            EXPECT_EQ(photo(i + 1).rating, c.expectedRatings[i]) << "member " << i;
            if (c.propagateComments) {
                EXPECT_EQ(photo(i + 1).comment, c.expectedComment) << "member " << i;
            } else {
                EXPECT_EQ(photo(i + 1).comment, c.comments[qsizetype(i)]);
            }
        }
        EXPECT_EQ(photo(0).rating, 5);
        EXPECT_EQ(photo(0).comment, "untouched");
    }
}

// All six files are 9 bytes. a0, a1 and a2 share bytes, as do b0 and b1, and lone is alone. The
// first of each set is kept as Hash Original, and the rest are trashed with Hash Duplicate. The
// kept a0 is raised from -1 to 0, while the trashed a1 and the unmatched lone keep -1.
TEST_F(ComprehensiveModeTest, AutoTrashKeepsTheFirstOfEachSet) {
    m_app.optAutoTrash = true;
    addPhoto("a0.jpg", "first set", day(1), -1);
    addPhoto("b0.jpg", "other set", day(2), 3);
    addPhoto("a1.jpg", "first set", day(3), -1);
    addPhoto("b1.jpg", "other set", day(4), 2);
    addPhoto("a2.jpg", "first set", day(5), 4);
    addPhoto("lone.jpg", "lone file", day(6), -1);
    scan();
    EXPECT_EQ(keywords(0), KeywordSet({"Hash Original"}));
    EXPECT_EQ(photo(0).rating, 0);
    EXPECT_EQ(keywords(1), KeywordSet({"Hash Original"}));
    EXPECT_EQ(photo(1).rating, 3);
    for (std::size_t i : {2, 3, 4}) {
        EXPECT_TRUE(photo(i).trashed) << i;
        EXPECT_EQ(keywords(i), KeywordSet({"Hash Duplicate"})) << i;
    }
    EXPECT_EQ(photo(2).rating, -1);
    EXPECT_FALSE(photo(5).trashed);
    EXPECT_EQ(photo(5).rating, -1);
    QStringList counts;
    // The counts show the a set finished, one original then two trashed, before the b set adds its
    // original and its one trashed photo.
    for (const QString& line : m_app.events()) {
        if (line.startsWith("setOriginalCount") || line.startsWith("setTrashedCount")) {
            counts.append(line);
        }
    }
    EXPECT_EQ(counts, QStringList({"setOriginalCount:1", "setTrashedCount:1", "setTrashedCount:2",
                                   "setOriginalCount:2", "setTrashedCount:3"}));
}

TEST_F(ComprehensiveModeTest, UnreadableFilesMatchNothing) {
    // Both files hold the same bytes, but with the locked one unreadable on the scan thread no
    // exact set is found under options 0 and 1, and the run still records a userSelectedFiles
    // event.
    test::UnreadableFile locked(filePath("locked.jpg"), "same bytes");
    addPhoto("open.jpg", "same bytes", day(1));
    addRow("locked.jpg", locked.path(), day(2));
    // Two runs on one library, with events cleared between them.
    for (std::int64_t option : {0, 1}) {
        m_app.optHashOption = option;
        m_app.clearEvents();
        scan(true);
        EXPECT_TRUE(m_app.events("setHashDuplicateCount").isEmpty()) << option;
        EXPECT_FALSE(m_app.events("userSelectedFiles").isEmpty()) << option;
    }
    EXPECT_EQ(allKeywords(), std::vector<KeywordSet>(2));
}

TEST_F(ComprehensiveModeTest, ALibraryThatGoesAwayEndsTheScanWithTheErrorAlert) {
    addPhoto("a.jpg", "same", day(1));
    addPhoto("b.jpg", "same", day(2));
    m_app.onEvent = [](const QString& line) {
        if (line == "setFileBText:Tagging Duplicates") {
            photoapp::StandInApplication::quit();
        }
    };
    scan();
    m_app.onEvent = nullptr;
    const QStringList last = lastEvents(2);
    EXPECT_TRUE(last[0].startsWith(
        "showAlert:Error|A serious error has occurred in communicating with iPhoto.\n"))
        << last[0].toStdString();
    EXPECT_EQ(last[1], "runComplete");
    EXPECT_EQ(m_app.count("runComplete"), 1);
}

TEST_F(ComprehensiveModeTest, AFailedWorkerEndsTheScanWithTheErrorAlert) {
    // The controller fails under each worker in turn, on the worker's thread.
    for (const QString failing : {"setDateDuplicateCount:", "setFilenameDuplicateCount:"}) {
        SCOPED_TRACE(failing.toStdString());
        SetUp();
        addPhoto("a.jpg", "same", day(1));
        // Same name apart from extension, same day and same bytes, so both the filename and the
        // date worker send a count, and the chosen one throws from onEvent. The run must end with
        // the internal-error alert carrying the exception's text, with no tagging, no notification
        // and no keywords written.
        addPhoto("a.png", "same", day(1));
        m_app.onEvent = [failing](const QString& line) {
            if (line.startsWith(failing)) {
                throw std::runtime_error("the count could not be shown");
            }
        };
        scan();
        m_app.onEvent = nullptr;
        EXPECT_EQ(lastEvents(2),
                  QStringList({"showAlert:Error|The scan stopped on an internal error.\n"
                               "the count could not be shown",
                               "runComplete"}));
        EXPECT_EQ(m_app.count("runComplete"), 1);
        EXPECT_TRUE(m_app.events("setFileBText:Tagging").isEmpty());
        EXPECT_TRUE(
            platform::UserNotificationCenter::defaultCenter().deliveredNotifications().isEmpty());
        EXPECT_EQ(allKeywords(), std::vector<KeywordSet>(2));
    }
}

TEST_F(ComprehensiveModeTest, EveryProgressValueReachesTheControllerBeforeTheRunEnds) {
    for (int i = 0; i < 5; ++i) {
        addPhoto(QStringLiteral("p%1.jpg").arg(i), QByteArray(i + 1, 'x'), day(i));
    }
    // The main thread holds back the progress values the loading queues
    // behind its first one while the rest of the run goes on, until the run
    // has ended without the main thread or waits for it to send its end.
    std::atomic<pid_t> runThread{0};
    // runThread lets blockedWaiting look at the scan thread; ended is set only after
    // comprehensive() returns.
    std::atomic<bool> ended{false};
    bool held = false;
    bool endedOnTheMainThread = false;
    m_app.onEvent = [&](const QString& line) {
        // Events recorded off the main thread pass through untouched.
        if (!platform::MainThread::isMainThread()) {
            return;
        }
        // Only the first queued progress value blocks the main thread, for as long as waitUntil
        // allows; after that the main thread drains its queue normally.
        if (!held && line.startsWith("cfgProgressBarCurrentValue:")) {
            held = true;
            EXPECT_TRUE(test::waitUntil([&] { return ended || test::blockedWaiting(runThread); },
                                        "the run to end or to wait for the main thread"));
        }
        // Notes whether the hook saw runComplete while on the main thread.
        endedOnTheMainThread = endedOnTheMainThread || line == QLatin1String("runComplete");
    };
    test::runServingEvents(
        [&] {
            runThread = ::gettid();
            comprehensiveMode mode;
            mode.comprehensive(&m_app);
            ended = true;
        },
        "the scan", [this] { m_app.cancelRun(); });
    m_app.onEvent = nullptr;
    const QStringList events = m_app.events();
    EXPECT_TRUE(held);
    // Five photos, so the loading's last progress value is 5, and it must have been recorded.
    ASSERT_FALSE(m_app.events("cfgProgressBarCurrentValue:5").isEmpty());
    EXPECT_EQ(events.constLast(), "runComplete") << events.join('\n').toStdString();
    // Sent through the main thread, the end comes behind whatever was queued
    // to it before, however long the main thread takes.
    EXPECT_TRUE(endedOnTheMainThread);
}

}  // namespace
}  // namespace zul
