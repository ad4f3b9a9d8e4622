#pragma once

#include "detection/IndexSet.h"
#include "detection/SimilarityEngine.h"
#include "library/Image.h"
#include "library/RunController.h"

#include <cstdint>
#include <vector>

namespace zul {

class EtaEstimator;
class SBUtils;

// The scan's similarity pass: the file-name and date duplicates are hashed
// visually, compared pair by pair, and the similar ones tagged "ZUL Similar
// 0" to "ZUL Similar 8" with their distance.
class SimilarityPass {
public:
    // Two photos are similar up to this distance.
    static constexpr std::int64_t kSimilarDistance = SimilarityEngine::kSimilarDistance;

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

private:
    bool analyse(SimilarityEngine& engine, const ImageArray& images,
                 const std::vector<std::uint64_t>& candidates);
    void tagSimilar(SimilarityEngine& engine, const ImageArray& images,
                    const std::vector<std::uint64_t>& candidates);

    SBUtils& m_sbutils;
    RunController& m_appDelegate;
    EtaEstimator& m_estimator;
    unsigned m_threads;
};

}  // namespace zul
