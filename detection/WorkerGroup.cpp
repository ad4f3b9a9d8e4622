/*
 * Runs each submitted worker on its own thread, keeping the first exception any worker ends with;
 * join waits for every thread, then rethrows it on the caller's thread.
 */
#include "detection/WorkerGroup.h"

#include "platform/Log.h"
#include "platform/SignalStack.h"

#include <QString>

namespace zul {

WorkerGroup::~WorkerGroup() {
    joinThreads();
    // A destructor cannot throw, so an uncollected failure is only logged.
    if (m_failure) {
        platform::log(QStringLiteral("A scan worker's failure was never collected"));
    }
}

void WorkerGroup::submit(std::function<void()> worker) {
    m_threads.emplace_back([this, worker = std::move(worker)] {
        const platform::SignalStack signalStack;
        try {
            worker();
        } catch (...) {
            std::lock_guard lock(m_failureMutex);
            if (!m_failure) {
                m_failure = std::current_exception();
            }
        }
    });
}

void WorkerGroup::join() {
    joinThreads();
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_failureMutex);
        // Swapping empties the kept failure, so the next join reports only later ones.
        std::swap(failure, m_failure);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void WorkerGroup::joinThreads() {
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    m_threads.clear();
}

}  // namespace zul
