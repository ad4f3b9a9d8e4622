#pragma once

#include "detection/GroupIndex.h"
#include "detection/IndexSet.h"
#include "library/Image.h"
#include "library/RunController.h"

#include <QVariantList>

#include <atomic>
#include <cstdint>

namespace zul {

// Photos that share a file size, a file-name key or an instant. Only a
// selected photo starts a group; any photo may join one.
class PotentialDuplicates {
public:
    // The fileSize snapshot grouped by size; the null placeholder joins no
    // group.
    static GroupIndex<std::int64_t> sizeGroups(const QVariantList& fileSizes);

    // The size pass: fills `sizeDuplicates` and reports its count after each
    // group of two or more. False when the run was cancelled at a poll.
    static bool sizePass(const ImageArray& images, const GroupIndex<std::int64_t>& groups,
                         RunController& appDelegate, IndexSet& sizeDuplicates);

    // The two workers that run beside the size pass. Each fills its own set,
    // keeps its count in `count` and reports it; a cancel ends the worker.
    static void findFilenameDuplicates(const ImageArray& images, RunController& appDelegate,
                                       IndexSet& filenameDuplicates,
                                       std::atomic<std::uint64_t>& taggedFilenamesCount);
    static void findDateDuplicates(const ImageArray& images, RunController& appDelegate,
                                   IndexSet& dateDuplicates,
                                   std::atomic<std::uint64_t>& taggedDateCount);

    // The poll of the size pass and the workers: true when cancelled;
    // otherwise waits out a pause.
    static bool cancelledAfterPause(RunController& appDelegate);
};

}  // namespace zul
