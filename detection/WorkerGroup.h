#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zul {

// Workers that run beside the scan thread, each on a thread of its own, and
// are joined together. A worker's exception ends only that worker and is kept
// for the join, which throws the first one kept once every worker has
// returned, so a failed worker never passes for a finished one. The group
// joins its workers at the latest when it goes away, so no worker outlives
// the run that started it.
class WorkerGroup {
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    ~WorkerGroup();

    void submit(std::function<void()> worker);
    // Waits for every submitted worker to return, then throws the first
    // exception a worker ended with since the last join.
    void join();

private:
    void joinThreads();

    std::vector<std::thread> m_threads;
    std::mutex m_failureMutex;
    std::exception_ptr m_failure;
};

}  // namespace zul
