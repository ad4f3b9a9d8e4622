#pragma once

// A fixed number of threads, made once, that run the tasks given to them in
// the order given. A thread a task would cost its making, its stack handed
// back to the system and the other cores' caches flushed for it at its end:
// more than a small file's whole check.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace photoapp {

class WorkerThreads {
public:
    explicit WorkerThreads(std::size_t count);
    // Runs the tasks still queued, then ends the threads.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Queues `task` for the next free thread, or runs it at once when no
    // thread could be made. A task must not throw.
    void run(std::function<void()> task);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace photoapp
