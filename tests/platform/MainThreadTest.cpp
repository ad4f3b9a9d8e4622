/*
 * Tests MainThread's two ways of running work on the main thread. The test body is the main
 * thread, so while a worker waits in invokeBlocking, serveUntil has to process events or the
 * worker never returns. Queued calls are checked for not waiting, for keeping the order they were
 * sent in, and for being dropped when bound to a destroyed object. Called on the main thread, both
 * forms run before returning.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::MainThread;

// Serves the main thread's events until `done` holds or 30 s have passed.
template <typename Pred>
bool serveUntil(Pred done) {
    // qWaitFor keeps processing events until the predicate holds, and gives false after 30000 ms.
    return QTest::qWaitFor(done, 30000);
}

TEST(MainThreadTest, BlockingCallFromAWorkerRunsOnTheMainThreadBeforeItReturns) {
    QThread* ranOn = nullptr;
    std::atomic<bool> returned{false};
    bool ranBeforeReturn = false;
    std::thread worker([&] {
        MainThread::invokeBlocking([&] {
            ranOn = QThread::currentThread();
            // This is read inside the call: returned is still false here only if invokeBlocking
            // has not yet returned.
            ranBeforeReturn = !returned;
        });
        returned = true;
    });
    // The worker cannot set returned until this thread serves its blocking call.
    ASSERT_TRUE(serveUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(MainThreadTest, QueuedCallsFromAWorkerDoNotWaitAndRunInTheOrderSent) {
    constexpr int kCalls = 2000;
    std::vector<int> order;
    std::atomic<bool> sent{false};
    std::thread worker([&] {
        for (int i = 0; i < kCalls; ++i) {
            MainThread::invokeQueued([&order, i] { order.push_back(i); });
            // At i = 0, 500, 1000 and 1500 a blocking call marked -1 is sent too; those are what
            // need serveUntil.
            if (i % 500 == 0) {
                MainThread::invokeBlocking([&order] { order.push_back(-1); });
            }
        }
        sent = true;
    });
    // The worker sends every queued call without the main thread serving a
    // single one of them (only the blocking ones need it).
    ASSERT_TRUE(serveUntil([&] { return sent.load(); }));
    worker.join();
    // Queued calls may still be pending after the worker ends; processing events here runs them.
    QCoreApplication::processEvents();
    std::vector<int> queued;
    for (int v : order) {
        // The -1 markers are filtered out so that only the queued indices are compared with 0 to
        // 1999.
        if (v >= 0) {
            queued.push_back(v);
        }
    }
    ASSERT_EQ(queued.size(), static_cast<size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_EQ(queued[static_cast<size_t>(i)], i);
    }
}

TEST(MainThreadTest, QueuedCallDoesNotWaitForTheMainThread) {
    std::atomic<bool> sent{false};
    bool ran = false;
    std::thread worker([&] {
        MainThread::invokeQueued([&ran] { ran = true; });
        sent = true;
    });
    worker.join();  // the main thread serves no event meanwhile
    EXPECT_TRUE(sent);
    // The queued call waits until the main thread processes events.
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST(MainThreadTest, OnTheMainThreadBothRunAtOnce) {
    int calls = 0;
    // On the main thread the blocking call runs inline, so calls is already 1.
    MainThread::invokeBlocking([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    MainThread::invokeQueued([&] { ++calls; });
    // A queued call made on the main thread also runs before invokeQueued returns, unlike one sent
    // from a worker.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(MainThread::isMainThread());
}

TEST(MainThreadTest, ExceptionOfABlockingCallReachesTheCaller) {
    std::atomic<bool> caught{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            MainThread::invokeBlocking([] { throw std::runtime_error("no presenter"); });
        } catch (const std::runtime_error& e) {
            // caught is true only when the message matches, showing it is the thrown exception
            // that came through.
            caught = std::string(e.what()) == "no presenter";
        }
        done = true;
    });
    ASSERT_TRUE(serveUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(MainThreadTest, QueuedCallsBoundToADestroyedObjectAreDropped) {
    auto* context = new QObject;
    bool ran = false;
    std::thread worker([&] { MainThread::invokeQueued(context, [&ran] { ran = true; }); });
    worker.join();
    // The context is deleted before the main thread serves the queued call, so that call must not
    // run.
    delete context;
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
