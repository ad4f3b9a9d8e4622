#pragma once

#include "detection/PairDetector.h"
#include "detection/SimilarPhotos.h"
#include "library/RunController.h"
#include "library/SBUtils-iPhoto.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zul {

class HashPrefetch;
class VozarEZ;

// The work both similarity runs share: Find Similar over the selection and
// the scan's similarity pass over its name and date duplicates. The run
// thread analyses its photos in order (a visual hash each, worked out ahead
// on a pool), detects the similar ones (rows of pairs, worked out ahead on the
// pool) and tags them. Each run keeps its own texts, progress, estimates and
// polls, and its own rules for which photos are hashed, in the calls it
// passes in. One engine serves one run; the photos are numbered 0 .. count-1
// in the order the run visits them.
class SimilarityEngine {
public:
    // Two photos are similar up to this distance.
    static constexpr std::int64_t kSimilarDistance = 8;

    // `threads` decode and hash the pictures, and compare the hashes (0: one
    // per core).
    SimilarityEngine(SBUtils& sbutils, RunController& controller, unsigned threads);
    ~SimilarityEngine();
    SimilarityEngine(const SimilarityEngine&) = delete;
    SimilarityEngine& operator=(const SimilarityEngine&) = delete;

    // "ZUL Similar 0" to "ZUL Similar 8".
    static QString keyword(std::int64_t distance);

    struct Visits {
        // Before photo k is hashed: the run's progress, estimate and poll.
        // False ends the analysis (the run is cancelled).
        std::function<bool(std::size_t k)> before;
        // The photo k stands for.
        std::function<photoapp::ItemRef(std::size_t k)> photo;
        // Whether photo k is hashed at all; asked after its stored hash.
        std::function<bool(std::size_t k)> hashable;
    };
    // A visual hash for every photo, in order (0: none). files[k]: the file
    // photo k is expected to have, which the pool hashes ahead (empty: none).
    // False when the run was cancelled.
    bool analyse(std::vector<QString> files, const Visits& visits);

    // What the pool does while the run is paused: wait too (a run that polls
    // while it detects), or go on (one that does not).
    enum class WhilePaused { PoolWaits, PoolGoesOn };
    // Compares every pair of the hashes, row by row (row i: photo i against
    // every later photo), taking the similar ones into the similar set and
    // sending the similar count to the controller as it changes. Before row i
    // (0 .. count-2), `beforeRow` (when given) is the run's progress and poll:
    // false ends the detection (the run is cancelled).
    bool detect(const std::function<bool(std::size_t row)>& beforeRow, WhilePaused whilePaused);

    // How many photos are similar to another.
    std::uint64_t similarCount() const { return m_similar.count(); }

    // Visits the similar photos in order, the k-th (from 0) after
    // `before(k)`, giving each its keyword for every distance at which it
    // matched, from the smallest.
    void tag(const std::function<photoapp::ItemRef(std::size_t k)>& photo,
             const std::function<void(std::uint64_t k)>& before);

private:
    std::uint64_t hashOf(std::size_t k, const Visits& visits, HashPrefetch& ahead);
    bool mayStart() const;

    SBUtils& m_sbutils;
    RunController& m_controller;
    unsigned m_threads;
    std::unique_ptr<VozarEZ> m_vozarEZ;
    std::vector<std::uint64_t> m_hashes;
    SimilarPhotos m_similar;
};

}  // namespace zul
