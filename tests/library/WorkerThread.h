#pragma once

#include <functional>

namespace zul::test {

// Runs `work` on a thread of its own, as a run's worker would, while the
// calling (main) thread serves its events so that calls carried to the main
// thread are carried out. Returns when `work` has ended; an exception thrown
// by `work` is thrown again here. Work that has not ended within the wait
// deadline fails the test (see runServingEvents).
void runOnWorkerThread(const std::function<void()>& work);

}  // namespace zul::test
