#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace zul::test {

// How long a test waits for what takes a moment on an idle machine before it
// fails instead of hanging: ample when every core is busy.
inline constexpr std::chrono::seconds kWaitDeadline{60};

// Waits until `condition` holds, looking again every `pause` (zero: as soon
// as the thread has given way, for threads that must go on together), for at
// most `deadline`; the failure says what was waited for.
::testing::AssertionResult waitUntil(
    const std::function<bool()>& condition, const std::string& what,
    std::chrono::milliseconds deadline = kWaitDeadline,
    std::chrono::microseconds pause = std::chrono::milliseconds(1));

}  // namespace zul::test
