// Pair detection on a pool of threads.
//
// The rows (hash i against every later hash j) are cut into blocks of about
// the same number of pairs compared, a few milliseconds of work each, which
// the pool works out ahead of the caller (OrderedPrefetch) while the caller
// takes them in row order; so the caller sees the same rows in the same order
// as a plain walk over all pairs would give it, and a caller that stops early
// waits for at most the blocks already started.
//
// A block keeps no pairs. Per row it keeps the count of its pairs, the set of
// their distances and its first partner; and once for the whole block, each
// later hash any of its rows met, with the distances of those pairs, listed
// under the first row that met it. The number of pairs thus only sets bits:
// a block holds at most its rows plus one entry per hash, and the pool holds
// a bounded number of blocks. Each thread sums a block up in a table of its
// own, one entry per hash, cleared again entry by entry after the block.
//
// Within a row, the distance with turns, the least of the bit differences of
// hash i and the four quarter turns of hash j, equals the least difference of
// hash j and the four turns of hash i (a turn moves bits, so turning both
// hashes back keeps their difference). The four turns of hash i are made once
// per row, and each later hash is compared with all four: eight hashes at a
// time where the processor counts bits in wide registers. A pair that passes
// is measured again with VozarEZ::hammingDistance, which gives its distance.
#include "detection/PairDetector.h"

#include "detection/VozarEZ.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zul {
namespace {

// Pairs in one block: a few milliseconds of work even one pair at a time.
constexpr std::uint64_t kBlockPairs = std::uint64_t{1} << 21;

using Hits = std::vector<std::uint32_t>;

template <typename PopCount>
inline void scanOneByOne(const std::uint64_t* turns, const std::uint64_t* values, std::size_t begin,
                         std::size_t count, std::int64_t maxDistance, Hits& hits,
                         PopCount popCount) {
    for (std::size_t k = begin; k < count; ++k) {
        const std::uint64_t v = values[k];
        const int least = std::min(std::min(popCount(v ^ turns[0]), popCount(v ^ turns[1])),
                                   std::min(popCount(v ^ turns[2]), popCount(v ^ turns[3])));
        if (least <= maxDistance) {
            hits.push_back(static_cast<std::uint32_t>(k));
        }
    }
}

void scanPortable(const std::uint64_t* turns, const std::uint64_t* values, std::size_t count,
                  std::int64_t maxDistance, Hits& hits) {
    scanOneByOne(turns, values, 0, count, maxDistance, hits,
                 [](std::uint64_t x) { return static_cast<int>(VozarEZ::distanceCalc(x, 0)); });
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void scanPopcnt(const std::uint64_t* turns,
                                                  const std::uint64_t* values, std::size_t count,
                                                  std::int64_t maxDistance, Hits& hits) {
    scanOneByOne(turns, values, 0, count, maxDistance, hits,
                 [](std::uint64_t x) { return __builtin_popcountll(x); });
}

__attribute__((target("avx512f,avx512vpopcntdq,popcnt"))) void scanWide(const std::uint64_t* turns,
                                                                        const std::uint64_t* values,
                                                                        std::size_t count,
                                                                        std::int64_t maxDistance,
                                                                        Hits& hits) {
    const __m512i t0 = _mm512_set1_epi64(static_cast<long long>(turns[0]));
    const __m512i t1 = _mm512_set1_epi64(static_cast<long long>(turns[1]));
    const __m512i t2 = _mm512_set1_epi64(static_cast<long long>(turns[2]));
    const __m512i t3 = _mm512_set1_epi64(static_cast<long long>(turns[3]));
    const __m512i limit = _mm512_set1_epi64(maxDistance);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m512i v = _mm512_loadu_si512(values + k);
        const __mmask8 near0 =
            _mm512_cmple_epu64_mask(_mm512_popcnt_epi64(_mm512_xor_si512(v, t0)), limit);
        const __mmask8 near1 =
            _mm512_cmple_epu64_mask(_mm512_popcnt_epi64(_mm512_xor_si512(v, t1)), limit);
        const __mmask8 near2 =
            _mm512_cmple_epu64_mask(_mm512_popcnt_epi64(_mm512_xor_si512(v, t2)), limit);
        const __mmask8 near3 =
            _mm512_cmple_epu64_mask(_mm512_popcnt_epi64(_mm512_xor_si512(v, t3)), limit);
        for (unsigned hit = near0 | near1 | near2 | near3; hit != 0; hit &= hit - 1) {
            hits.push_back(
                static_cast<std::uint32_t>(k + static_cast<unsigned>(__builtin_ctz(hit))));
        }
    }
    scanOneByOne(turns, values, k, count, maxDistance, hits,
                 [](std::uint64_t x) { return __builtin_popcountll(x); });
}
#endif

using Scan = void (*)(const std::uint64_t*, const std::uint64_t*, std::size_t, std::int64_t, Hits&);

Scan fastestScan() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const Scan scan = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq")) {
            return &scanWide;
        }
        return __builtin_cpu_supports("popcnt") ? &scanPopcnt : &scanPortable;
    }();
    return scan;
#else
    return &scanPortable;
#endif
}

}  // namespace

PairDetector::PairDetector(std::vector<std::uint64_t> hashes, std::int64_t maxDistance,
                           unsigned threads, MayStart mayStart, Kernel kernel)
    : m_hashes(std::move(hashes)), m_maxDistance(maxDistance), m_kernel(kernel) {
    const std::size_t n = m_hashes.size();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("PairDetector: too many hashes");
    }
    if (maxDistance < 0 || maxDistance > 31) {
        throw std::invalid_argument("PairDetector: the distance lies outside 0 to 31");
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (m_hashes[i] != 0) {
            m_hashedRows.push_back(static_cast<std::uint32_t>(i));
            m_hashedValues.push_back(m_hashes[i]);
        }
    }
    m_nextHashed.resize(n);
    for (std::size_t i = 0, next = 0; i < n; ++i) {
        while (next < m_hashedRows.size() && m_hashedRows[next] <= i) {
            ++next;
        }
        m_nextHashed[i] = next;
    }
    std::uint64_t inBlock = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || inBlock >= kBlockPairs) {
            m_blockStarts.push_back(i);
            inBlock = 0;
        }
        inBlock += 1 + (m_hashes[i] != 0 ? m_hashedRows.size() - m_nextHashed[i] : 0);
    }
    const std::size_t blocks = m_blockStarts.size();
    m_blockStarts.push_back(n);
    const unsigned poolThreads =
        threads == 0 ? platform::OrderedPrefetch<Block>::defaultThreads() : threads;
    m_prefetch = std::make_unique<platform::OrderedPrefetch<Block>>(
        blocks, [this](std::size_t b) { return work(b); }, poolThreads,
        2 * static_cast<std::size_t>(poolThreads), std::move(mayStart));
}

PairDetector::~PairDetector() {
    m_prefetch->stop();
}

PairDetector::Scratch& PairDetector::threadScratch() {
    std::lock_guard lock(m_scratchMutex);
    std::unique_ptr<Scratch>& scratch = m_scratch[std::this_thread::get_id()];
    if (scratch == nullptr) {
        scratch = std::make_unique<Scratch>();
        scratch->distances.assign(m_hashes.size(), 0);
    }
    return *scratch;
}

PairDetector::RowSummary PairDetector::findInRow(std::size_t row, Scratch& scratch) const {
    RowSummary summary;
    const std::uint64_t hash = m_hashes[row];
    if (hash == 0) {
        summary.metEnd = scratch.met.size();
        return summary;
    }
    std::uint64_t turns[4] = {hash, 0, 0, 0};
    for (int t = 1; t < 4; ++t) {
        turns[t] = VozarEZ::rotateLeft(turns[t - 1]);
    }
    const std::size_t first = m_nextHashed[row];
    scratch.hits.clear();
    const Scan scan = m_kernel == Kernel::Fastest ? fastestScan() : &scanPortable;
    scan(turns, m_hashedValues.data() + first, m_hashedValues.size() - first, m_maxDistance,
         scratch.hits);
    for (std::uint32_t k : scratch.hits) {
        const std::uint32_t other = m_hashedRows[first + k];
        const std::uint32_t bit =
            std::uint32_t{1} << VozarEZ::hammingDistance(hash, m_hashedValues[first + k], true);
        if (summary.pairs++ == 0) {
            summary.firstPartner = other;
        }
        summary.distances |= bit;
        if (scratch.distances[other] == 0) {
            scratch.met.push_back(other);
        }
        scratch.distances[other] |= bit;
    }
    summary.metEnd = scratch.met.size();
    return summary;
}

PairDetector::Block PairDetector::work(std::size_t block) {
    Scratch& scratch = threadScratch();
    Block result;
    result.firstRow = m_blockStarts[block];
    result.rows.reserve(m_blockStarts[block + 1] - result.firstRow);
    for (std::size_t row = result.firstRow; row < m_blockStarts[block + 1]; ++row) {
        result.rows.push_back(findInRow(row, scratch));
    }
    result.met.reserve(scratch.met.size());
    for (std::uint32_t index : scratch.met) {
        result.met.push_back({index, scratch.distances[index]});
        scratch.distances[index] = 0;
    }
    scratch.met.clear();
    const std::size_t held = m_held += result.held();
    std::size_t peak = m_peakHeld.load();
    while (held > peak && !m_peakHeld.compare_exchange_weak(peak, held)) {
    }
    return result;
}

void PairDetector::release(const Block& block) {
    m_held -= block.held();
}

PairDetector::Row PairDetector::row(std::size_t i) {
    while (i >= m_current.firstRow + m_current.rows.size() && m_nextBlock < m_prefetch->count()) {
        release(m_current);
        m_current = m_prefetch->take(m_nextBlock++);
    }
    if (i < m_current.firstRow || i >= m_current.firstRow + m_current.rows.size()) {
        return {};
    }
    const std::size_t offset = i - m_current.firstRow;
    const RowSummary& summary = m_current.rows[offset];
    const std::size_t begin = offset == 0 ? 0 : m_current.rows[offset - 1].metEnd;
    Row row;
    row.pairs = summary.pairs;
    row.distances = summary.distances;
    row.firstPartner = summary.firstPartner;
    row.newlyMet = std::span<const Partner>(m_current.met).subspan(begin, summary.metEnd - begin);
    return row;
}

}  // namespace zul
