// Makes the pictures of the information text (InfoScreen2.rtfd/*.png) from
// ZUL's own window, drawn offscreen: the start buttons, and the counts as a
// finished scan of the sample library leaves them. Run it again after a
// change to the window:
//   ninja -C build make_info_screen_pictures
//   QT_QPA_PLATFORM=offscreen build/resources/make_info_screen_pictures resources/InfoScreen2.rtfd

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "platform/UserDefaults.h"
#include "ui_MainMenu.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

bool save(const QPixmap& picture, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (!picture.save(path)) {
        QTextStream(stderr) << "Cannot write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << "Wrote " << path << "\n";
    return true;
}

// The part of `parent` that `layout` covers, with a small margin.
QPixmap grabLayout(QWidget* parent, QLayout* layout) {
    return parent->grab(layout->geometry().adjusted(-4, -4, 4, 4));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: make_info_screen_pictures FOLDER\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir scratch;
    platform::UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.ini")));

    zul::AppDelegate delegate(&defaults);
    zul::MainWindow window(delegate);
    // Narrower than its default, so that the pictures fit the information
    // text view of a window at its default size.
    window.resize(880, window.height());
    window.show();
    // What a library scan of the sample library shows when it is done.
    delegate.setLibraryCount(19);
    delegate.setSelectionCount(7);
    delegate.setHashDuplicateCount(6);
    delegate.setFilenameDuplicateCount(5);
    delegate.setDateDuplicateCount(13);
    delegate.setFileSizeDupeCount(6);
    delegate.setSimilarCount(11);
    QApplication::processEvents();

    Ui::MainMenu& ui = window.ui();
    const bool ok =
        save(ui.startButtonsArea->grab(), folder, QStringLiteral("start-buttons.png")) &&
        save(grabLayout(ui.centralWidget, ui.countsLayout), folder, QStringLiteral("counts.png"));
    return ok ? 0 : 1;
}
