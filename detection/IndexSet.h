#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace zul {

// A set of photo indexes 0 .. size - 1 of one scan, kept as a bit map: adding,
// testing and counting are constant time, and a walk visits the members in
// ascending order.
class IndexSet {
public:
    IndexSet() = default;
    explicit IndexSet(std::uint64_t size);

    std::uint64_t size() const { return m_size; }
    std::uint64_t count() const { return m_count; }
    bool empty() const { return m_count == 0; }

    bool contains(std::uint64_t index) const;
    // Adds `index`; true when it was not in the set yet.
    bool add(std::uint64_t index);
    void addRange(std::uint64_t first, std::uint64_t last);  // first .. last - 1
    void addAll(const IndexSet& other);
    void addAll(const std::vector<std::uint64_t>& indexes);
    void removeAll(const IndexSet& other);

    // The members in ascending order.
    std::vector<std::uint64_t> indexes() const;

    template <typename Fn>
    void forEach(Fn&& fn) const {
        for (std::uint64_t word = 0; word < m_words.size(); ++word) {
            std::uint64_t bits = m_words[word];
            while (bits != 0) {
                const int bit = std::countr_zero(bits);
                fn(word * 64 + static_cast<std::uint64_t>(bit));
                bits &= bits - 1;
            }
        }
    }

    bool operator==(const IndexSet& other) const = default;

private:
    std::uint64_t m_size = 0;
    std::uint64_t m_count = 0;
    std::vector<std::uint64_t> m_words;
};

}  // namespace zul
