#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace zul {

// Workers that run beside the scan thread, each on a thread of its own, and
// are joined together. A worker's exception is logged and ends only that
// worker. The group joins its workers at the latest when it goes away, so no
// worker outlives the run that started it.
class WorkerGroup {
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    ~WorkerGroup();

    void submit(std::function<void()> worker);
    // Waits for every submitted worker to return.
    void join();

private:
    std::vector<std::thread> m_threads;
};

}  // namespace zul
