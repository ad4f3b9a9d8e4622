#pragma once

namespace zul {

// The run's progress bar as the workers see it. Every member may be called
// from any thread; the change reaches the bar on the main thread, in the
// order the calls were made, without making the caller wait.
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void setIndeterminate(bool indeterminate) = 0;
};

}  // namespace zul
