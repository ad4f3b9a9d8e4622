/*
 * Implements the run controller's static helpers: building the warning alert, polling pause and
 * cancel, and carrying runComplete and modal alerts to the main thread while the caller waits.
 */
#include "library/RunController.h"

#include "platform/AlertPresenter.h"
#include "platform/MainThread.h"

#include <thread>

namespace zul {

platform::Alert RunController::alertFor(const QString& message, const QString& title) {
    platform::Alert alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = platform::AlertStyle::Warning;
    return alert;
}

bool RunController::goOn(const RunController& controller, std::chrono::milliseconds interval,
                         const std::function<void()>& beforePause) {
    // Cancel is checked first, so a run that is both paused and cancelled stops without waiting.
    if (controller.cancelled()) {
        return false;
    }
    if (!controller.paused()) {
        return true;
    }
    if (beforePause) {
        beforePause();
    }
    do {
        std::this_thread::sleep_for(interval);
    } while (controller.paused());
    return true;
}

void RunController::sendRunComplete(RunController& controller) {
    platform::MainThread::invokeBlocking([&controller] { controller.runComplete(); });
}

void RunController::showAlertModal(const QString& message, const QString& title) {
    const platform::Alert alert = alertFor(message, title);
    // alert lives on this stack, so capturing it by reference depends on invokeBlocking waiting.
    platform::MainThread::invokeBlocking(
        [&alert] { platform::AlertPresenter::current().runModal(alert); });
}

}  // namespace zul
