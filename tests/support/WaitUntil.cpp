#include "tests/support/WaitUntil.h"

#include <thread>

namespace zul::test {

::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                     const std::string& what, std::chrono::milliseconds deadline,
                                     std::chrono::microseconds pause) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return ::testing::AssertionFailure()
                   << "waited " << deadline.count() << " ms in vain for " << what;
        }
        if (pause.count() > 0) {
            std::this_thread::sleep_for(pause);
        } else {
            std::this_thread::yield();
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zul::test
