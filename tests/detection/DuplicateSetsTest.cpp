#include "detection/DuplicateSets.h"

#include "platform/NullPlaceholder.h"

#include <gtest/gtest.h>

#include <random>

namespace zul {
namespace {

using Sets = std::vector<std::vector<std::uint64_t>>;

ImageArray withFileHashes(const QList<QVariant>& texts) {
    ImageArray images;
    for (const QVariant& text : texts) {
        auto image = std::make_shared<Image>();
        image->setFileHash(text);
        images.push_back(image);
    }
    return images;
}

IndexSet setOf(std::uint64_t size, const std::vector<std::uint64_t>& members) {
    IndexSet set(size);
    set.addAll(members);
    return set;
}

// Each set formed by a pass over every photo, as the rules state it.
Sets referenceSets(const IndexSet& taggedHashes, const ImageArray& images) {
    Sets sets;
    IndexSet visited(images.size());
    for (std::uint64_t i : taggedHashes.indexes()) {
        if (visited.contains(i)) {
            continue;
        }
        const QVariant mine = images[i]->fileHash();
        std::vector<std::uint64_t> set;
        if (platform::isAbsentOrNull(mine) || mine.toString().isEmpty()) {
            set.push_back(i);
        } else {
            for (std::uint64_t j = 0; j < images.size(); ++j) {
                const QVariant theirs = images[j]->fileHash();
                if (!platform::isAbsentOrNull(theirs) && theirs.toString() == mine.toString()) {
                    set.push_back(j);
                }
            }
        }
        visited.addAll(set);
        if (set.size() >= 2) {
            sets.push_back(set);
        }
    }
    return sets;
}

TEST(DuplicateSetsTest, SetsTakeEveryPhotoOfTheTextInTheOrderTheyAreMet) {
    // The walk meets set "d1" at photo 1 and set "7" at photo 3; photo 6 carries "7"
    // without being a hash duplicate and still belongs to its set; empty and absent texts
    // never form a set, and a set of one photo is left out.
    const ImageArray images =
        withFileHashes({"", "d1", "", "7", "d1", QVariant(), "7", "", "lone"});
    const IndexSet tagged = setOf(images.size(), {1, 3, 4, 7, 8});
    EXPECT_EQ(DuplicateSets::form(tagged, images), Sets({{1, 4}, {3, 6}}));
}

TEST(DuplicateSetsTest, GroupingMatchesTheReferenceWalkOnRandomRecords) {
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + static_cast<int>(random() % 100);
        QList<QVariant> texts;
        for (int i = 0; i < n; ++i) {
            const int pick = static_cast<int>(random() % 10);
            texts.append(pick == 0   ? QVariant()
                         : pick == 1 ? platform::nullPlaceholder()
                         : pick < 4  ? QVariant(QString())
                                     : QVariant(QString::number(random() % 15)));
        }
        const ImageArray images = withFileHashes(texts);
        IndexSet tagged(n);
        for (int i = 0; i < n; ++i) {
            if (random() % 2 == 0) {
                tagged.add(i);
            }
        }
        ASSERT_EQ(DuplicateSets::form(tagged, images), referenceSets(tagged, images))
            << "round " << round;
    }
}

}  // namespace
}  // namespace zul
