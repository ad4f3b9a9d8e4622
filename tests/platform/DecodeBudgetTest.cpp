#include "platform/DecodeBudget.h"

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace zul {
namespace {

using platform::DecodeBudget;
using Outcome = DecodeBudget::Outcome;

// Waits until `budget` has `count` decodes waiting; fails the test at the
// deadline.
void awaitWaiting(const DecodeBudget& budget, int count) {
    EXPECT_TRUE(test::waitUntil([&] { return budget.waiting() == count; },
                                std::to_string(count) + " decodes waiting"));
}

TEST(DecodeBudgetTest, ShareIsRefusedOnlyWhenItExceedsTheWholeBudget) {
    DecodeBudget budget(1000);
    DecodeBudget::Share whole, more;
    EXPECT_EQ(budget.take(1001, nullptr, more), Outcome::TooLarge);
    EXPECT_EQ(more.bytes(), 0);
    // A size that could not be counted (CheckedSize) is no share of none.
    EXPECT_EQ(budget.take(-1, nullptr, more), Outcome::TooLarge);
    EXPECT_EQ(budget.held(), 0);
    EXPECT_EQ(budget.take(1000, nullptr, whole), Outcome::Taken);
    EXPECT_EQ(budget.held(), 1000);
    whole.release();
    EXPECT_EQ(budget.held(), 0);
    {
        DecodeBudget::Share scoped;
        EXPECT_EQ(budget.take(600, nullptr, scoped), Outcome::Taken);
        // Taking again gives back what the share held first.
        EXPECT_EQ(budget.take(700, nullptr, scoped), Outcome::Taken);
        EXPECT_EQ(budget.held(), 700);
    }
    EXPECT_EQ(budget.held(), 0);
}

TEST(DecodeBudgetTest, DecodesWaitTheirTurnInTheOrderTheyAsked) {
    DecodeBudget budget(1000);
    DecodeBudget::Share first;
    ASSERT_EQ(budget.take(800, nullptr, first), Outcome::Taken);

    // A large decode waits for the first; a small one that would fit beside
    // the first waits behind the large one.
    std::atomic<bool> largeTaken = false, smallTaken = false;
    DecodeBudget::Share large, small;
    std::thread largeThread([&] {
        EXPECT_EQ(budget.take(900, nullptr, large), Outcome::Taken);
        largeTaken = true;
    });
    awaitWaiting(budget, 1);
    std::thread smallThread([&] {
        EXPECT_EQ(budget.take(100, nullptr, small), Outcome::Taken);
        smallTaken = true;
    });
    awaitWaiting(budget, 2);
    EXPECT_FALSE(largeTaken);
    EXPECT_FALSE(smallTaken);

    first.release();
    largeThread.join();
    smallThread.join();
    EXPECT_EQ(budget.held(), 1000);
}

TEST(DecodeBudgetTest, AStopEndsTheWaitAndLetsTheNextDecodeThrough) {
    // A stop that says so, and one that fails while it is asked.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "a stop that throws" : "a stop that says stop");
        DecodeBudget budget(1000);
        DecodeBudget::Share first;
        ASSERT_EQ(budget.take(900, nullptr, first), Outcome::Taken);
        std::atomic<bool> cancelled = false;
        DecodeBudget::Share large, small;
        std::thread largeThread([&] {
            const auto stop = [&] {
                if (cancelled && throws) {
                    throw std::runtime_error("the run is gone");
                }
                return cancelled.load();
            };
            if (throws) {
                EXPECT_THROW(budget.take(500, stop, large), std::runtime_error);
            } else {
                EXPECT_EQ(budget.take(500, stop, large), Outcome::Stopped);
            }
        });
        awaitWaiting(budget, 1);
        std::thread smallThread(
            [&] { EXPECT_EQ(budget.take(100, nullptr, small), Outcome::Taken); });
        awaitWaiting(budget, 2);
        cancelled = true;
        largeThread.join();
        smallThread.join();  // fits beside the first once the large one left the queue
        EXPECT_EQ(large.bytes(), 0);
        EXPECT_EQ(budget.held(), 1000);
        EXPECT_EQ(budget.waiting(), 0);
    }
}

}  // namespace
}  // namespace zul
