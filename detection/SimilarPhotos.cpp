// A photo takes the distances of its pairs into its mask: from its own row
// when it is the first of the pair, from the row that met it when it is the
// second (PairDetector hands each such partner out once a block, with the
// distances of all its pairs in that block). A photo's mask is complete once
// every row is taken; whether it is similar at all is known after the row of
// its first pair, which is what the count follows.
//
// Taken pair by pair, a row's pairs raise the count by the photos of each
// pair that were not similar before: the row's first pair by up to two (the
// row's own photo and its first partner), every later pair by at most one. So
// the counts a pair-by-pair walk passes within a row are every value from the
// count before the row to the count after it, except that the first value is
// skipped when the first pair brings two new photos at once.
#include "detection/SimilarPhotos.h"

namespace zul {

void SimilarPhotos::addRow(std::size_t i, const PairDetector::Row& row,
                           const CountChanged& countChanged) {
    if (row.pairs == 0) {
        return;
    }
    const std::uint64_t before = m_count;
    const bool bothNew = m_distances[i] == 0 && m_distances[row.firstPartner] == 0;
    add(i, row.distances);
    for (const PairDetector::Partner& partner : row.newlyMet) {
        add(partner.index, partner.distances);
    }
    for (std::uint64_t passed = before + (bothNew ? 2 : 1); passed <= m_count; ++passed) {
        countChanged(passed);
    }
}

void SimilarPhotos::add(std::size_t k, std::uint32_t distances) {
    if (m_distances[k] == 0) {
        ++m_count;
    }
    m_distances[k] |= static_cast<std::uint16_t>(distances);
}

}  // namespace zul
