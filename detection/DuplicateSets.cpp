// The photos are grouped by fileHash once; the walk over the hash-duplicate
// set then takes each group the first time it meets one of its members, which
// is exactly when a walk that formed every set by a pass over all photos
// would find that member not yet visited.

#include "detection/DuplicateSets.h"

#include "detection/GroupIndex.h"
#include "platform/NullPlaceholder.h"

#include <QSet>
#include <QString>

namespace zul {
namespace {

QString fileHashOf(const Image& image) {
    return platform::textOrEmpty(image.fileHash());
}

}  // namespace

std::vector<std::vector<std::uint64_t>> DuplicateSets::form(const IndexSet& taggedHashes,
                                                            const ImageArray& images) {
    GroupIndex<QString> byFileHash;
    for (std::uint64_t i = 0; i < images.size(); ++i) {
        const QString fileHash = fileHashOf(*images[i]);
        if (!fileHash.isEmpty()) {
            byFileHash.add(fileHash, i);
        }
    }
    std::vector<std::vector<std::uint64_t>> sets;
    QSet<QString> formed;
    taggedHashes.forEach([&](std::uint64_t i) {
        const QString fileHash = fileHashOf(*images[i]);
        if (fileHash.isEmpty() || formed.contains(fileHash)) {
            return;
        }
        formed.insert(fileHash);
        const std::vector<std::uint64_t>* members = byFileHash.find(fileHash);
        if (members->size() >= 2) {
            sets.push_back(*members);
        }
    });
    return sets;
}

}  // namespace zul
