#pragma once

#include "detection/IndexSet.h"
#include "library/Image.h"
#include "library/RunController.h"

#include <cstdint>

namespace zul {

class EtaEstimator;
class SBUtils;

// Writes the scan's findings into the library as keywords: every photo to tag
// gets, in a fixed order, the keywords of the sets it is in and of the
// options that are on.
class DuplicateTagging {
public:
    struct Options {
        bool tagAll = false;
        bool tagUnique = false;
        bool tagHashSets = false;
        std::int64_t hashOption = 0;
    };

    DuplicateTagging(SBUtils& sbutils, RunController& appDelegate, EtaEstimator& estimator);

    // `sizeDuplicateCount` feeds the stage's opening estimate.
    void tag(const ImageArray& images, const IndexSet& dateDuplicates,
             const IndexSet& filenameDuplicates, const IndexSet& hashDuplicates,
             std::uint64_t sizeDuplicateCount, const Options& options);

private:
    void tagPhoto(const Image& image, bool unique, bool date, bool filename, bool hash,
                  const Options& options);

    SBUtils& m_sbutils;
    RunController& m_appDelegate;
    EtaEstimator& m_estimator;
};

}  // namespace zul
