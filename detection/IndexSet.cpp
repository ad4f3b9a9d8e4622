/*
 * Bit index % 64 of word index / 64 marks a member. add keeps m_count one bit at a time, while the
 * set-wide merges recount it word by word with popcount.
 */
#include "detection/IndexSet.h"

#include "platform/InternalInconsistency.h"

#include <bit>

namespace zul {

IndexSet::IndexSet(std::uint64_t size) : m_size(size), m_words((size + 63) / 64, 0) {}

bool IndexSet::contains(std::uint64_t index) const {
    // An index at or past size is reported absent rather than read out of range.
    return index < m_size && (m_words[index / 64] >> (index % 64) & 1U) != 0;
}

bool IndexSet::add(std::uint64_t index) {
    ZUL_PARAMETER_ASSERT(index < m_size);
    std::uint64_t& word = m_words[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((word & bit) != 0) {
        return false;
    }
    word |= bit;
    ++m_count;
    return true;
}

void IndexSet::addRange(std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t i = first; i < last; ++i) {
        add(i);
    }
}

void IndexSet::addAll(const IndexSet& other) {
    ZUL_PARAMETER_ASSERT(other.m_size <= m_size);
    // The count is redone from scratch because the union may overlap existing members; words past
    // the end of other are kept and only recounted.
    m_count = 0;
    for (std::size_t w = 0; w < m_words.size(); ++w) {
        if (w < other.m_words.size()) {
            m_words[w] |= other.m_words[w];
        }
        m_count += static_cast<std::uint64_t>(std::popcount(m_words[w]));
    }
}

void IndexSet::addAll(const std::vector<std::uint64_t>& indexes) {
    for (std::uint64_t index : indexes) {
        add(index);
    }
}

void IndexSet::removeAll(const IndexSet& other) {
    // Words past the end of other are only recounted, and any of other's words beyond this set's
    // are ignored.
    m_count = 0;
    for (std::size_t w = 0; w < m_words.size(); ++w) {
        if (w < other.m_words.size()) {
            m_words[w] &= ~other.m_words[w];
        }
        m_count += static_cast<std::uint64_t>(std::popcount(m_words[w]));
    }
}

std::vector<std::uint64_t> IndexSet::indexes() const {
    std::vector<std::uint64_t> result;
    // m_count is exact, so this reserves the final size.
    result.reserve(m_count);
    forEach([&result](std::uint64_t index) { result.push_back(index); });
    return result;
}

}  // namespace zul
