#include "detection/PairDetector.h"

#include "detection/VozarEZ.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>

namespace zul {
namespace {

using Pairs = std::vector<PairDetector::Pair>;

// Every pair within the distance, one by one.
Pairs plainWalk(const std::vector<std::uint64_t>& hashes, std::int64_t maxDistance) {
    Pairs pairs;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        for (std::size_t j = i + 1; j < hashes.size(); ++j) {
            if (hashes[i] != 0 && hashes[j] != 0) {
                const std::int64_t d = VozarEZ::hammingDistance(hashes[i], hashes[j], true);
                if (d <= maxDistance) {
                    pairs.push_back({i, j, d});
                }
            }
        }
    }
    return pairs;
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

TEST(PairDetectorTest, FindsWhatThePlainWalkFindsInTheSameOrder) {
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
            EXPECT_EQ(PairDetector::allPairs(hashes, maxDistance, c.threads, c.kernel),
                      plainWalk(hashes, maxDistance))
                << "distance " << maxDistance;
        }
    }
}

TEST(PairDetectorTest, EightBitsApartIsAPairNineIsNot) {
    const std::uint64_t base = 0x0123456789abcdefULL;
    for (auto kernel : {PairDetector::Kernel::Fastest, PairDetector::Kernel::Portable}) {
        for (const auto& [flipped, pairs] :
             {std::pair{0xffULL, Pairs({{0, 9, 8}})}, std::pair{0x1ffULL, Pairs()}}) {
            // Enough hashes that the wide kernel sees the pair in a full register.
            std::vector<std::uint64_t> hashes(17, 0);
            hashes[0] = base;
            hashes[9] = VozarEZ::rotateLeft(base ^ flipped);
            EXPECT_EQ(PairDetector::allPairs(hashes, 8, 2, kernel), pairs) << std::hex << flipped;
        }
    }
}

TEST(PairDetectorTest, RowsComeInOrderAndTheCallerMayStopEarly) {
    const auto hashes = clusteredHashes(4000, 99);
    const Pairs all = plainWalk(hashes, 8);
    std::size_t next = 0;
    {
        PairDetector detector(hashes, 8, 4);
        for (std::size_t i = 0; i < 1000; ++i) {
            for (const auto& pair : detector.row(i)) {
                ASSERT_LT(next, all.size());
                EXPECT_EQ(pair, all[next++]);
            }
        }
    }  // the pool stops and joins with rows still to come
    ASSERT_LT(next, all.size());
    EXPECT_GE(all[next].first, 1000u);
}

TEST(PairDetectorTest, WhileStartingIsRefusedTheCallerStillGetsEveryRow) {
    const auto hashes = clusteredHashes(800, 5);
    std::atomic<int> asked{0};
    PairDetector detector(hashes, 8, 4, [&] {
        ++asked;
        return false;
    });
    Pairs pairs;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        const auto row = detector.row(i);
        pairs.insert(pairs.end(), row.begin(), row.end());
    }
    EXPECT_EQ(pairs, plainWalk(hashes, 8));
}

}  // namespace
}  // namespace zul
