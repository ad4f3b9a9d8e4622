/*
 * Tests OrderedPrefetch, which computes items by index on a thread pool ahead of a consumer that
 * takes them in order. Each pool is given a count, the work function, a thread count, a window
 * and, in some tests, a predicate that decides whether the pool may start work. The consumer calls
 * take(i) from 0 upward, stop() ends the pool's share of the work, and waitFor waits for one item.
 * The tests check that each item is computed once, that the pool runs at most a window ahead, that
 * a failure surfaces only at its own take, and that take enforces order. They also check that
 * whatever the pool did not start is computed by the consumer.
 */
#include "platform/OrderedPrefetch.h"

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::OrderedPrefetch;

TEST(OrderedPrefetchTest, EveryItemComesOnceInOrderWhateverThePoolSize) {
    struct Case {
        unsigned threads;
        std::size_t window;
        std::size_t count;
    };
    // The cases include a pool of 0 threads and a count of 0; with count 0 nothing is taken and
    // calls must stay 0.
    for (const Case c : {Case{0, 1, 7}, Case{1, 1, 7}, Case{1, 3, 50}, Case{4, 8, 200},
                         Case{8, 2, 3}, Case{3, 5, 0}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, window " + std::to_string(c.window));
        std::atomic<int> calls{0};
        OrderedPrefetch<std::size_t> pool(
            c.count,
            [&](std::size_t i) {
                // calls counts every computation, on the pool or on the consumer, so ending equal
                // to count shows that none ran twice.
                ++calls;
                return i * i;
            },
            c.threads, c.window);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(pool.take(i), i * i);
        }
        pool.stop();
        EXPECT_EQ(calls.load(), static_cast<int>(c.count));
    }
}

TEST(OrderedPrefetchTest, NoMoreThanTheWindowIsStartedAheadOfTheConsumer) {
    constexpr std::size_t kWindow = 3;
    // The item the consumer asks for next; it is told before take() is called.
    std::atomic<std::size_t> wanted{0};
    std::atomic<std::size_t> furthestAhead{0};
    OrderedPrefetch<int> pool(
        100,
        [&](std::size_t i) {
            // How far this item is past the one wanted; min keeps the unsigned result at 0 for
            // earlier items. For example, i = 5 with wanted = 2 gives 3.
            const std::size_t ahead = i - std::min(i, wanted.load());
            std::size_t seen = furthestAhead.load();
            // Raises furthestAhead to ahead unless it is already as large. A failed exchange
            // reloads seen, and the loop ends once seen is not below ahead.
            while (ahead > seen && !furthestAhead.compare_exchange_weak(seen, ahead)) {
            }
            return 0;
        },
        4, kWindow);
    for (std::size_t i = 0; i < 100; ++i) {
        // wanted is set before take, so work started during this take is measured from i.
        wanted = i;
        pool.take(i);
    }
    // Taking item i lets the pool start up to item i + window before the
    // consumer asks for i + 1.
    EXPECT_LE(furthestAhead.load(), kWindow);
}

TEST(OrderedPrefetchTest, AFailureReachesTheConsumerAtItsItemOnly) {
    OrderedPrefetch<int> pool(
        4,
        [](std::size_t i) {
            // Only item 2 fails; items 0, 1 and 3 still arrive with their values.
            if (i == 2) {
                throw std::runtime_error("unreadable");
            }
            return static_cast<int>(i);
        },
        2, 4);
    EXPECT_EQ(pool.take(0), 0);
    EXPECT_EQ(pool.take(1), 1);
    EXPECT_THROW(pool.take(2), std::runtime_error);
    EXPECT_EQ(pool.take(3), 3);
}

TEST(OrderedPrefetchTest, ItemsAreTakenOnceEachInOrder) {
    OrderedPrefetch<int> pool(
        3, [](std::size_t) { return 1; }, 1, 1);
    // Taking 1 before 0, taking 0 again, and taking 3 when the count is 3 each throw logic_error.
    EXPECT_THROW(pool.take(1), std::logic_error);
    pool.take(0);
    EXPECT_THROW(pool.take(0), std::logic_error);
    pool.take(1);
    pool.take(2);
    EXPECT_THROW(pool.take(3), std::logic_error);
}

TEST(OrderedPrefetchTest, WhileStartingIsRefusedThePoolStartsNothingAndTheConsumerGoesOn) {
    const std::thread::id consumer = std::this_thread::get_id();
    std::atomic<bool> ranElsewhere{false};
    OrderedPrefetch<int> pool(
        20,
        [&](std::size_t) {
            if (std::this_thread::get_id() != consumer) {
                ranElsewhere = true;
            }
            return 7;
        },
        4, 4, [] { return false; });
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(pool.take(i), 7);
    }
    pool.stop();
    EXPECT_FALSE(ranElsewhere.load());
}

TEST(OrderedPrefetchTest, StopWaitsForStartedWorkAndLeavesTheRestToTheConsumer) {
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    OrderedPrefetch<int> pool(
        10,
        [&](std::size_t i) {
            ++started;
            if (i < 2) {
                EXPECT_TRUE(zul::test::waitUntil([&] { return release.load(); },
                                                 "the test to let the first two items go"));
            }
            ++finished;
            return static_cast<int>(i);
        },
        2, 2);
    // Waits until the pool has items 0 and 1 in hand, both blocked until release.
    EXPECT_TRUE(zul::test::waitUntil([&] { return started.load() >= 2; },
                                     "the pool to start the first two items"));
    // stop runs on another thread because it waits for started work, which ends only after release
    // is set.
    std::thread stopper([&] { pool.stop(); });
    release = true;
    stopper.join();
    // Once stop returns nothing is still running, so every started item has finished.
    EXPECT_EQ(finished.load(), started.load());
    const int startedByPool = started.load();
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(pool.take(i), static_cast<int>(i));
    }
    // Items the pool never started are computed inside take, so each of the 10 is started exactly
    // once.
    EXPECT_EQ(started.load(), 10);
    EXPECT_GE(startedByPool, 2);
}

TEST(OrderedPrefetchTest, WaitingForAnItemEndsWhenItIsDoneOrWhenNoThreadHasIt) {
    // Item 0 is held on the pool until the test lets it go; the pool may start
    // nothing after it, so nobody starts item 1.
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    OrderedPrefetch<int> pool(
        2,
        [&](std::size_t i) {
            if (i == 0) {
                started = true;
                EXPECT_TRUE(zul::test::waitUntil([&] { return release.load(); },
                                                 "the test to let item 0 go"));
            }
            return static_cast<int>(i);
        },
        1, 1, [&] { return !started.load(); });
    EXPECT_TRUE(zul::test::waitUntil([&] { return started.load(); }, "the pool to start item 0"));
    // A 1 ms wait fails while item 0 is held.
    EXPECT_FALSE(pool.waitFor(0, std::chrono::milliseconds(1)));
    release = true;
    EXPECT_TRUE(pool.waitFor(0, zul::test::kWaitDeadline)) << "item 0 is still not done";
    EXPECT_EQ(pool.take(0), 0);
    pool.stop();
    // After stop no thread holds item 1, so the wait ends although nothing computed it; take(1)
    // then computes it on the consumer.
    EXPECT_TRUE(pool.waitFor(1, zul::test::kWaitDeadline)) << "the wait for item 1 did not end";
    EXPECT_EQ(pool.take(1), 1);
}

}  // namespace
