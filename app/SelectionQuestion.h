#pragma once

#include "platform/AlertPresenter.h"

namespace zul {

// The question a scan of the selection asks first: compare the selected
// photos with the whole library ("Library", the default), or only among
// themselves ("Selection"). Each button starts the scan; the question may be
// put away without a button (Escape, its window closed), which starts nothing.
class SelectionQuestion {
public:
    // Answer code of the "Library" button.
    static constexpr int kLibraryAnswer = 1000;

    static platform::Alert alert();
};

}  // namespace zul
