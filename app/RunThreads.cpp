/*
 * Runs each run on a std::thread of its own, paired with a shared finished flag that the thread
 * sets as its last step. joinFinished joins only flagged threads, so the main thread does not
 * block on a working run. waitForAll serves events until no thread is working, then joins them
 * all. A run that throws is reported through the failed callback on its own thread.
 */
#include "app/RunThreads.h"

#include "platform/Log.h"
#include "platform/SignalStack.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <utility>

namespace zul {

void RunThreads::start(std::function<void()> run, std::function<void(const QString&)> failed) {
    joinFinished();
    // Shared so that the flag outlives both the thread that writes it and the vector entry that
    // reads it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([run = std::move(run), failed = std::move(failed), finished]() mutable {
        const platform::SignalStack signalStack;
        // The workers end every run with runComplete and throw nothing;
        // should one throw after all, the run is ended here so the window
        // does not stay busy, and the exception goes no further.
        try {
            run();
        } catch (const std::exception& e) {
            failed(QString::fromUtf8(e.what()));
        } catch (...) {
            failed(QStringLiteral("unknown error"));
        }
        // Releases the captured run, and so the worker it holds, on this thread before the flag is
        // set.
        run = nullptr;  // the worker goes with its run
        // Set last, so working() counts the thread as busy until its captures are released.
        finished->store(true);
    });
    m_threads.push_back({std::move(thread), std::move(finished)});
}

void RunThreads::endRunThatCouldNotStart(RunController& controller, const QString& reason) {
    platform::log(QStringLiteral("The run could not start: %1").arg(reason));
    controller.showAlert(reason, QStringLiteral("Error"));
    controller.runComplete();
}

void RunThreads::endRunThatFailed(RunController& controller, const QString& reason) noexcept {
    // The function is noexcept, so an exception escaping it would call std::terminate; every
    // failure is caught and only logged.
    try {
        platform::log(QStringLiteral("The run ended on an error: %1").arg(reason));
        controller.showAlert(reason, QStringLiteral("Error"));
        controller.runComplete();
    } catch (...) {
        platform::log(QStringLiteral("The run could not be ended"));
    }
}

void RunThreads::joinFinished() {
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->finished->load()) {
            it->thread.join();
            // erase returns the next element, so none is skipped.
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t RunThreads::working() const {
    std::size_t working = 0;
    for (const RunThread& run : m_threads) {
        working += run.finished->load() ? 0 : 1;
    }
    return working;
}

void RunThreads::waitForAll() {
    while (working() > 0) {
        // Serves queued main-thread work that a run may wait on, for up to 20 ms, then sleeps 5 ms
        // so the loop does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    joinFinished();
}

}  // namespace zul
