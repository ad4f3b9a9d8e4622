// Potential duplicates: three passes over the scan's records that run at the
// same time, the size pass on the scan thread and the file-name and date
// workers on threads of their own. None of them changes a record; each writes
// only its own index set and count.
//
// Every pass walks the records once in index order and visits the selected
// photos as starting photos. Instead of searching the whole key array for
// every starting photo, each pass groups the indexes by key once (a hash map
// of ascending index lists) and looks a starting photo's group up:
// - size: the group of a size is every index of that size; once a size has
//   been searched its indexes are "seen" and start nothing more.
// - file name and date: a selected photo's key is struck out of the search
//   once it has been visited, so the group of a starting photo i holds every
//   index of its key that is either i or later, or not selected. Only the
//   first eligible starting photo of a key can form a group: every later
//   photo of that key is in the group already and is skipped.
// Groups of different keys are disjoint, so each group adds its whole size
// to the count that is reported.

#include "detection/PotentialDuplicates.h"

#include "detection/FileNameText.h"
#include "platform/NullPlaceholder.h"

#include <QDateTime>

#include <chrono>
#include <optional>
#include <vector>

namespace zul {
namespace {

// An instant as the date test compares it; every invalid date equals every
// other invalid date.
struct DateKey {
    bool valid = false;
    qint64 msecs = 0;
    bool operator==(const DateKey&) const = default;
};

size_t qHash(const DateKey& key, size_t salt = 0) {
    return ::qHash(key.valid ? key.msecs : qint64{-1}, salt) ^ static_cast<size_t>(key.valid);
}

bool hasFileSize(const Image& image) {
    return !platform::isAbsentOrNull(image.fileSize());
}

std::vector<bool> selectedFlags(const ImageArray& images) {
    std::vector<bool> flags(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        flags[i] = images[i]->selected();
    }
    return flags;
}

// The file-name and date workers: `keys` holds one key per record (none for
// the null placeholder).
template <typename Key>
void findKeyDuplicates(const ImageArray& images, const std::vector<std::optional<Key>>& keys,
                       RunController& appDelegate, IndexSet& duplicates,
                       std::atomic<std::uint64_t>& count,
                       void (RunController::*report)(std::uint64_t)) {
    GroupIndex<Key> groups;
    for (std::uint64_t i = 0; i < keys.size(); ++i) {
        if (keys[i]) {
            groups.add(*keys[i], i);
        }
    }
    const std::vector<bool> selected = selectedFlags(images);
    std::vector<std::uint64_t> group;
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        if (!selected[i]) {
            continue;
        }
        if (i % 5 == 0 && PotentialDuplicates::cancelledAfterPause(appDelegate)) {
            return;
        }
        if (!keys[i] || !hasFileSize(*images[i]) || duplicates.contains(i)) {
            continue;
        }
        group.clear();
        for (std::uint64_t j : *groups.find(*keys[i])) {
            if (j >= i || !selected[j]) {
                group.push_back(j);
            }
        }
        if (group.size() >= 2) {
            duplicates.addAll(group);
            count.store(duplicates.count());
            (appDelegate.*report)(duplicates.count());
        }
    }
}

}  // namespace

bool PotentialDuplicates::cancelledAfterPause(RunController& appDelegate) {
    return !RunController::goOn(appDelegate, std::chrono::seconds(1));
}

GroupIndex<std::int64_t> PotentialDuplicates::sizeGroups(const QVariantList& fileSizes) {
    GroupIndex<std::int64_t> groups;
    for (qsizetype i = 0; i < fileSizes.size(); ++i) {
        if (!platform::isAbsentOrNull(fileSizes[i])) {
            groups.add(fileSizes[i].toLongLong(), static_cast<std::uint64_t>(i));
        }
    }
    return groups;
}

bool PotentialDuplicates::sizePass(const ImageArray& images, const GroupIndex<std::int64_t>& groups,
                                   RunController& appDelegate, IndexSet& sizeDuplicates) {
    IndexSet seenSizes(images.size());
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        const Image& image = *images[i];
        if (!image.selected()) {
            continue;
        }
        if (i % 5 == 0 && cancelledAfterPause(appDelegate)) {
            return false;
        }
        const QVariant fileSize = image.fileSize();
        if (platform::isAbsentOrNull(fileSize) || fileSize.toLongLong() == 0 ||
            seenSizes.contains(i)) {
            continue;
        }
        const std::vector<std::uint64_t>* group = groups.find(fileSize.toLongLong());
        if (group == nullptr) {
            continue;  // the snapshot no longer holds this size
        }
        seenSizes.addAll(*group);
        if (group->size() >= 2) {
            sizeDuplicates.addAll(*group);
            appDelegate.setFileSizeDupeCount(sizeDuplicates.count());
        }
    }
    return true;
}

void PotentialDuplicates::findFilenameDuplicates(const ImageArray& images,
                                                 RunController& appDelegate,
                                                 IndexSet& filenameDuplicates,
                                                 std::atomic<std::uint64_t>& taggedFilenamesCount) {
    std::vector<std::optional<QString>> keys(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const QVariant key = FileNameText::normalizedKey(images[i]->fileName());
        if (!platform::isNullPlaceholder(key)) {
            keys[i] = key.toString();
        }
    }
    findKeyDuplicates(images, keys, appDelegate, filenameDuplicates, taggedFilenamesCount,
                      &RunController::setFilenameDuplicateCount);
}

void PotentialDuplicates::findDateDuplicates(const ImageArray& images, RunController& appDelegate,
                                             IndexSet& dateDuplicates,
                                             std::atomic<std::uint64_t>& taggedDateCount) {
    std::vector<std::optional<DateKey>> keys(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const QVariant date = images[i]->date();
        if (!platform::isAbsentOrNull(date)) {
            const QDateTime instant = date.toDateTime();
            keys[i] = instant.isValid() ? DateKey{true, instant.toMSecsSinceEpoch()} : DateKey{};
        }
    }
    findKeyDuplicates(images, keys, appDelegate, dateDuplicates, taggedDateCount,
                      &RunController::setDateDuplicateCount);
}

}  // namespace zul
