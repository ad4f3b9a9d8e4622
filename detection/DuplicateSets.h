#pragma once

#include "detection/IndexSet.h"
#include "library/Image.h"

#include <cstdint>
#include <vector>

namespace zul {

// The sets of identical photos that propagation and trashing work on. The set
// of a hash duplicate is every photo of the scan whose fileHash text equals
// its own (an empty text matches nothing). Sets come in the order in which
// the ascending walk of the hash-duplicate set first meets them; each set
// lists its members in ascending order, so its first member is the photo it
// keeps. Sets of fewer than two photos are left out.
class DuplicateSets {
public:
    static std::vector<std::vector<std::uint64_t>> form(const IndexSet& taggedHashes,
                                                        const ImageArray& images);
};

}  // namespace zul
