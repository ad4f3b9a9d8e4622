#pragma once

#include "detection/IndexSet.h"
#include "library/Image.h"
#include "library/RunController.h"

namespace zul {

class SBUtils;

// Keeps the first photo of every set of identical photos ("Hash Original")
// and moves the others to the photo application's trash ("Hash Duplicate"),
// when the user has switched automatic trashing on; and the scan's closing
// alert.
class AutoTrash {
public:
    explicit AutoTrash(SBUtils& sbutils);

    void autoTrash(const IndexSet& taggedHashes, RunController& appDelegate,
                   const ImageArray& images);
    static void showResults(RunController& appDelegate);

private:
    SBUtils& m_sbutils;
};

}  // namespace zul
