#pragma once

#include "detection/GroupIndex.h"
#include "detection/IndexSet.h"
#include "library/Image.h"
#include "library/RunController.h"
#include "library/helpers.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zul {

class ComparisonAhead;

// Exact duplicates among photos of equal file size: each group of two or more
// photos of one non-zero size is compared byte for byte or by file digest,
// as the hash option says. Matches go into the hash-duplicate set, and every
// compared photo's fileHash is left such that equal non-empty texts mean
// identical files.
class ExactComparison {
public:
    // How the comparison reaches the photos' files.
    struct FileAccess {
        // true only when both files are readable and equal byte for byte.
        std::function<bool(const Image&, const Image&)> sameFiles;
        // The file's digest of the given type, or "" when it cannot be read.
        std::function<QString(const Image&, std::int64_t hashType)> fileDigest;

        // For the exact pass to read files ahead on other threads (none set:
        // every file is read through the two calls above, one at a time).
        // The file of a photo, asked on the calling thread; none leaves the
        // photo to the calls above.
        std::function<std::optional<QString>(const Image&)> filePath;
        // The digest of a file, "" when it cannot be read now; the sets of
        // identical files among files of one size; the head of a file, and
        // the sets given the heads (as the helpers of those names). None may
        // ask the user anything.
        std::function<QString(const QString& path, std::int64_t hashType)> digestFile;
        std::function<std::vector<std::int64_t>(const std::vector<QString>& paths,
                                                const helpers::ReadHooks& hooks)>
            identicalFiles;
        std::function<helpers::FileHead(const QString& path)> fileHead = &helpers::fileHead;
        std::function<std::vector<std::int64_t>(const std::vector<QString>& paths,
                                                const std::vector<helpers::FileHead>& heads,
                                                const helpers::ReadHooks& hooks)>
            identicalFilesWithHeads = &helpers::identicalFilesWithHeads;
    };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `aheadThreads`: the threads that read files ahead of the exact pass
    // (0: the pass reads each file when it comes to it).
    ExactComparison(FileAccess access, RunController& appDelegate, unsigned aheadThreads = 0);
    ~ExactComparison();

    // The clock that spaces the file names shown while a group is compared
    // (the monotonic clock unless a test sets another).
    void setClock(Clock clock);

    // Every member of one size group in ascending order, each compared with
    // the later members, by the comparison the hash option chooses for a
    // group of that many. False when the run was cancelled meanwhile.
    bool compareGroup(const std::vector<std::uint64_t>& group, const ImageArray& allPhotos,
                      std::int64_t hashOption, IndexSet& taggedHashes);

    // The exact pass over the size-duplicate set, with its text, progress,
    // polls and estimate calls. `estimate` gets the photos passed: those of
    // the groups compared before, and inside a group the members reached;
    // it is called when a group starts and whenever the count has passed
    // another multiple of kEstimateEvery since the last call. False when the
    // run was cancelled.
    bool exactPass(const ImageArray& images, const GroupIndex<std::int64_t>& sizeGroups,
                   const IndexSet& sizeDuplicates, std::int64_t hashOption, IndexSet& taggedHashes,
                   const std::function<void(std::uint64_t processed)>& estimate);

    // What "Compared with" shows during the exact pass.
    static QString passText();

    static constexpr std::uint64_t kEstimateEvery = 50;

private:
    // One member of the size-duplicate set as the exact pass visits it.
    struct Visit {
        std::uint64_t x;
        bool processed;                           // its group was compared already
        std::uint64_t processedBefore;            // photos of the groups compared before
        const std::vector<std::uint64_t>* group;  // the group it starts, if any
    };
    static std::vector<Visit> plan(const ImageArray& images,
                                   const GroupIndex<std::int64_t>& sizeGroups,
                                   const IndexSet& sizeDuplicates);
    static bool comparedByBytes(std::int64_t hashOption, std::size_t groupSize);
    // The option a group compared by digest is digested with.
    static std::int64_t digestOption(std::int64_t hashOption);
    std::unique_ptr<ComparisonAhead> startAhead(const std::vector<Visit>& visits,
                                                const ImageArray& images, std::int64_t hashOption);
    bool goOn() const;
    // Shows the file name of the member being compared, a few times a
    // second at most, while a group takes long.
    void showComparing(const Image& image);
    // Estimates with `passed` photos once it reaches the next estimate due.
    void estimateAt(std::uint64_t passed);

    FileAccess m_access;
    RunController& m_appDelegate;
    unsigned m_aheadThreads;
    Clock m_clock;
    // What is read ahead, while the exact pass runs.
    std::unique_ptr<ComparisonAhead> m_ahead;
    // The hash duplicate count sent last.
    std::optional<std::uint64_t> m_countShown;
    // When a file name was shown last (or the group began), and whether one
    // is shown in place of the pass's text.
    std::chrono::steady_clock::time_point m_shownAt;
    bool m_nameShown = false;
    // The pass's estimate while it runs, the photos passed before the group
    // being compared and the count at which the next estimate is due.
    const std::function<void(std::uint64_t)>* m_estimate = nullptr;
    std::uint64_t m_groupStart = 0;
    std::uint64_t m_estimateDue = 0;
};

}  // namespace zul
