#pragma once

#include "platform/OrderedPrefetch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zul {

// Every pair of visual hashes within a distance of each other (with the
// four quarter turns, as VozarEZ::hammingDistance measures it), worked out on
// a pool of threads in blocks of rows and handed out row by row, in order.
// Every pair is compared; a hash of 0 (no hash) is in no pair.
class PairDetector {
public:
    struct Pair {
        std::uint64_t first;   // index into the hashes
        std::uint64_t second;  // a later index
        std::int64_t distance;
        bool operator==(const Pair&) const = default;
    };
    enum class Kernel {
        Fastest,   // the widest the processor has
        Portable,  // one pair at a time
    };
    using MayStart = std::function<bool()>;

    // `threads` 0: one per core. While `mayStart` says no (a paused or
    // cancelled run), the pool starts no new block.
    PairDetector(std::vector<std::uint64_t> hashes, std::int64_t maxDistance, unsigned threads,
                 MayStart mayStart = {}, Kernel kernel = Kernel::Fastest);
    ~PairDetector();
    PairDetector(const PairDetector&) = delete;
    PairDetector& operator=(const PairDetector&) = delete;

    // The pairs (i, j) with j > i, in ascending j. Rows are asked for in
    // ascending order; the span lasts until the next call.
    std::span<const Pair> row(std::size_t i);

    // Every pair, ordered by first, then second.
    static std::vector<Pair> allPairs(std::vector<std::uint64_t> hashes, std::int64_t maxDistance,
                                      unsigned threads = 0, Kernel kernel = Kernel::Fastest);

private:
    struct Block {
        std::size_t firstRow = 0;
        std::vector<std::size_t> rowEnds;  // per row of the block, its end in pairs
        std::vector<Pair> pairs;
    };
    Block work(std::size_t block) const;
    void findInRow(std::size_t row, std::vector<Pair>& out) const;

    std::vector<std::uint64_t> m_hashes;
    std::int64_t m_maxDistance;
    Kernel m_kernel;
    // The rows that hold a hash, with their hashes, in order; and for each
    // row, the first of them after it.
    std::vector<std::uint64_t> m_hashedRows, m_hashedValues;
    std::vector<std::size_t> m_nextHashed;
    std::vector<std::size_t> m_blockStarts;  // first row of each block, then the row count
    Block m_current;
    std::size_t m_nextBlock = 0;
    std::unique_ptr<platform::OrderedPrefetch<Block>> m_prefetch;
};

}  // namespace zul
