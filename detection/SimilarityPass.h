#pragma once

#include "detection/IndexSet.h"
#include "library/Image.h"
#include "library/RunController.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zul {

class EtaEstimator;
class HashPrefetch;
class SBUtils;
class VozarEZ;

// The scan's similarity pass: the file-name and date duplicates are hashed
// visually, compared pair by pair, and the similar ones tagged "ZUL Similar
// 0" to "ZUL Similar 8" with their distance.
class SimilarityPass {
public:
    // Two photos are similar up to this distance.
    static constexpr std::int64_t kSimilarDistance = 8;

    // `threads` decode and hash the pictures, and compare the hashes (0: one
    // per core).
    SimilarityPass(SBUtils& sbutils, RunController& appDelegate, EtaEstimator& estimator,
                   unsigned threads = 0);

    // False when the run was cancelled during the analysis.
    bool run(const ImageArray& images, const IndexSet& dateDuplicates,
             const IndexSet& filenameDuplicates);

    // Whether a photo's file is hashed at all: it needs a height and a file
    // name whose extension is not "MOV".
    static bool hashable(const Image& image);

    struct SimilarPair {
        std::uint64_t first;
        std::uint64_t second;
        std::int64_t distance;
        bool operator==(const SimilarPair&) const = default;
    };
    // Every similar pair of `candidates` (ascending) whose hashes are both
    // non-zero, in the order first, then second ascending.
    static std::vector<SimilarPair> similarPairs(const std::vector<std::uint64_t>& candidates,
                                                 const std::vector<std::uint64_t>& hashes,
                                                 unsigned threads = 0);

private:
    bool analyse(const ImageArray& images, const std::vector<std::uint64_t>& candidates,
                 std::vector<std::uint64_t>& hashes);
    std::uint64_t hashOf(std::size_t visit, const Image& image, HashPrefetch& ahead,
                         VozarEZ& vozarEZ);
    void tagSimilar(const ImageArray& images, const IndexSet& similar,
                    const std::vector<std::uint16_t>& distances);

    SBUtils& m_sbutils;
    RunController& m_appDelegate;
    EtaEstimator& m_estimator;
    unsigned m_threads;
};

}  // namespace zul
