// ZUL as the user starts it, with one difference: a scripted presenter
// answers every alert with its first button at once, so the move offer is
// answered "Move to Applications Folder". Each alert shown is logged as
// "ALERT -- <message text>", and the end of start-up as "LAUNCHED -- <bundle
// path>". When ZUL_TEST_MOVE_LOG names a file, every line logged is added to
// it too: a relaunched copy logs nowhere else. The move tests start copies
// of the bundle with this executable in it.
#include "app/Application.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/ScriptedAlertPresenter.h"

#include <QApplication>
#include <QFile>

namespace {

void logAlsoTo(const QString& path) {
    platform::setLogSink([path](const QString& line) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(line.toUtf8() + '\n');
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString logFile = qEnvironmentVariable("ZUL_TEST_MOVE_LOG");
    if (!logFile.isEmpty()) {
        logAlsoTo(logFile);
    }
    platform::ScriptedAlertPresenter presenter;
    platform::AlertPresenter::setCurrent(&presenter);
    int status = 0;
    {
        zul::Application zul;
        zul.finishLaunching();
        for (const auto& shown : presenter.shown()) {
            platform::log(QStringLiteral("ALERT -- ") + shown.alert.messageText);
        }
        platform::log(QStringLiteral("LAUNCHED -- ") + platform::Bundle::main().bundlePath());
        status = zul.exec();
    }
    platform::AlertPresenter::setCurrent(nullptr);
    return status;
}
