#pragma once

#include "detection/PairDetector.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zul {

// The photos of a run found similar to another, each with the distances at
// which it was: a mask of bits 0 to 8 a photo (non-zero: similar), filled
// from PairDetector's rows, taken in order.
class SimilarPhotos {
public:
    using CountChanged = std::function<void(std::uint64_t count)>;

    SimilarPhotos() = default;
    explicit SimilarPhotos(std::size_t photos) : m_distances(photos, 0) {}

    std::size_t size() const { return m_distances.size(); }
    // How many photos are similar to another.
    std::uint64_t count() const { return m_count; }
    // Bit d set: photo k is similar to another at distance d.
    std::uint16_t distances(std::size_t k) const { return m_distances[k]; }

    // Takes in row i, after rows 0 .. i-1. `countChanged` is told every count
    // the set passes on the way, as a walk that took the row's pairs one by
    // one would have seen it change.
    void addRow(std::size_t i, const PairDetector::Row& row, const CountChanged& countChanged);

private:
    void add(std::size_t k, std::uint32_t distances);

    std::vector<std::uint16_t> m_distances;
    std::uint64_t m_count = 0;
};

}  // namespace zul
