#pragma once

#include "tests/support/WaitUntil.h"

#include <chrono>
#include <functional>
#include <string>

namespace zul::test {

// Runs `work` on a thread of its own while the calling (main) thread serves
// its events, as the application serves its run threads, and returns once
// `work` has ended; an exception it throws is thrown again here.
//
// When `work` has not ended by `deadline`, the test fails saying that `what`
// did not end, and `giveUp` (when given) is called again and again (to cancel
// the work or free what it waits for) while the thread is waited for once
// more as long. A thread that has not ended even then ends the test process,
// with that message: it cannot be left running on the caller's data.
void runServingEvents(const std::function<void()>& work, const std::string& what,
                      const std::function<void()>& giveUp = {},
                      std::chrono::milliseconds deadline = kWaitDeadline);

}  // namespace zul::test
