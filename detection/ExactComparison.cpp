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
//
// The pass is planned before it starts (which member starts which group, and
// where the estimate is fed), so that the files of the groups can be read
// ahead on a pool of threads (ComparisonAhead) in the order the walk compares
// them. The walk itself, its polls, progress, estimates, comparisons and
// counts, stays what it is; where a file was read ahead, a comparison takes
// that result instead of reading the file again, and a file that could not
// be read ahead is read through the bridge when its turn comes.

#include "detection/ExactComparison.h"

#include "detection/ComparisonAhead.h"
#include "platform/NullPlaceholder.h"

#include <algorithm>
#include <chrono>

namespace zul {
namespace {

// The members of `group` after `index`.
std::vector<std::uint64_t>::const_iterator laterMembers(const std::vector<std::uint64_t>& group,
                                                        std::uint64_t index) {
    return std::upper_bound(group.begin(), group.end(), index);
}

// The position of `index` in `group`.
std::size_t positionIn(const std::vector<std::uint64_t>& group, std::uint64_t index) {
    return static_cast<std::size_t>(std::lower_bound(group.begin(), group.end(), index) -
                                    group.begin());
}

}  // namespace

ExactComparison::ExactComparison(FileAccess access, RunController& appDelegate,
                                 unsigned aheadThreads)
    : m_access(std::move(access)), m_appDelegate(appDelegate), m_aheadThreads(aheadThreads) {}

ExactComparison::~ExactComparison() = default;

bool ExactComparison::sameFiles(const ImageArray& allPhotos,
                                const std::vector<std::uint64_t>& group, std::uint64_t a,
                                std::uint64_t b) {
    if (&group == m_aheadGroup && !m_aheadSets.empty()) {
        const std::int64_t setA = m_aheadSets[positionIn(group, a)];
        const std::int64_t setB = m_aheadSets[positionIn(group, b)];
        if (setA >= 0 && setB >= 0) {
            return setA == setB;
        }
    }
    return m_access.sameFiles(*allPhotos[a], *allPhotos[b]);
}

QString ExactComparison::fileDigest(const ImageArray& allPhotos,
                                    const std::vector<std::uint64_t>& group, std::uint64_t index,
                                    std::int64_t hashType) {
    if (&group == m_aheadGroup && hashType == m_aheadHashType && !m_aheadDigests.empty()) {
        const QString& digest = m_aheadDigests[positionIn(group, index)];
        if (!digest.isEmpty()) {
            return digest;
        }
    }
    return m_access.fileDigest(*allPhotos[index], hashType);
}

void ExactComparison::directCompare(std::uint64_t index, const ImageArray& allPhotos,
                                    const std::vector<std::uint64_t>& foundFnAt,
                                    IndexSet& taggedHashes) {
    Image& first = *allPhotos[index];
    for (auto it = laterMembers(foundFnAt, index); it != foundFnAt.end(); ++it) {
        Image& other = *allPhotos[*it];
        if (!sameFiles(allPhotos, foundFnAt, index, *it)) {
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
    auto digestOf = [&](std::uint64_t member) {
        Image& image = *allPhotos[member];
        QString digest = platform::textOrEmpty(image.fileHash());
        if (digest.isEmpty()) {
            digest = fileDigest(allPhotos, foundFnAt, member, hashType);
            image.setFileHash(digest);
        }
        return digest;
    };
    const QString h = digestOf(index);
    for (auto it = laterMembers(foundFnAt, index); it != foundFnAt.end(); ++it) {
        const QString g = digestOf(*it);
        if (!h.isEmpty() && !g.isEmpty() && h == g) {
            taggedHashes.add(index);
            taggedHashes.add(*it);
            m_appDelegate.setHashDuplicateCount(taggedHashes.count());
        }
    }
}

bool ExactComparison::comparedByBytes(std::int64_t hashOption, std::size_t groupSize) {
    return hashOption == 5 || (hashOption == 0 && groupSize == 2);
}

std::int64_t ExactComparison::digestOption(std::int64_t hashOption) {
    return hashOption == 0 ? 1 : hashOption;
}

void ExactComparison::compareGroup(const std::vector<std::uint64_t>& group,
                                   const ImageArray& allPhotos, std::int64_t hashOption,
                                   IndexSet& taggedHashes) {
    const bool byBytes = comparedByBytes(hashOption, group.size());
    for (std::uint64_t member : group) {
        if (byBytes) {
            directCompare(member, allPhotos, group, taggedHashes);
        } else {
            hashCompare(member, allPhotos, digestOption(hashOption), group, taggedHashes);
        }
    }
}

std::vector<ExactComparison::Visit> ExactComparison::plan(
    const ImageArray& images, const GroupIndex<std::int64_t>& sizeGroups,
    const IndexSet& sizeDuplicates) {
    std::vector<Visit> visits;
    IndexSet processed(images.size());
    sizeDuplicates.forEach([&](std::uint64_t x) {
        const QVariant fileSize = images[x]->fileSize();
        if (platform::isAbsentOrNull(fileSize)) {
            return;
        }
        Visit visit{x, processed.contains(x), std::nullopt, nullptr};
        if (!visit.processed) {
            if (processed.count() % 50 == 0) {
                visit.estimateAt = processed.count();
            }
            const std::int64_t size = fileSize.toLongLong();
            const std::vector<std::uint64_t>* group = size != 0 ? sizeGroups.find(size) : nullptr;
            if (group != nullptr && group->size() >= 2) {
                processed.addAll(*group);
                visit.group = group;
            }
        }
        visits.push_back(visit);
    });
    return visits;
}

std::unique_ptr<ComparisonAhead> ExactComparison::startAhead(const std::vector<Visit>& visits,
                                                             const ImageArray& images,
                                                             std::int64_t hashOption) {
    if (m_aheadThreads == 0 || !m_access.filePath) {
        return nullptr;
    }
    std::vector<ComparisonAhead::Group> groups;
    for (const Visit& visit : visits) {
        if (visit.group == nullptr) {
            continue;
        }
        ComparisonAhead::Group group;
        group.byBytes = comparedByBytes(hashOption, visit.group->size());
        group.hashType = digestOption(hashOption) - 1;
        for (std::uint64_t member : *visit.group) {
            group.files.push_back(m_access.filePath(*images[member]));
        }
        groups.push_back(std::move(group));
    }
    if (groups.empty()) {
        return nullptr;
    }
    return std::make_unique<ComparisonAhead>(
        std::move(groups), ComparisonAhead::Work{m_access.digestFile, m_access.identicalFiles},
        m_appDelegate, m_aheadThreads);
}

bool ExactComparison::exactPass(const ImageArray& images,
                                const GroupIndex<std::int64_t>& sizeGroups,
                                const IndexSet& sizeDuplicates, std::int64_t hashOption,
                                IndexSet& taggedHashes,
                                const std::function<void(std::uint64_t)>& estimate) {
    const std::vector<Visit> visits = plan(images, sizeGroups, sizeDuplicates);
    // Destroyed on every way out of the pass, which joins its threads.
    const std::unique_ptr<ComparisonAhead> ahead = startAhead(visits, images, hashOption);
    for (const Visit& visit : visits) {
        if (!RunController::goOn(m_appDelegate, std::chrono::milliseconds(500))) {
            return false;
        }
        const Image& image = *images[visit.x];
        m_appDelegate.cfgCurrentText(QString::number(visit.x + 1));
        m_appDelegate.cfgFileAText(platform::textOrEmpty(image.fileName()));
        m_appDelegate.cfgProgressBarCurrentValue(static_cast<double>(visit.x + 1));
        if (visit.processed) {
            continue;
        }
        if (visit.estimateAt) {
            estimate(*visit.estimateAt);
        }
        if (visit.group == nullptr) {
            continue;
        }
        if (ahead) {
            ComparisonAhead::Result result = ahead->take();
            m_aheadGroup = visit.group;
            m_aheadHashType = digestOption(hashOption) - 1;
            m_aheadDigests = std::move(result.digests);
            m_aheadSets = std::move(result.sets);
        }
        compareGroup(*visit.group, images, hashOption, taggedHashes);
        m_aheadGroup = nullptr;
    }
    return true;
}

}  // namespace zul
