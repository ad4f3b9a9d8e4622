#pragma once

// Work done ahead on a pool of threads for a consumer that takes the results
// one by one, in index order.
//
// Items 0..count-1 are started in index order by the pool's threads, at most
// `window` items past the one the consumer waits for next: that bounds both
// the work done in vain when the consumer stops early and the results held at
// once. The consumer takes item i with take(i), i rising by one each time;
// take waits for the item, or works it out on the calling thread when the pool
// had not started it (after stop, or with no threads at all); waitFor waits
// for it a while, so that the consumer can do something else meanwhile. A failure of the
// work is carried to the consumer: take throws what the work threw.
//
// While `mayStart` says no (a paused run), the threads start nothing new;
// what they have started runs to its end. stop() and the destructor let the
// started items finish and join every thread, so no work outlives its owner.

#include "platform/SignalStack.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

template <typename T>
class OrderedPrefetch {
public:
    using Work = std::function<T(std::size_t index)>;
    using MayStart = std::function<bool()>;

    // One thread per core when `threads` is 0.
    static unsigned defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

    OrderedPrefetch(std::size_t count, Work work, unsigned threads, std::size_t window,
                    MayStart mayStart = {})
        : m_work(std::move(work)),
          m_mayStart(std::move(mayStart)),
          m_window(std::max<std::size_t>(window, 1)),
          m_slots(count) {
        for (unsigned t = 0; t < threads && t < count; ++t) {
            try {
                m_threads.emplace_back([this] {
                    const SignalStack signalStack;
                    serve();
                });
            } catch (const std::system_error&) {
                break;  // fewer threads: take() works the items nobody started
            }
        }
    }
    OrderedPrefetch(const OrderedPrefetch&) = delete;
    OrderedPrefetch& operator=(const OrderedPrefetch&) = delete;
    ~OrderedPrefetch() { stop(); }

    std::size_t count() const { return m_slots.size(); }

    // The result of item `index`, which must be the item after the last one
    // taken (0 first).
    T take(std::size_t index) {
        std::unique_lock lock(m_mutex);
        if (index != m_taken || index >= m_slots.size()) {
            throw std::logic_error("OrderedPrefetch: items are taken once each, in order");
        }
        Slot& slot = m_slots[index];
        if (index >= m_started) {
            // Not started by the pool: the consumer does it itself.
            m_started = index + 1;
            lock.unlock();
            runInto(slot, index);
            lock.lock();
        } else {
            m_changed.wait(lock, [&] { return slot.done; });
        }
        ++m_taken;
        m_changed.notify_all();
        Slot done = std::move(slot);
        slot = Slot{};
        lock.unlock();
        if (done.error) {
            std::rethrow_exception(done.error);
        }
        return std::move(*done.value);
    }

    // Waits at most `timeout` for item `index` (the next to take) to be done:
    // true when it is done, or when no thread has started it (take then
    // works it out on the calling thread); false when it is still under way.
    template <typename Rep, typename Period>
    bool waitFor(std::size_t index, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(m_mutex);
        if (index >= m_slots.size() || index >= m_started) {
            return true;
        }
        return m_changed.wait_for(lock, timeout, [&] { return m_slots[index].done; });
    }

    // Starts nothing more; waits for the started items and joins the threads.
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        m_threads.clear();
    }

private:
    struct Slot {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };

    void runInto(Slot& slot, std::size_t index) {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(m_work(index));
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        slot.value = std::move(value);
        slot.error = error;
        slot.done = true;
    }

    bool mayStart() const { return !m_mayStart || m_mayStart(); }

    // A pool thread: starts the next item whenever the window and the caller
    // allow it, until everything is started or the pool stops.
    void serve() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [&] {
                return m_stopping || m_started >= m_slots.size() || m_started < m_taken + m_window;
            });
            if (m_stopping || m_started >= m_slots.size()) {
                return;
            }
            if (!mayStart()) {
                // Paused: look again shortly; nothing tells us when it ends.
                m_changed.wait_for(lock, std::chrono::milliseconds(20));
                continue;
            }
            const std::size_t index = m_started++;
            lock.unlock();
            runInto(m_slots[index], index);
            m_changed.notify_all();
            lock.lock();
        }
    }

    Work m_work;
    MayStart m_mayStart;
    std::size_t m_window;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_started = 0;  // items 0..m_started-1 have been handed out
    std::size_t m_taken = 0;    // items 0..m_taken-1 have been taken
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace platform
