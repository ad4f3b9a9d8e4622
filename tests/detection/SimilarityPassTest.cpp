#include "detection/SimilarityPass.h"

#include "detection/VozarEZ.h"
#include "platform/NullPlaceholder.h"

#include <gtest/gtest.h>

#include <random>

namespace zul {
namespace {

using Pairs = std::vector<SimilarityPass::SimilarPair>;

TEST(SimilarityPassTest, SimilarPairsMatchThePairwiseDistanceWithTurns) {
    std::mt19937_64 random(5);
    for (int round = 0; round < 50; ++round) {
        // Hashes near a few bases (and their quarter turns), some zero.
        std::vector<std::uint64_t> bases(3);
        for (std::uint64_t& base : bases) {
            base = random();
        }
        const std::size_t n = 60;
        std::vector<std::uint64_t> hashes(n);
        std::vector<std::uint64_t> candidates;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint64_t h = bases[random() % bases.size()];
            for (int turn = static_cast<int>(random() % 4); turn > 0; --turn) {
                h = VozarEZ::rotateLeft(h);
            }
            for (int flips = static_cast<int>(random() % 12); flips > 0; --flips) {
                h ^= std::uint64_t{1} << (random() % 64);
            }
            hashes[i] = random() % 10 == 0 ? 0 : h;
            if (random() % 4 != 0) {
                candidates.push_back(i);
            }
        }
        Pairs expected;
        for (std::size_t a = 0; a < candidates.size(); ++a) {
            for (std::size_t b = a + 1; b < candidates.size(); ++b) {
                const std::uint64_t x = hashes[candidates[a]], y = hashes[candidates[b]];
                if (x != 0 && y != 0) {
                    const std::int64_t d = VozarEZ::hammingDistance(x, y, true);
                    if (d <= 8) {
                        expected.push_back({candidates[a], candidates[b], d});
                    }
                }
            }
        }
        ASSERT_EQ(SimilarityPass::similarPairs(candidates, hashes), expected) << "round " << round;
    }
}

TEST(SimilarityPassTest, EightBitsApartIsSimilarNineIsNot) {
    const std::uint64_t base = 0x0123456789abcdefULL;
    const std::uint64_t eight = base ^ 0xffULL;
    const std::uint64_t nine = base ^ 0x1ffULL;
    ASSERT_EQ(VozarEZ::hammingDistance(base, eight, true), 8);
    ASSERT_EQ(VozarEZ::hammingDistance(base, nine, true), 9);
    EXPECT_EQ(SimilarityPass::similarPairs({0, 1}, {base, eight}), Pairs({{0, 1, 8}}));
    EXPECT_TRUE(SimilarityPass::similarPairs({0, 1}, {base, nine}).empty());
    EXPECT_TRUE(SimilarityPass::similarPairs({0, 1}, {0, 0}).empty());
    EXPECT_TRUE(SimilarityPass::similarPairs({}, {}).empty());
}

TEST(SimilarityPassTest, OnlyPhotosWithHeightAndNameAndNoMovieExtensionAreHashed) {
    struct Case {
        QVariant height, fileName;
        bool hashable;
    };
    const QVariant null = platform::nullPlaceholder();
    const std::vector<Case> cases = {
        {480, "a.jpg", true},    {0, "a.jpg", true},          {QVariant(), "a.jpg", false},
        {null, "a.jpg", false},  {480, null, false},          {480, "clip.MOV", false},
        {480, "clip.mov", true}, {480, "clip.MOV.jpg", true}, {480, "", true},
    };
    for (const Case& c : cases) {
        Image image;
        image.setHeight(c.height);
        image.setFileName(c.fileName);
        EXPECT_EQ(SimilarityPass::hashable(image), c.hashable)
            << c.height.toString().toStdString() << " " << c.fileName.toString().toStdString();
    }
}

}  // namespace
}  // namespace zul
