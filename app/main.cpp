#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "platform/AlertPresenter.h"
#include "platform/Bundle.h"
#include "platform/ui/QtAlertPresenter.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString name = platform::Bundle::main()
                             .objectForInfoDictionaryKey(QStringLiteral("CFBundleName"))
                             .toString();
    QApplication::setApplicationName(name.isEmpty() ? QStringLiteral("ZUL") : name);
    QApplication::setApplicationDisplayName(QApplication::applicationName());

    platform::QtAlertPresenter presenter;
    platform::AlertPresenter::setCurrent(&presenter);

    int status = 0;
    {
        zul::AppDelegate delegate;
        zul::MainWindow window(delegate);
        presenter.setMainWindow(&window);
        window.show();
        status = QApplication::exec();
    }
    platform::AlertPresenter::setCurrent(nullptr);
    return status;
}
