// Makes the pictures of the information text (InfoScreen2.rtfd/*.png) from
// ZUL's own window, drawn offscreen: the start buttons, and the counts as a
// finished scan of the sample library leaves them. The window is drawn at its
// smallest size, where the information text is narrowest, and a picture that
// is still wider than the text there is scaled down to its width, so the
// text never scrolls sideways. Run it again after a change to the window:
//   ninja -C build make_info_screen_pictures
//   QT_QPA_PLATFORM=offscreen build/resources/make_info_screen_pictures resources/InfoScreen2.rtfd

#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "platform/UserDefaults.h"
#include "ui_MainMenu.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextStream>

#include <algorithm>

namespace {

// Room for a picture in the information text: the width of its text less
// the document's margins and the frame of the table around each picture
// (cellpadding 6, the cell's border and the table's, 1 each).
int pictureRoom(const QTextBrowser& text) {
    constexpr int kTableFrame = 2 * (6 + 1 + 1);
    const auto margins = static_cast<int>(2 * text.document()->documentMargin());
    return text.viewport()->width() - margins - kTableFrame;
}

// `picture`, scaled down to `width` when it is wider.
QImage fitted(const QPixmap& picture, int width) {
    const QImage image = picture.toImage();
    return image.width() <= width ? image : image.scaledToWidth(width, Qt::SmoothTransformation);
}

bool save(const QImage& picture, const QDir& folder, const QString& name) {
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
    window.show();
    window.resize(window.minimumSizeHint());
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
    // The information text as a long text shows it: with its scroll bar.
    ui.infoTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QApplication::processEvents();
    const int room = pictureRoom(*ui.infoTextView);
    // The buttons as close together as they go.
    ui.startButtonsArea->resize(
        std::min(ui.startButtonsArea->width(), ui.startButtonsArea->minimumSizeHint().width()),
        ui.startButtonsArea->height());
    const bool ok = save(fitted(ui.startButtonsArea->grab(), room), folder,
                         QStringLiteral("start-buttons.png")) &&
                    save(fitted(grabLayout(ui.centralWidget, ui.countsLayout), room), folder,
                         QStringLiteral("counts.png"));
    return ok ? 0 : 1;
}
