// ZUL's window (offscreen) with a library scan that never ends by itself: the
// scan tags its duplicates, which changes the photo application's selection,
// and then waits at the read-access panel for a photo file it may not read,
// which nobody answers. UnfinishedRunTest kills it. The settings, the stand-in
// photo application's state and ZUL's data folder are those of the XDG
// folders it is given.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/AlertPresenter.h"
#include "platform/Bundle.h"
#include "platform/ui/QtAlertPresenter.h"
#include "tests/support/UnreadableFile.h"

#include <QApplication>
#include <QPushButton>

int main(int argc, char** argv) {
    // Run as root, ZUL would read any file: without the overrides it finds
    // the test's photo file unreadable. The run's threads, started later from
    // this one, inherit that.
    zul::test::UnreadableFile::ThreadScope withoutReadOverride;

    QApplication app(argc, argv);
    platform::Bundle::setMainBundlePath(QStringLiteral(ZUL_TEST_BUNDLE_PATH));
    platform::QtAlertPresenter presenter;
    platform::AlertPresenter::setCurrent(&presenter);
    zul::Application zul;
    presenter.setMainWindow(&zul.window());
    zul.finishLaunching();
    zul.window().findChild<QPushButton*>(QStringLiteral("scanLibraryButton"))->click();
    return QApplication::exec();
}
