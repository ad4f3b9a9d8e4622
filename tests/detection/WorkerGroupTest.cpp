/*
 * Checks that join() rethrows a submitted task's exception only once every other submitted task
 * has run, and hands each failure over only once. It also checks that destroying a group whose
 * failure was never collected waits for its tasks without throwing.
 */
#include "detection/WorkerGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace zul {
namespace {

TEST(WorkerGroupTest, JoinThrowsAWorkersFailureOnceEveryWorkerHasReturned) {
    WorkerGroup workers;
    std::atomic<int> finished{0};
    // The failing task is submitted first, so the count of 3 shows that join waited for the three
    // tasks queued behind it.
    workers.submit([] { throw std::runtime_error("date worker failed"); });
    for (int i = 0; i < 3; ++i) {
        workers.submit([&finished] { ++finished; });
    }
    try {
        workers.join();
        ADD_FAILURE() << "the failure did not reach the join";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "date worker failed");
    }
    EXPECT_EQ(finished, 3);
    // The failure is handed over once; a later join of new workers is clean.
    workers.submit([&finished] { ++finished; });
    EXPECT_NO_THROW(workers.join());
    EXPECT_EQ(finished, 4);
}

TEST(WorkerGroupTest, GoingAwayWithAnUncollectedFailureJoinsAndDoesNotThrow) {
    std::atomic<bool> finished{false};
    {
        WorkerGroup workers;
        // A thrown int, not a std::exception: the test passes only if the destructor lets neither
        // kind escape.
        workers.submit([] { throw 42; });
        workers.submit([&finished] { finished = true; });
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace zul
