// ZUL as the user starts it, with one difference: a scripted presenter
// answers every alert with its first button at once, so the move offer is
// answered "Move to Applications Folder". Each alert shown is logged as
// "ALERT -- <message text>". The move tests start copies of the bundle with
// this executable in it.
#include "app/Application.h"
#include "platform/Log.h"
#include "platform/ScriptedAlertPresenter.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::ScriptedAlertPresenter presenter;
    platform::AlertPresenter::setCurrent(&presenter);
    int status = 0;
    {
        zul::Application zul;
        zul.finishLaunching();
        for (const auto& shown : presenter.shown()) {
            platform::log(QStringLiteral("ALERT -- ") + shown.alert.messageText);
        }
        status = zul.exec();
    }
    platform::AlertPresenter::setCurrent(nullptr);
    return status;
}
