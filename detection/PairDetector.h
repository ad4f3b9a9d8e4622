#pragma once

#include "platform/OrderedPrefetch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace zul {

// The pairs of visual hashes within a distance of each other (with the four
// quarter turns, as VozarEZ::hammingDistance measures it), worked out on a
// pool of threads in blocks of rows and handed out row by row, in order.
// Every pair is compared; a hash of 0 (no hash) is in no pair. A row is
// handed out summed up, never as a list of its pairs, so what the detector
// holds does not grow with the number of pairs found.
class PairDetector {
public:
    // A later hash met by the rows of a block: its index and the distances
    // of its pairs with those rows (bit d set: a pair at distance d).
    struct Partner {
        std::uint32_t index;
        std::uint32_t distances;
        bool operator==(const Partner&) const = default;
    };
    // Row i: its pairs (i, j) with j > i.
    struct Row {
        std::uint64_t pairs = 0;       // how many
        std::uint32_t distances = 0;   // bit d set: one of them at distance d
        std::size_t firstPartner = 0;  // j of the first of them (when there is one)
        // The later hashes this row met that no earlier row of its block met,
        // in ascending order, each with the distances of its pairs with every
        // row of the block. So, taking rows 0 .. i in order and adding each
        // row's distances to i and each partner's to its index, a caller knows
        // after row i exactly which hashes are in a pair with a row up to i,
        // and after the last row every hash's distances.
        std::span<const Partner> newlyMet;
    };
    enum class Kernel {
        Fastest,   // the widest the processor has
        Portable,  // one pair at a time
    };
    using MayStart = std::function<bool()>;

    // `maxDistance` 0 .. 31. `threads` 0: one per core. While `mayStart`
    // says no (a paused or cancelled run), the pool starts no new block.
    PairDetector(std::vector<std::uint64_t> hashes, std::int64_t maxDistance, unsigned threads,
                 MayStart mayStart = {}, Kernel kernel = Kernel::Fastest);
    ~PairDetector();
    PairDetector(const PairDetector&) = delete;
    PairDetector& operator=(const PairDetector&) = delete;

    // Row i. Rows are asked for in ascending order; the partners last until
    // the next call.
    Row row(std::size_t i);

    // The most rows and partners the blocks held at once, those worked out
    // ahead included: at most a few blocks' rows and a few times the number
    // of hashes, whatever the number of pairs.
    std::size_t peakHeld() const { return m_peakHeld.load(); }

private:
    struct RowSummary {
        std::uint64_t pairs = 0;
        std::uint32_t distances = 0;
        std::uint32_t firstPartner = 0;
        std::size_t metEnd = 0;  // end of the row's partners in the block
    };
    struct Block {
        std::size_t firstRow = 0;
        std::vector<RowSummary> rows;
        std::vector<Partner> met;  // grouped by the row that met them first
        std::size_t held() const { return rows.size() + met.size(); }
    };
    // What a thread works a block in, kept for its next blocks.
    struct Scratch {
        std::vector<std::uint32_t> distances;  // per hash, within the block
        std::vector<std::uint32_t> met;        // the hashes met, in order
        std::vector<std::uint32_t> hits;       // of one row
    };
    Block work(std::size_t block);
    RowSummary findInRow(std::size_t row, Scratch& scratch) const;
    Scratch& threadScratch();
    void release(const Block& block);

    std::vector<std::uint64_t> m_hashes;
    std::int64_t m_maxDistance;
    Kernel m_kernel;
    // The rows that hold a hash, with their hashes, in order; and for each
    // row, the first of them after it.
    std::vector<std::uint32_t> m_hashedRows;
    std::vector<std::uint64_t> m_hashedValues;
    std::vector<std::size_t> m_nextHashed;
    std::vector<std::size_t> m_blockStarts;  // first row of each block, then the row count
    std::mutex m_scratchMutex;
    std::map<std::thread::id, std::unique_ptr<Scratch>> m_scratch;
    std::atomic<std::size_t> m_held{0}, m_peakHeld{0};
    Block m_current;
    std::size_t m_nextBlock = 0;
    std::unique_ptr<platform::OrderedPrefetch<Block>> m_prefetch;
};

}  // namespace zul
