#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/ToolTipDelayStyle.h"
#include "platform/AlertPresenter.h"
#include "platform/Bundle.h"
#include "platform/CrashLogWriter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/QtAlertPresenter.h"

#include <QApplication>

// The process entry: the application object, the main window with its
// delegate, the start-up messages, then the event loop. There are no
// command-line options.
int main(int argc, char** argv) {
    // First, so that a crash anywhere after it leaves a crash log.
    platform::CrashLogWriter::install();

    QApplication app(argc, argv);
    const QString name = platform::Bundle::main()
                             .objectForInfoDictionaryKey(QStringLiteral("CFBundleName"))
                             .toString();
    QApplication::setApplicationName(name.isEmpty() ? QStringLiteral("ZUL") : name);
    QApplication::setApplicationDisplayName(QApplication::applicationName());

    // The application takes the style over.
    QApplication::setStyle(new zul::ToolTipDelayStyle(platform::UserDefaults::standard()));

    platform::QtAlertPresenter presenter;
    platform::AlertPresenter::setCurrent(&presenter);

    int status = 0;
    {
        zul::Application zul;
        presenter.setMainWindow(&zul.window());
        zul.finishLaunching();
        status = zul.exec();
    }
    platform::AlertPresenter::setCurrent(nullptr);
    return status;
}
