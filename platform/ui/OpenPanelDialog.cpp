/*
 * Builds the open panel as a dialog that holds a message label above a Qt file dialog embedded as
 * a plain widget. Open in the browser and a double-click that enters a package both go to
 * choose(). choose checks every path against the panel's request before closing the dialog with
 * their absolute paths. When types are given and folders are not choosable, only packages (folders
 * named with an allowed type) can be chosen, and ordinary folders are entered instead.
 */
#include "platform/ui/OpenPanelDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace platform {
namespace {

// The nearest folder of `path` that exists; the home folder when none does.
QString existingFolder(const QString& path) {
    // Walks up until a folder exists: for /a/b/c where only /a exists, this gives /a. A path with
    // no existing ancestor ends where its parent is itself.
    QString folder = path.isEmpty() ? QDir::homePath() : QDir::cleanPath(path);
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            return QDir::homePath();
        }
        folder = parent;
    }
    return folder;
}

}  // namespace

// The file browser, embedded as a widget: Open goes through the panel's own
// rules instead of the browser's.
class OpenPanelDialog::Browser : public QFileDialog {
public:
    explicit Browser(OpenPanelDialog* panel) : QFileDialog(panel), m_panel(panel) {}

    // Overriding accept keeps the browser from closing itself; choose decides whether the panel
    // closes.
    void accept() override { m_panel->choose(selectedFiles()); }

private:
    OpenPanelDialog* m_panel;
};

OpenPanelDialog::OpenPanelDialog(const OpenPanel& panel, QWidget* parent)
    : QDialog(parent), m_panel(panel) {
    setWindowTitle(panel.title);
    setObjectName(QStringLiteral("openPanel"));

    m_message = new QLabel(panel.message, this);
    m_message->setObjectName(QStringLiteral("openPanelMessage"));
    m_message->setWordWrap(true);
    m_message->setVisible(!panel.message.isEmpty());

    m_files = new Browser(this);
    // Shown as a child widget in the layout instead of a window of its own.
    m_files->setWindowFlags(Qt::Widget);
    // The Qt dialog is needed for embedding and for the accept override to take effect.
    m_files->setOption(QFileDialog::DontUseNativeDialog, true);
    m_files->setAcceptMode(QFileDialog::AcceptOpen);
    m_files->setLabelText(QFileDialog::Accept, tr("Open"));
    if (panel.canChooseDirectories || packagesOnly()) {
        // Folders must stay choosable; files are shown when they may be chosen.
        m_files->setFileMode(QFileDialog::Directory);
        // With files and folders both choosable and no types, files stay visible; in packages-only
        // mode only folders are shown, since packages are folders.
        m_files->setOption(QFileDialog::ShowDirsOnly, !panel.canChooseFiles || packagesOnly());
    } else {
        m_files->setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    m_files->setDirectory(existingFolder(panel.directory));

    // A double-click enters a folder; on a package it chooses the package.
    connect(m_files, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
        // Entering an ordinary folder just browses it; entering a package closes the panel with
        // it.
        if (isPackage(folder)) {
            choose({folder});
        }
    });
    connect(m_files, &QFileDialog::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_files);
    resize(720, 480);
}

bool OpenPanelDialog::packagesOnly() const {
    // For example, allowed types {"photoslibrary"} with folders not choosable makes packages the
    // only choice.
    return !m_panel.allowedFileTypes.isEmpty() && !m_panel.canChooseDirectories;
}

bool OpenPanelDialog::isPackage(const QString& path) const {
    const QFileInfo info(path);
    if (!info.isDir()) {
        return false;
    }
    for (const QString& type : m_panel.allowedFileTypes) {
        // "Trip.PhotosLibrary" matches type "photoslibrary" because case is ignored; a plain file
        // never counts as a package.
        if (info.fileName().endsWith(QLatin1Char('.') + type, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool OpenPanelDialog::choose(const QStringList& paths) {
    if (paths.isEmpty()) {
        return false;
    }
    QStringList chosen;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            // One missing path rejects the whole selection.
            return false;
        }
        const bool package = isPackage(path);
        if (info.isDir() && !package && (packagesOnly() || !m_panel.canChooseDirectories)) {
            // The browser enters the folder instead, as the panel's rules ask for plain folders
            // here.
            m_files->setDirectory(path);
            return false;
        }
        // A plain file fails when only packages may be chosen or files are not allowed.
        if (!info.isDir() && (packagesOnly() || !m_panel.canChooseFiles)) {
            return false;
        }
        chosen.append(info.absoluteFilePath());
    }
    if (!m_panel.allowsMultipleSelection) {
        // A single-choice panel keeps only the first path.
        chosen = chosen.mid(0, 1);
    }
    m_chosen = chosen;
    // Calls the QDialog accept of the panel, not the Browser's overridden accept.
    QDialog::accept();
    return true;
}

}  // namespace platform
