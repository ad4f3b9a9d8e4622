#pragma once

#include <QHashFunctions>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zul {

// The photo indexes of a scan grouped once by a key (a file size, a file-name
// key, an instant, a fileHash text): the group of a key lists its indexes in
// ascending order when they were added in that order. Entries that have no
// key (the null placeholder) are simply never added.
template <typename Key>
class GroupIndex {
public:
    void add(const Key& key, std::uint64_t index) { m_groups[key].push_back(index); }

    // The indexes whose key equals `key`, or null when there are none.
    const std::vector<std::uint64_t>* find(const Key& key) const {
        auto it = m_groups.find(key);
        return it == m_groups.end() ? nullptr : &it->second;
    }

    std::size_t keyCount() const { return m_groups.size(); }

private:
    struct Hasher {
        std::size_t operator()(const Key& key) const { return qHash(key); }
    };
    std::unordered_map<Key, std::vector<std::uint64_t>, Hasher> m_groups;
};

}  // namespace zul
