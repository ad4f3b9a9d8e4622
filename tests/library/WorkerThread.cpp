#include "tests/library/WorkerThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

namespace zul::test {

void runOnWorkerThread(const std::function<void()>& work) {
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
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    worker.join();
    // Calls the worker queued last are carried out before the caller looks.
    QCoreApplication::processEvents();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace zul::test
