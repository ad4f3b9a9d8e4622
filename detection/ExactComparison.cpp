// The exact pass walks the size-duplicate set in ascending order; the first
// member of each size group hands the whole group (looked up once in the
// grouped size snapshot) to the comparisons, and the group is marked
// processed so that its other members only show progress. Inside a group
// every unordered pair is considered once: each member is compared with the
// members of higher index.
//
// A byte comparison that matches gives both photos the decimal index of the
// lowest photo of their set of identical files; a digest comparison leaves
// every compared photo's digest in its fileHash and reuses it for the rest of
// the group. Index texts and hexadecimal digests never collide, and an empty
// fileHash never matches.

#include "detection/ExactComparison.h"

#include "platform/NullPlaceholder.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zul {
namespace {

// The members of `group` after `index`.
std::vector<std::uint64_t>::const_iterator laterMembers(const std::vector<std::uint64_t>& group,
                                                        std::uint64_t index) {
    return std::upper_bound(group.begin(), group.end(), index);
}

}  // namespace

ExactComparison::ExactComparison(FileAccess access, RunController& appDelegate)
    : m_access(std::move(access)), m_appDelegate(appDelegate) {}

void ExactComparison::directCompare(std::uint64_t index, const ImageArray& allPhotos,
                                    const std::vector<std::uint64_t>& foundFnAt,
                                    IndexSet& taggedHashes) {
    Image& first = *allPhotos[index];
    for (auto it = laterMembers(foundFnAt, index); it != foundFnAt.end(); ++it) {
        Image& other = *allPhotos[*it];
        if (!m_access.sameFiles(first, other)) {
            continue;
        }
        taggedHashes.add(index);
        taggedHashes.add(*it);
        if (platform::textOrEmpty(first.fileHash()).isEmpty()) {
            first.setFileHash(QString::number(index));
        }
        other.setFileHash(first.fileHash());
        m_appDelegate.setHashDuplicateCount(taggedHashes.count());
    }
}

void ExactComparison::hashCompare(std::uint64_t index, const ImageArray& allPhotos,
                                  std::int64_t hashOption,
                                  const std::vector<std::uint64_t>& foundFnAt,
                                  IndexSet& taggedHashes) {
    const std::int64_t hashType = hashOption - 1;
    auto digestOf = [&](Image& image) {
        QString digest = platform::textOrEmpty(image.fileHash());
        if (digest.isEmpty()) {
            digest = m_access.fileDigest(image, hashType);
            image.setFileHash(digest);
        }
        return digest;
    };
    const QString h = digestOf(*allPhotos[index]);
    for (auto it = laterMembers(foundFnAt, index); it != foundFnAt.end(); ++it) {
        const QString g = digestOf(*allPhotos[*it]);
        if (!h.isEmpty() && !g.isEmpty() && h == g) {
            taggedHashes.add(index);
            taggedHashes.add(*it);
            m_appDelegate.setHashDuplicateCount(taggedHashes.count());
        }
    }
}

void ExactComparison::compareGroup(const std::vector<std::uint64_t>& group,
                                   const ImageArray& allPhotos, std::int64_t hashOption,
                                   IndexSet& taggedHashes) {
    const bool pair = group.size() == 2;
    for (std::uint64_t member : group) {
        if (hashOption == 5 || (hashOption == 0 && pair)) {
            directCompare(member, allPhotos, group, taggedHashes);
        } else {
            hashCompare(member, allPhotos, hashOption == 0 ? 1 : hashOption, group, taggedHashes);
        }
    }
}

bool ExactComparison::exactPass(const ImageArray& images,
                                const GroupIndex<std::int64_t>& sizeGroups,
                                const IndexSet& sizeDuplicates, std::int64_t hashOption,
                                IndexSet& taggedHashes,
                                const std::function<void(std::uint64_t)>& estimate) {
    IndexSet processed(images.size());
    const std::vector<std::uint64_t> members = sizeDuplicates.indexes();
    for (std::uint64_t x : members) {
        const Image& image = *images[x];
        const QVariant fileSize = image.fileSize();
        if (platform::isAbsentOrNull(fileSize)) {
            continue;
        }
        if (m_appDelegate.cancelled()) {
            return false;
        }
        while (m_appDelegate.paused()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        m_appDelegate.cfgCurrentText(QString::number(x + 1));
        m_appDelegate.cfgFileAText(platform::textOrEmpty(image.fileName()));
        m_appDelegate.cfgProgressBarCurrentValue(static_cast<double>(x + 1));
        if (processed.contains(x)) {
            continue;
        }
        if (processed.count() % 50 == 0) {
            estimate(processed.count());
        }
        const std::int64_t size = fileSize.toLongLong();
        if (size == 0) {
            continue;
        }
        const std::vector<std::uint64_t>* group = sizeGroups.find(size);
        if (group == nullptr || group->size() < 2) {
            continue;
        }
        processed.addAll(*group);
        compareGroup(*group, images, hashOption, taggedHashes);
    }
    return true;
}

}  // namespace zul
