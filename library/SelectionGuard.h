#pragma once

namespace zul {

class SBUtils;

// Made at the start of a run: when the run ends, however it ends, the photo
// application's selection is put back as the run found it, if the run changed
// it to tag photos. A failure to do so is logged; it never ends the run.
class SelectionGuard {
public:
    explicit SelectionGuard(SBUtils& sbutils) : m_sbutils(sbutils) {}
    ~SelectionGuard();
    SelectionGuard(const SelectionGuard&) = delete;
    SelectionGuard& operator=(const SelectionGuard&) = delete;

private:
    SBUtils& m_sbutils;
};

}  // namespace zul
