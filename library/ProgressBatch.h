#pragma once

#include <chrono>
#include <functional>
#include <vector>

namespace zul {

class RunController;

// The progress values the bridge sends the run controller during a load,
// carried to the main thread. A value the sender waits for goes at once,
// after those queued before it; the others are queued in order and sent in
// batches, at most one call to the main thread every few milliseconds, so a
// fast load does not wake the main thread once per photo. flush() sends what
// is left (before the load ends, pauses or waits for the main thread).
class ProgressBatch {
public:
    // Nothing is sent to a null controller.
    void send(RunController* controller, std::function<void(RunController&)> call, bool wait);
    // Sends the values not yet sent, in one call to the main thread.
    void flush();

private:
    std::vector<std::function<void()>> m_pending;
    std::chrono::steady_clock::time_point m_sent;
};

}  // namespace zul
