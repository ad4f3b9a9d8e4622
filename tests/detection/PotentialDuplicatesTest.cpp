/*
 * Checks that PotentialDuplicates' size, file-name and date passes build the groups the rules
 * require, where a selected photo starts a group and every photo with an equal key joins it.
 * Photos are built with record and imagesOf. runGrouped runs the real passes, each with its own
 * CancellingController, and gathers the resulting indexes, the reported events and the counts into
 * a PassResults. runReference fills the same struct through ReferenceWalk's plain per-photo
 * search. The tests compare fixed cases, the order of count reports, the points where a cancel
 * stops a pass, and random records run through both paths.
 */
#include "detection/PotentialDuplicates.h"

#include "detection/FileNameText.h"
#include "platform/NullPlaceholder.h"
#include "tests/support/ScriptedRunController.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace zul {
namespace {

using Indexes = std::vector<std::uint64_t>;

// kNull marks a null field, and ReferenceWalk also writes it over a key to strike that key out so
// that it matches nothing afterwards.
const QVariant kNull = platform::nullPlaceholder();

// A default QVariant passed here leaves the field absent, which is a different case from kNull,
// and the tests cover both.
ImageRef record(bool selected, const QVariant& fileSize, const QVariant& fileName,
                const QVariant& date) {
    auto image = std::make_shared<Image>();
    image->setSelected(selected);
    image->setFileSize(fileSize);
    image->setFileName(fileName);
    image->setDate(date);
    return image;
}

QDateTime at(int minute) {
    // Every value is the same day in UTC, so different minutes give different instants; at(30) is
    // 12:30 UTC, which is the same instant as 14:30 at an offset of 7200 seconds.
    return QDateTime(QDate(2021, 5, 1), QTime(12, minute), QTimeZone::utc());
}

// A controller that answers `cancelled` with true from its `cancelAt`-th poll
// on (counting from 1; 0 never cancels).
class CancellingController : public test::ScriptedRunController {
public:
    explicit CancellingController(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    // Every call counts as a poll, even after the threshold is reached; with cancelAt 2 the first
    // poll answers false and every later poll answers true. m_polls is mutable because cancelled()
    // is const.
    bool cancelled() const override { return m_cancelAt > 0 && ++m_polls >= m_cancelAt; }

private:
    int m_cancelAt;
    mutable std::atomic<int> m_polls{0};
};

// The passes as the rules state them: one search of the whole key array per
// starting photo, a seen-sizes set, and each visited selected photo's
// file-name or date key struck out.
class ReferenceWalk {
public:
    // Takes the size snapshot once, before the loop. Each selected photo with a size that is not
    // null, not zero and not yet seen searches the whole snapshot. The function returns false only
    // when a poll cancels the pass.
    static bool sizePass(const ImageArray& images, RunController& app, IndexSet& out) {
        const QVariantList snapshot = Image::column(images, "fileSize");
        IndexSet seen(images.size());
        for (std::uint64_t i = 0; i < images.size(); ++i) {
            if (!images[i]->selected()) {
                continue;
            }
            // Polls happen only at selected photos whose index is a multiple of 5, and they come
            // before any search, so groups started at lower indexes are already in out when a
            // cancel returns.
            if (i % 5 == 0 && app.cancelled()) {
                return false;
            }
            const QVariant size = images[i]->fileSize();
            // An absent snapshot entry converts to 0, and a starting size is never 0, so such an
            // entry never joins a group.
            if (platform::isAbsentOrNull(size) || size.toLongLong() == 0 || seen.contains(i)) {
                continue;
            }
            Indexes group;
            for (qsizetype j = 0; j < snapshot.size(); ++j) {
                if (!platform::isNullPlaceholder(snapshot[j]) &&
                    snapshot[j].toLongLong() == size.toLongLong()) {
                    group.push_back(static_cast<std::uint64_t>(j));
                }
            }
            // Every member is marked seen, even a lone photo, so no later photo searches the same
            // size again.
            seen.addAll(group);
            if (group.size() >= 2) {
                out.addAll(group);
                app.setFileSizeDupeCount(out.count());
            }
        }
        return true;
    }

    // The fixed cases expect names that differ only in extension and case to share a normalized
    // key. A name that is null on either side matches nothing, while two empty names do match.
    static void filenames(const ImageArray& images, RunController& app, IndexSet& out) {
        QVariantList keys;
        for (const ImageRef& image : images) {
            keys.append(FileNameText::normalizedKey(image->fileName()));
        }
        keyWorker(
            images, app, out, keys, [&](std::uint64_t i) { return keys[qsizetype(i)]; },
            [](const QVariant& entry, const QVariant& key) {
                return !platform::isNullPlaceholder(entry) && !platform::isNullPlaceholder(key) &&
                       entry.toString() == key.toString();
            },
            &RunController::setFilenameDuplicateCount);
    }

    // The starting key turns an invalid date into kNull, so that photo starts nothing. Entries are
    // compared as QDateTime, so equal instants in different time zones match.
    static void dates(const ImageArray& images, RunController& app, IndexSet& out) {
        QVariantList keys = Image::column(images, "date");
        keyWorker(
            images, app, out, keys,
            [&](std::uint64_t i) {
                const QVariant date = images[i]->date();
                return date.isValid() ? date : kNull;
            },
            [](const QVariant& entry, const QVariant& key) {
                return !platform::isNullPlaceholder(entry) && !platform::isNullPlaceholder(key) &&
                       key.toDateTime() == entry.toDateTime();
            },
            &RunController::setDateDuplicateCount);
    }

private:
    // Shared loop for the name and date passes. Unlike the size pass, out itself works as the seen
    // set. After each selected photo is visited, its key is struck out, so later starting photos
    // cannot draw it in. Example: dates at(1), at(2), at(2) with photos 0 and 2 selected; photo 0
    // finds only itself and is struck out, and photo 2 then groups {1, 2}.
    template <typename KeyOf, typename Match>
    static void keyWorker(const ImageArray& images, RunController& app, IndexSet& out,
                          QVariantList& keys, KeyOf keyOf, Match match,
                          void (RunController::*report)(std::uint64_t)) {
        for (std::uint64_t i = 0; i < images.size(); ++i) {
            if (!images[i]->selected()) {
                continue;
            }
            if (i % 5 == 0 && app.cancelled()) {
                return;
            }
            // A selected photo whose size is absent or null starts no group but is still struck
            // out. Example: with k.jpg (no size) and k.png both selected, k.png later finds only
            // itself.
            if (!platform::isAbsentOrNull(images[i]->fileSize()) && !out.contains(i)) {
                const QVariant key = keyOf(i);
                Indexes group;
                for (qsizetype j = 0; j < keys.size(); ++j) {
                    if (match(keys[j], key)) {
                        group.push_back(static_cast<std::uint64_t>(j));
                    }
                }
                if (group.size() >= 2) {
                    out.addAll(group);
                    (app.*report)(out.count());
                }
            }
            // The strike happens for every selected photo that is visited, including one already
            // in out.
            keys[qsizetype(i)] = kNull;
        }
    }
};

// The size pass alone reports whether it finished. The counts come from the passes' atomic
// counters in runGrouped and from out.count() in runReference, so comparing them checks that the
// counters end at the final group totals.
struct PassResults {
    Indexes sizes, filenames, dates;
    bool sizePassCompleted = true;
    QStringList sizeReports, filenameReports, dateReports;
    std::uint64_t filenameCount = 0, dateCount = 0;
};

// The passes run one after another. Each has its own controller, so cancelAt counts the polls of
// each pass on its own. sizeGroups is built from the fileSize column before sizePass uses it.
PassResults runGrouped(const ImageArray& images, int cancelAt = 0) {
    PassResults r;
    IndexSet sizes(images.size()), filenames(images.size()), dates(images.size());
    std::atomic<std::uint64_t> filenameCount{0}, dateCount{0};
    CancellingController sizeApp(cancelAt), filenameApp(cancelAt), dateApp(cancelAt);
    r.sizePassCompleted = PotentialDuplicates::sizePass(
        images, PotentialDuplicates::sizeGroups(Image::column(images, "fileSize")), sizeApp, sizes);
    PotentialDuplicates::findFilenameDuplicates(images, filenameApp, filenames, filenameCount);
    PotentialDuplicates::findDateDuplicates(images, dateApp, dates, dateCount);
    r.sizes = sizes.indexes();
    r.filenames = filenames.indexes();
    r.dates = dates.indexes();
    r.sizeReports = sizeApp.events();
    r.filenameReports = filenameApp.events();
    r.dateReports = dateApp.events();
    r.filenameCount = filenameCount;
    r.dateCount = dateCount;
    return r;
}

PassResults runReference(const ImageArray& images, int cancelAt = 0) {
    PassResults r;
    IndexSet sizes(images.size()), filenames(images.size()), dates(images.size());
    CancellingController sizeApp(cancelAt), filenameApp(cancelAt), dateApp(cancelAt);
    r.sizePassCompleted = ReferenceWalk::sizePass(images, sizeApp, sizes);
    ReferenceWalk::filenames(images, filenameApp, filenames);
    ReferenceWalk::dates(images, dateApp, dates);
    r.sizes = sizes.indexes();
    r.filenames = filenames.indexes();
    r.dates = dates.indexes();
    r.sizeReports = sizeApp.events();
    r.filenameReports = filenameApp.events();
    r.dateReports = dateApp.events();
    r.filenameCount = filenames.count();
    r.dateCount = dates.count();
    return r;
}

struct Row {
    bool selected;
    QVariant size, name, date;
};

// The expected indexes of each pass for the rows, one list per pass.
struct Case {
    const char* what;
    std::vector<Row> rows;
    Indexes sizes, filenames, dates;
};

ImageArray imagesOf(const std::vector<Row>& rows) {
    ImageArray images;
    for (const Row& row : rows) {
        images.push_back(record(row.selected, row.size, row.name, row.date));
    }
    return images;
}

TEST(PotentialDuplicatesTest, GroupsFollowTheStartingPhotoRules) {
    const QVariant none;  // a field never set
    const std::vector<Case> cases = {
        {"nothing selected: no group at all",
         {{false, 10, "a.jpg", at(1)}, {false, 10, "a.jpg", at(1)}},
         {},
         {},
         {}},
        {"names differing only in extension and case; the unselected one joins",
         {{true, 1, "A.JPG", at(1)}, {false, 2, "a.png", at(2)}, {false, 3, "b.png", at(3)}},
         {},
         {0, 1},
         {}},
        {"three photos of one date, only the last selected",
         {{false, 1, "x", at(5)}, {false, 2, "y", at(5)}, {true, 3, "z", at(5)}},
         {},
         {},
         {0, 1, 2}},
        {"a selected photo of size 0 starts no size group but starts name and date groups",
         {{true, 0, "p.jpg", at(1)}, {false, 0, "p.jpeg", at(1)}},
         {},
         {0, 1},
         {0, 1}},
        {"selected and unselected of equal size group; two unselected do not",
         {{true, 7, "a", at(1)},
          {false, 7, "b", at(2)},
          {false, 9, "c", at(3)},
          {false, 9, "d", at(4)}},
         {0, 1},
         {},
         {}},
        {"a selected photo without a size is struck out unsearched",
         {{true, kNull, "k.jpg", at(1)}, {true, 4, "k.png", at(1)}},
         {},
         {},
         {}},
        {"an unselected photo without a size still joins",
         {{false, kNull, "k.jpg", at(1)}, {true, 4, "k.png", at(1)}},
         {},
         {0, 1},
         {0, 1}},
        {"an absent size counts as none",
         {{true, none, "k.jpg", at(1)}, {true, 5, "k.png", at(2)}, {false, 5, "m", at(3)}},
         {1, 2},
         {},
         {}},
        {"empty names match each other; null names and dates match nothing",
         {{true, 1, "", kNull},
          {false, 2, "", kNull},
          {true, 3, kNull, kNull},
          {false, 4, kNull, at(9)}},
         {},
         {0, 1},
         {}},
        {"equal instants in different time zones are one date",
         {{true, 1, "a", at(30)},
          {false, 2, "b", QDateTime(QDate(2021, 5, 1), QTime(14, 30), QTimeZone(7200))}},
         {},
         {},
         {0, 1}},
        {"each key forms one group, from its first starting photo",
         {{true, 1, "q", at(1)}, {false, 2, "r", at(2)}, {true, 3, "q", at(2)}},
         {},
         {0, 2},
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No cancel is used here, so every pass runs over all the rows.
        const PassResults r = runGrouped(imagesOf(c.rows));
        EXPECT_EQ(r.sizes, c.sizes);
        EXPECT_EQ(r.filenames, c.filenames);
        EXPECT_EQ(r.dates, c.dates);
    }
}

TEST(PotentialDuplicatesTest, CountsAreReportedOncePerGroupAsRunningTotals) {
    // Sizes 5 (0, 2, 4), 6 (1, 3); later selected members of a group start nothing.
    const ImageArray images = imagesOf({{true, 5, "n1", at(1)},
                                        {true, 6, "n1.png", at(1)},
                                        {true, 5, "n2", at(2)},
                                        {false, 6, "N2.tif", at(3)},
                                        {true, 5, "other", at(4)}});
    const PassResults r = runGrouped(images);
    EXPECT_EQ(r.sizeReports, QStringList({"setFileSizeDupeCount:3", "setFileSizeDupeCount:5"}));
    // Names n1 and n1.png form {0, 1}, giving 2; then n2 and N2.tif form {2, 3}, giving a total of
    // 4.
    EXPECT_EQ(r.filenameReports,
              QStringList({"setFilenameDuplicateCount:2", "setFilenameDuplicateCount:4"}));
    // Only at(1) is shared, by photos 0 and 1. Photos 2 and 4 have dates of their own, and photo
    // 3, the one other date, is unselected.
    EXPECT_EQ(r.dateReports, QStringList({"setDateDuplicateCount:2"}));
    EXPECT_EQ(r.filenameCount, 4U);
    EXPECT_EQ(r.dateCount, 2U);
}

TEST(PotentialDuplicatesTest, CancelStopsEachPassAtItsPoll) {
    // Polls come at selected photos whose index is a multiple of 5.
    ImageArray images;
    for (int i = 0; i < 20; ++i) {
        images.push_back(record(true, 100 + i % 3, QStringLiteral("n%1").arg(i % 3), at(i % 3)));
    }
    // The first poll comes at index 0, before any search, so every pass ends empty.
    const PassResults first = runGrouped(images, 1);
    EXPECT_FALSE(first.sizePassCompleted);
    EXPECT_TRUE(first.sizes.empty());
    EXPECT_TRUE(first.filenames.empty());
    EXPECT_TRUE(first.dates.empty());

    // Cancelled at index 5: the groups of photos 0 .. 2 are already complete.
    const PassResults second = runGrouped(images, 2);
    EXPECT_FALSE(second.sizePassCompleted);
    EXPECT_EQ(second.sizes.size(), 20U);
    EXPECT_EQ(second.filenames.size(), 20U);
    // One report per size, since three sizes cover all 20 photos.
    EXPECT_EQ(second.sizeReports.size(), 3);
}

// The random records include null and zero sizes, null and absent names, different folders and
// extensions, null and invalid dates, and roughly one photo in three unselected. The two paths
// must agree on everything, including cancel points.
TEST(PotentialDuplicatesTest, GroupedPassesMatchTheReferenceWalkOnRandomRecords) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + static_cast<int>(random() % 120);
        const int keys = 1 + static_cast<int>(random() % 12);
        ImageArray images;
        for (int i = 0; i < n; ++i) {
            const auto pick = [&](int range) { return static_cast<int>(random() % range); };
            const QVariant size = pick(8) == 0   ? kNull
                                  : pick(6) == 0 ? QVariant(qint64{0})
                                                 : QVariant(qint64(pick(keys)));
            const QVariant name = pick(10) == 0 ? kNull
                                                : QVariant(QStringLiteral("%1IMG_%2.%3")
                                                               .arg(pick(2) ? "" : "dir/")
                                                               .arg(pick(keys))
                                                               .arg(pick(2) ? "JPG" : "jpeg"));
            const QVariant date = pick(10) == 0   ? kNull
                                  : pick(15) == 0 ? QVariant(QDateTime())
                                                  : QVariant(at(pick(keys)));
            images.push_back(record(pick(3) != 0, size, pick(20) == 0 ? QVariant() : name, date));
        }
        // Every fourth round cancels at one of the first six polls, so partial results are
        // compared too.
        const int cancelAt = round % 4 == 0 ? 1 + static_cast<int>(random() % 6) : 0;
        SCOPED_TRACE(::testing::Message() << "round " << round << " cancel at poll " << cancelAt);
        const PassResults grouped = runGrouped(images, cancelAt);
        const PassResults reference = runReference(images, cancelAt);
        ASSERT_EQ(grouped.sizePassCompleted, reference.sizePassCompleted);
        ASSERT_EQ(grouped.sizes, reference.sizes);
        ASSERT_EQ(grouped.filenames, reference.filenames);
        ASSERT_EQ(grouped.dates, reference.dates);
        ASSERT_EQ(grouped.sizeReports, reference.sizeReports);
        ASSERT_EQ(grouped.filenameReports, reference.filenameReports);
        ASSERT_EQ(grouped.dateReports, reference.dateReports);
        ASSERT_EQ(grouped.filenameCount, reference.filenameCount);
        ASSERT_EQ(grouped.dateCount, reference.dateCount);
    }
}

}  // namespace
}  // namespace zul
