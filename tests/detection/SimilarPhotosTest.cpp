#include "detection/SimilarPhotos.h"

#include "detection/VozarEZ.h"
#include "tests/support/RandomStart.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zul {
namespace {

// Hashes near a few bases, at distances up to about 12 from them, some
// without a hash: pairs at every distance, many photos in several pairs.
std::vector<std::uint64_t> hashesNearBases(std::size_t n, std::mt19937_64& random) {
    const std::uint64_t bases[] = {random(), random(), random()};
    std::vector<std::uint64_t> hashes(n);
    for (std::uint64_t& h : hashes) {
        h = random() % 10 == 0 ? 0 : bases[random() % 3];
        for (int flips = static_cast<int>(random() % 12); h != 0 && flips > 0; --flips) {
            h ^= std::uint64_t{1} << (random() % 64);
        }
    }
    return hashes;
}

struct Found {
    std::vector<std::uint16_t> distances;
    std::vector<std::uint64_t> counts;  // as the count changed
    bool operator==(const Found&) const = default;
};

// Every pair, one by one, with the similar count after each pair that
// changed it.
Found plainWalk(const std::vector<std::uint64_t>& hashes) {
    Found found{std::vector<std::uint16_t>(hashes.size(), 0), {}};
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        for (std::size_t j = i + 1; j < hashes.size(); ++j) {
            if (hashes[i] == 0 || hashes[j] == 0) {
                continue;
            }
            const std::int64_t d = VozarEZ::hammingDistance(hashes[i], hashes[j], true);
            if (d > 8) {
                continue;
            }
            const std::uint64_t before = count;
            for (std::size_t x : {i, j}) {
                count += found.distances[x] == 0 ? 1 : 0;
                found.distances[x] |= static_cast<std::uint16_t>(1U << d);
            }
            if (count != before) {
                found.counts.push_back(count);
            }
        }
    }
    return found;
}

Found fromRows(const std::vector<std::uint64_t>& hashes, unsigned threads) {
    PairDetector detector(hashes, 8, threads);
    SimilarPhotos similar(hashes.size());
    Found found;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        similar.addRow(i, detector.row(i),
                       [&found](std::uint64_t count) { found.counts.push_back(count); });
    }
    for (std::size_t k = 0; k < hashes.size(); ++k) {
        found.distances.push_back(similar.distances(k));
    }
    EXPECT_EQ(similar.count(), found.counts.empty() ? 0 : found.counts.back());
    return found;
}

// Many small rounds, and large ones whose rows span several blocks of the
// detector, so partners come from blocks before the row's own.
TEST(SimilarPhotosTest, DistancesAndCountsAreThoseOfThePairByPairWalk) {
    const unsigned start = test::randomStart();
    std::mt19937_64 random(start);
    const struct {
        std::size_t n;
        int rounds;
        unsigned threads;
    } cases[] = {{2, 20, 1}, {60, 50, 2}, {3000, 2, 3}};
    for (const auto& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            const auto hashes = hashesNearBases(c.n, random);
            ASSERT_EQ(fromRows(hashes, c.threads), plainWalk(hashes))
                << c.n << " hashes, round " << round << ", random start " << start;
        }
    }
}

}  // namespace
}  // namespace zul
