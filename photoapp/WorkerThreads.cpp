/*
 * Runs tasks on a fixed set of threads. Each thread loops in work(). run() queues a task under the
 * mutex and wakes one thread. The destructor sets m_stopping, wakes every thread and joins them
 * once the queue is drained.
 */
#include "photoapp/WorkerThreads.h"

#include "platform/SignalStack.h"

#include <system_error>

namespace photoapp {

WorkerThreads::WorkerThreads(std::size_t count) {
    m_threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this] {
                const platform::SignalStack signalStack;
                work();
            });
        } catch (const std::system_error&) {
            // std::thread throws system_error when it cannot start a thread; the threads already
            // made stay in service.
            break;  // fewer threads; with none, run() does the tasks itself
        }
    }
}

WorkerThreads::~WorkerThreads() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void WorkerThreads::run(std::function<void()> task) {
    if (m_threads.empty()) {
        task();
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerThreads::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Only an empty queue ends a thread, so after m_stopping every queued task still runs
            // before join returns.
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs outside the lock, so other threads can take tasks at the same time.
        task();
    }
}

}  // namespace photoapp
