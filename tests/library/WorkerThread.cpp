#include "tests/library/WorkerThread.h"

#include "tests/support/RunServingEvents.h"

#include <QCoreApplication>

namespace zul::test {

void runOnWorkerThread(const std::function<void()>& work) {
    runServingEvents(work, "the work on the worker thread");
    // Calls the worker queued last are carried out before the caller looks.
    QCoreApplication::processEvents();
}

}  // namespace zul::test
