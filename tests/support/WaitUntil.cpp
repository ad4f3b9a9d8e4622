#include "tests/support/WaitUntil.h"

#include <thread>

namespace zul::test {

::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                     const std::string& what, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return ::testing::AssertionFailure()
                   << "waited " << deadline.count() << " ms in vain for " << what;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zul::test
