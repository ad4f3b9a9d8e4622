#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/ToolTipDelayStyle.h"
#include "platform/AlertPresenter.h"
#include "platform/Bundle.h"
#include "platform/CrashLogWriter.h"
#include "platform/Log.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtAlertPresenter.h"

#include <QApplication>

// The process entry: the application object, the main window with its
// delegate, the start-up messages, then the event loop. There are no
// command-line options. A start while the same ZUL runs only brings that one
// to the front.
namespace {
// How long a second start waits for a running copy that is still starting.
constexpr int kStartingCopyMilliseconds = 30000;
}  // namespace

int main(int argc, char** argv) {
    // First, so that a crash anywhere after it leaves a crash log.
    platform::CrashLogWriter::install();

    QApplication app(argc, argv);
    const QString name = platform::Bundle::main()
                             .objectForInfoDictionaryKey(QStringLiteral("CFBundleName"))
                             .toString();
    QApplication::setApplicationName(name.isEmpty() ? QStringLiteral("ZUL") : name);
    QApplication::setApplicationDisplayName(QApplication::applicationName());

    // A second start of the same ZUL brings the running one to the front.
    platform::SingleInstance instance(platform::SingleInstance::socketPath(
        platform::Bundle::main().bundlePath(), platform::UserDefaults::standard().filePath()));
    if (!instance.claim()) {
        if (!instance.handOverToRunningCopy(kStartingCopyMilliseconds)) {
            platform::log(QStringLiteral("ZUL runs already but did not come to the front"));
        }
        return 0;
    }

    // The application takes the style over.
    QApplication::setStyle(new zul::ToolTipDelayStyle(platform::UserDefaults::standard()));

    platform::QtAlertPresenter presenter;
    platform::AlertPresenter::setCurrent(&presenter);

    int status = 0;
    {
        zul::Application zul;
        presenter.setMainWindow(&zul.window());
        instance.listen([&zul] { zul.bringToFront(); });
        zul.finishLaunching();
        status = zul.exec();
    }
    platform::AlertPresenter::setCurrent(nullptr);
    return status;
}
