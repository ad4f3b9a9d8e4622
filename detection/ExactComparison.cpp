// The exact pass walks the size-duplicate set in ascending order; the first
// member of each size group hands the whole group (looked up once in the
// grouped size snapshot) to the comparisons, and the group is marked
// processed so that its other members only show progress. Inside a group
// every unordered pair is considered once: each member is compared with the
// members of higher index (SizeGroupWalk does that in time linear in the
// group).
//
// A byte comparison that matches gives both photos the decimal index of the
// lowest photo of their set of identical files; a digest comparison leaves
// every compared photo's digest in its fileHash and reuses it for the rest of
// the group. Index texts and hexadecimal digests never collide, and an empty
// fileHash never matches.
//
// The estimate is fed when a group starts and, inside a group, as its
// members are reached (a member counts once, when its file is first read or
// compared), each time the photos passed have reached another multiple of
// kEstimateEvery: a group of thousands of photos of one size, which may take
// minutes to digest, refreshes the time left as it goes, and a count that
// steps over a multiple (groups of three) still feeds it.
//
// The pass is planned before it starts (which member starts which group, and
// how many photos the groups before it hold), so that the files of the groups can be read
// ahead on a pool of threads (ComparisonAhead) in the order the walk compares
// them. The walk itself, its polls, progress, estimates, comparisons and
// counts, stays what it is; where a file was read ahead, a comparison takes
// that result instead of reading the file again, and a file that could not
// be read ahead is read through the bridge when its turn comes, so a request
// for read access comes where it would without the reading ahead.
//
// Inside a group the walk polls the run before each file it reads or waits
// for, so a cancel ends the pass within one file's work. While a group takes
// long, "Compared with" shows the member being compared, a few times a
// second at most, and the pass's own text again once the group is done.
#include "detection/ExactComparison.h"

#include "detection/ComparisonAhead.h"
#include "detection/SizeGroupWalk.h"
#include "platform/NullPlaceholder.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <chrono>

namespace zul {
namespace {

// The least time between two file names shown.
constexpr std::chrono::milliseconds kShowEvery{250};

// Runs `f` on the way out of a scope.
template <typename F>
class AtExit {
public:
    explicit AtExit(F f) : m_f(std::move(f)) {}
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;
    ~AtExit() { m_f(); }

private:
    F m_f;
};

}  // namespace

ExactComparison::ExactComparison(FileAccess access, RunController& appDelegate,
                                 unsigned aheadThreads)
    : m_access(std::move(access)),
      m_appDelegate(appDelegate),
      m_aheadThreads(aheadThreads),
      m_clock([] { return std::chrono::steady_clock::now(); }) {}

ExactComparison::~ExactComparison() = default;

void ExactComparison::setClock(Clock clock) {
    m_clock = std::move(clock);
}

QString ExactComparison::passText() {
    return QStringLiteral("Detecting Exact Duplicates");
}

bool ExactComparison::goOn() const {
    return RunController::goOn(m_appDelegate, std::chrono::milliseconds(500));
}

void ExactComparison::estimateAt(std::uint64_t passed) {
    if (m_estimate == nullptr || passed < m_estimateDue) {
        return;
    }
    (*m_estimate)(passed);
    m_estimateDue = (passed / kEstimateEvery + 1) * kEstimateEvery;
}

void ExactComparison::showComparing(const Image& image) {
    const std::chrono::steady_clock::time_point now = m_clock();
    if (now - m_shownAt < kShowEvery) {
        return;
    }
    m_shownAt = now;
    m_nameShown = true;
    m_appDelegate.cfgFileBText(platform::textOrEmpty(image.fileName()));
}

bool ExactComparison::comparedByBytes(std::int64_t hashOption, std::size_t groupSize) {
    return hashOption == 5 || (hashOption == 0 && groupSize == 2);
}

std::int64_t ExactComparison::digestOption(std::int64_t hashOption) {
    return hashOption == 0 ? 1 : hashOption;
}

bool ExactComparison::compareGroup(const std::vector<std::uint64_t>& group,
                                   const ImageArray& allPhotos, std::int64_t hashOption,
                                   IndexSet& taggedHashes) {
    const bool byBytes = comparedByBytes(hashOption, group.size());
    const std::int64_t hashType = digestOption(hashOption) - 1;
    const auto member = [&](std::size_t position) -> const Image& {
        return *allPhotos[group[position]];
    };
    std::vector<bool> reached(group.size());
    std::uint64_t reachedCount = 0;
    SizeGroupWalk::Files files{
        [this] { return goOn(); },
        [&](std::size_t position) {
            showComparing(member(position));
            if (!reached[position]) {
                reached[position] = true;
                estimateAt(m_groupStart + ++reachedCount);
            }
        },
        [&](std::size_t position) -> std::optional<QString> {
            QString digest = m_ahead ? m_ahead->digest(position) : QString();
            if (!digest.isEmpty()) {
                return digest;
            }
            // A file the reading ahead left unread for a cancel is not read here.
            if (m_ahead && m_appDelegate.cancelled()) {
                return std::nullopt;
            }
            return m_access.fileDigest(member(position), hashType);
        },
        [&](std::size_t a, std::size_t b) { return m_access.sameFiles(member(a), member(b)); },
    };
    m_shownAt = m_clock();
    m_nameShown = false;
    SizeGroupWalk walk(group, allPhotos, taggedHashes, m_appDelegate, m_countShown);
    bool done = false;
    if (!byBytes) {
        done = walk.compareByDigest(files);
    } else if (!m_ahead) {
        done = walk.compareByBytes({}, files);
    } else {
        const std::optional<std::vector<std::int64_t>> sets =
            m_ahead->sets({files.goOn, files.comparing});
        done = sets && walk.compareByBytes(*sets, files);
    }
    if (m_nameShown) {
        m_appDelegate.cfgFileBText(passText());
    }
    return done;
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
        Visit visit{x, processed.contains(x), processed.count(), nullptr};
        if (!visit.processed) {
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
        group.fileSize = images[visit.group->front()]->fileSize().toLongLong();
        for (std::uint64_t member : *visit.group) {
            const Image& image = *images[member];
            // A digest comparison reads no file for a photo that has a text.
            const bool read = group.byBytes || platform::textOrEmpty(image.fileHash()).isEmpty();
            group.files.push_back(read ? m_access.filePath(image) : std::nullopt);
        }
        groups.push_back(std::move(group));
    }
    if (groups.empty()) {
        return nullptr;
    }
    return std::make_unique<ComparisonAhead>(
        std::move(groups),
        ComparisonAhead::Work{m_access.digestFile, m_access.identicalFiles, m_access.fileHead,
                              m_access.identicalFilesWithHeads},
        m_appDelegate, m_aheadThreads);
}

bool ExactComparison::exactPass(const ImageArray& images,
                                const GroupIndex<std::int64_t>& sizeGroups,
                                const IndexSet& sizeDuplicates, std::int64_t hashOption,
                                IndexSet& taggedHashes,
                                const std::function<void(std::uint64_t)>& estimate) {
    m_appDelegate.setFileBText(passText());
    const std::vector<Visit> visits = plan(images, sizeGroups, sizeDuplicates);
    m_ahead = startAhead(visits, images, hashOption);
    // On every way out of the pass: the reading ahead is stopped and its
    // threads joined, and this thread's read buffer freed.
    m_estimate = &estimate;
    m_estimateDue = 0;
    const AtExit end([this] {
        m_ahead.reset();
        m_estimate = nullptr;
        platform::RegularFile::releaseThreadBuffer();
    });
    for (const Visit& visit : visits) {
        if (!goOn()) {
            return false;
        }
        const Image& image = *images[visit.x];
        m_appDelegate.cfgCurrentText(QString::number(visit.x + 1));
        m_appDelegate.cfgFileAText(platform::textOrEmpty(image.fileName()));
        m_appDelegate.cfgProgressBarCurrentValue(static_cast<double>(visit.x + 1));
        if (visit.processed) {
            continue;
        }
        estimateAt(visit.processedBefore);
        if (visit.group == nullptr) {
            continue;
        }
        m_groupStart = visit.processedBefore;
        if (m_ahead) {
            m_ahead->nextGroup();
        }
        if (!compareGroup(*visit.group, images, hashOption, taggedHashes)) {
            return false;
        }
    }
    return true;
}

}  // namespace zul
