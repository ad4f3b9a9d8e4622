#include "detection/PairDetector.h"

#include "detection/VozarEZ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>

namespace zul {
namespace {

// What a plain walk over every pair finds: per row, its pairs summed up, and
// per hash, the distances of all its pairs and the first row of a pair with it.
struct Walk {
    struct Row {
        std::uint64_t pairs = 0;
        std::uint32_t distances = 0;
        std::size_t firstPartner = 0;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    std::vector<std::uint32_t> distances;
    std::vector<std::size_t> firstRow;  // n: in no pair
};

Walk plainWalk(const std::vector<std::uint64_t>& hashes, std::int64_t maxDistance) {
    const std::size_t n = hashes.size();
    Walk walk{std::vector<Walk::Row>(n), std::vector<std::uint32_t>(n, 0),
              std::vector<std::size_t>(n, n)};
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (hashes[i] == 0 || hashes[j] == 0) {
                continue;
            }
            const std::int64_t d = VozarEZ::hammingDistance(hashes[i], hashes[j], true);
            if (d > maxDistance) {
                continue;
            }
            Walk::Row& row = walk.rows[i];
            if (row.pairs++ == 0) {
                row.firstPartner = j;
            }
            row.distances |= 1U << d;
            for (std::size_t x : {i, j}) {
                walk.distances[x] |= 1U << d;
                walk.firstRow[x] = std::min(walk.firstRow[x], i);
            }
        }
    }
    return walk;
}

// Takes every row in order as a caller does: each row's distances to its own
// hash, each newly met partner's to that partner. Checks each row against
// the walk, and after each row which hashes are in a pair so far; returns the
// distances of every hash.
std::vector<std::uint32_t> takeRows(PairDetector& detector, const Walk& walk) {
    const std::size_t n = walk.rows.size();
    std::vector<std::uint32_t> distances(n, 0);
    std::size_t inPairs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const PairDetector::Row row = detector.row(i);
        const Walk::Row got{row.pairs, row.distances, row.pairs != 0 ? row.firstPartner : 0};
        EXPECT_EQ(got, walk.rows[i]) << "row " << i;
        const auto add = [&](std::size_t x, std::uint32_t d) {
            inPairs += distances[x] == 0 && d != 0 ? 1 : 0;
            distances[x] |= d;
        };
        add(i, row.distances);
        std::size_t previous = i;
        for (const PairDetector::Partner& partner : row.newlyMet) {
            EXPECT_GT(partner.index, previous) << "row " << i;
            previous = partner.index;
            add(partner.index, partner.distances);
        }
        const auto expected = std::count_if(walk.firstRow.begin(), walk.firstRow.end(),
                                            [i](std::size_t first) { return first <= i; });
        EXPECT_EQ(inPairs, static_cast<std::size_t>(expected)) << "after row " << i;
    }
    return distances;
}

// Hashes around a few bases and their quarter turns, some bits flipped, some
// without a hash; and plain random ones.
std::vector<std::uint64_t> clusteredHashes(std::size_t n, std::uint64_t variant) {
    std::mt19937_64 random(variant);
    std::vector<std::uint64_t> bases(5);
    for (std::uint64_t& base : bases) {
        base = random();
    }
    std::vector<std::uint64_t> hashes(n);
    for (std::uint64_t& h : hashes) {
        if (random() % 3 == 0) {
            h = random();
            continue;
        }
        h = bases[random() % bases.size()];
        for (int turn = static_cast<int>(random() % 4); turn > 0; --turn) {
            h = VozarEZ::rotateLeft(h);
        }
        for (int flips = static_cast<int>(random() % 12); flips > 0; --flips) {
            h ^= std::uint64_t{1} << (random() % 64);
        }
        if (random() % 10 == 0) {
            h = 0;
        }
    }
    return hashes;
}

TEST(PairDetectorTest, RowsSumUpWhatThePlainWalkFinds) {
    const struct {
        std::size_t n;
        unsigned threads;
        PairDetector::Kernel kernel;
    } cases[] = {
        {0, 1, PairDetector::Kernel::Fastest},    {1, 4, PairDetector::Kernel::Fastest},
        {2, 4, PairDetector::Kernel::Portable},   {37, 3, PairDetector::Kernel::Fastest},
        {500, 1, PairDetector::Kernel::Portable}, {500, 8, PairDetector::Kernel::Fastest},
        {3000, 4, PairDetector::Kernel::Fastest}, {3000, 2, PairDetector::Kernel::Portable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " hashes, " + std::to_string(c.threads) + " threads");
        const auto hashes = clusteredHashes(c.n, c.n + c.threads);
        for (std::int64_t maxDistance : {0, 8, 20}) {
            SCOPED_TRACE("distance " + std::to_string(maxDistance));
            const Walk walk = plainWalk(hashes, maxDistance);
            PairDetector detector(hashes, maxDistance, c.threads, {}, c.kernel);
            EXPECT_EQ(takeRows(detector, walk), walk.distances);
        }
    }
}

TEST(PairDetectorTest, EightBitsApartIsAPairNineIsNot) {
    const std::uint64_t base = 0x0123456789abcdefULL;
    for (auto kernel : {PairDetector::Kernel::Fastest, PairDetector::Kernel::Portable}) {
        for (const auto& [flipped, pairs] : {std::pair{0xffULL, 1u}, std::pair{0x1ffULL, 0u}}) {
            // Enough hashes that the wide kernel sees the pair in a full register.
            std::vector<std::uint64_t> hashes(17, 0);
            hashes[0] = base;
            hashes[9] = VozarEZ::rotateLeft(base ^ flipped);
            PairDetector detector(hashes, 8, 2, {}, kernel);
            const PairDetector::Row row = detector.row(0);
            EXPECT_EQ(row.pairs, pairs) << std::hex << flipped;
            if (pairs != 0) {
                EXPECT_EQ(row.distances, 1u << 8);
                EXPECT_EQ(row.firstPartner, 9u);
                ASSERT_EQ(row.newlyMet.size(), 1u);
                EXPECT_EQ(row.newlyMet[0], (PairDetector::Partner{9, 1u << 8}));
            }
        }
    }
}

TEST(PairDetectorTest, RowsComeInOrderAndTheCallerMayStopEarly) {
    const auto hashes = clusteredHashes(4000, 99);
    const Walk walk = plainWalk(hashes, 8);
    {
        PairDetector detector(hashes, 8, 4);
        for (std::size_t i = 0; i < 1000; ++i) {
            const PairDetector::Row row = detector.row(i);
            EXPECT_EQ(row.pairs, walk.rows[i].pairs) << "row " << i;
        }
    }  // the pool stops and joins with rows still to come
}

TEST(PairDetectorTest, WhileStartingIsRefusedTheCallerStillGetsEveryRow) {
    const auto hashes = clusteredHashes(800, 5);
    std::atomic<int> asked{0};
    PairDetector detector(hashes, 8, 4, [&] {
        ++asked;
        return false;
    });
    const Walk walk = plainWalk(hashes, 8);
    EXPECT_EQ(takeRows(detector, walk), walk.distances);
}

// Every hash near every other: n(n-1)/2 pairs, of which the detector keeps
// none, only bits per row and per hash, in a bounded number of blocks.
TEST(PairDetectorTest, WhatItHoldsDoesNotGrowWithThePairs) {
    std::mt19937_64 random(7);
    const std::uint64_t base = random();
    for (const std::size_t n : {1000u, 5000u}) {
        std::vector<std::uint64_t> hashes(n);
        for (std::uint64_t& hash : hashes) {
            hash = base ^ (std::uint64_t{1} << (random() % 64)) ^
                   (std::uint64_t{1} << (random() % 64));
        }
        const unsigned threads = 4;
        PairDetector detector(hashes, 8, threads);
        std::uint64_t pairs = 0;
        for (std::size_t i = 0; i < n; ++i) {
            pairs += detector.row(i).pairs;
        }
        EXPECT_EQ(pairs, n * (n - 1) / 2);
        // The blocks the pool may work ahead, the one taken, and one being
        // worked out: at most their rows (n together) and n partners each.
        const std::size_t blocks = 2 * threads + 2;
        EXPECT_LE(detector.peakHeld(), n + blocks * n) << n << " hashes";
        EXPECT_GT(detector.peakHeld(), 0u);
    }
}

}  // namespace
}  // namespace zul
