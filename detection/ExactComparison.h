#pragma once

#include "detection/GroupIndex.h"
#include "detection/IndexSet.h"
#include "library/Image.h"
#include "library/RunController.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zul {

// Exact duplicates among photos of equal file size: each group of two or more
// photos of one non-zero size is compared byte for byte or by file digest,
// as the hash option says. Matches go into the hash-duplicate set, and every
// compared photo's fileHash is left such that equal non-empty texts mean
// identical files.
class ExactComparison {
public:
    // How the comparison reaches the photos' files.
    struct FileAccess {
        // true only when both files are readable and equal byte for byte.
        std::function<bool(const Image&, const Image&)> sameFiles;
        // The file's digest of the given type, or "" when it cannot be read.
        std::function<QString(const Image&, std::int64_t hashType)> fileDigest;
    };
    ExactComparison(FileAccess access, RunController& appDelegate);

    // Compares photo `index` with the later members of its size group.
    void directCompare(std::uint64_t index, const ImageArray& allPhotos,
                       const std::vector<std::uint64_t>& foundFnAt, IndexSet& taggedHashes);
    void hashCompare(std::uint64_t index, const ImageArray& allPhotos, std::int64_t hashOption,
                     const std::vector<std::uint64_t>& foundFnAt, IndexSet& taggedHashes);
    // Every member of one size group in ascending order, by the comparison the
    // hash option chooses for a group of that many.
    void compareGroup(const std::vector<std::uint64_t>& group, const ImageArray& allPhotos,
                      std::int64_t hashOption, IndexSet& taggedHashes);

    // The exact pass over the size-duplicate set, with its progress, polls
    // and estimate calls (`estimate` gets the processed count). False when
    // the run was cancelled.
    bool exactPass(const ImageArray& images, const GroupIndex<std::int64_t>& sizeGroups,
                   const IndexSet& sizeDuplicates, std::int64_t hashOption, IndexSet& taggedHashes,
                   const std::function<void(std::uint64_t processed)>& estimate);

private:
    FileAccess m_access;
    RunController& m_appDelegate;
};

}  // namespace zul
