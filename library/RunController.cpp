#include "library/RunController.h"

#include "platform/AlertPresenter.h"
#include "platform/MainThread.h"

namespace zul {

void RunController::showAlertModal(const QString& message, const QString& title) {
    platform::Alert alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = platform::AlertStyle::Warning;
    platform::MainThread::invokeBlocking(
        [&alert] { platform::AlertPresenter::current().runModal(alert); });
}

}  // namespace zul
