#pragma once

#include "library/RunController.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace zul {

// The threads of the runs started and not joined yet (main thread only).
// Each run works on a std::thread of its own; finished ones are joined at the
// next start, all of them at quit, so none is left unjoined. Nothing here
// waits for a run that is still working, but waitForAll.
class RunThreads {
public:
    // Joins the threads that have finished, then runs `run` on a new thread.
    // Should `run` throw, `failed` is called on that thread with the reason,
    // and the exception goes no further.
    void start(std::function<void()> run, std::function<void(const QString&)> failed);
    // Makes a fresh Worker here, on the main thread, so that its start (rates
    // read, bridge made) happens before the run's thread exists, and runs
    // `runMethod` of it with `controller` on a new thread, which holds the
    // worker until the method returns. A worker that cannot be made, or
    // whose run throws, ends the run with an "Error" alert.
    template <typename Worker>
    void startWorker(RunController& controller, void (Worker::*runMethod)(RunController*));
    void joinFinished();
    // Threads not joined yet (finished or not), and those still working.
    std::size_t count() const { return m_threads.size(); }
    std::size_t working() const;
    // Serves the main thread's events until every thread has ended (a run
    // may need the main thread to end), then joins them.
    void waitForAll();

private:
    static void endRunThatCouldNotStart(RunController& controller, const QString& reason);
    // On the run's thread, after its worker threw.
    static void endRunThatFailed(RunController& controller, const QString& reason) noexcept;

    struct RunThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<RunThread> m_threads;
};

template <typename Worker>
void RunThreads::startWorker(RunController& controller, void (Worker::*runMethod)(RunController*)) {
    std::shared_ptr<Worker> worker;
    try {
        worker = std::make_shared<Worker>();
    } catch (const std::exception& e) {
        endRunThatCouldNotStart(controller, QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        endRunThatCouldNotStart(controller, QStringLiteral("unknown error"));
        return;
    }
    start([&controller, worker, runMethod] { ((*worker).*runMethod)(&controller); },
          [&controller](const QString& reason) { endRunThatFailed(controller, reason); });
}

}  // namespace zul
