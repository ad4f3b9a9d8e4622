/*
 * Runs work on a worker thread while the main thread serves Qt events in short slices, so work
 * that waits on the main thread can still progress. After one deadline the test fails, and the
 * loop serves again while calling the give-up hook. After a second deadline the process aborts. An
 * exception from work is carried back through an exception_ptr and rethrown.
 */
#include "tests/support/RunServingEvents.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

namespace zul::test {
namespace {

// Serves the main thread's events until `done` or `end`; whether `done`.
bool serveUntil(const std::atomic<bool>& done, std::chrono::steady_clock::time_point end,
                const std::function<void()>& each = {}) {
    while (!done && std::chrono::steady_clock::now() < end) {
        if (each) {
            each();
        }
        // Serves events for at most 5 ms, then sleeps 200 µs, so the loop checks done and the
        // deadline often without spinning hot.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done;
}

}  // namespace

void runServingEvents(const std::function<void()>& work, const std::string& what,
                      const std::function<void()>& giveUp, std::chrono::milliseconds deadline) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    if (!serveUntil(done, std::chrono::steady_clock::now() + deadline)) {
        ADD_FAILURE() << what << " did not end within " << deadline.count() << " ms";
        if (!serveUntil(done, std::chrono::steady_clock::now() + deadline, giveUp)) {
            std::cerr << what << " did not end, not even when given up: the test ends here\n";
            // Abort, not return: the worker still holds references to done and failure in this
            // stack frame.
            std::abort();
        }
    }
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace zul::test
