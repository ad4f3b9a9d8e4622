#pragma once

#include "platform/AlertPresenter.h"

#include <QDialog>
#include <QStringList>

class QFileDialog;
class QLabel;

namespace platform {

// The open panel: a message above a file browser.
//
// What the panel lets the user choose follows the request: files, folders or
// both; and, with allowed types, packages. A package (a photo library, for
// instance) is a folder whose name ends in one of the allowed types: the
// browser shows it among the folders, and choosing it (selecting it and
// pressing Open, or opening it with a double-click) chooses the package
// instead of entering it. Any other folder is entered.
class OpenPanelDialog : public QDialog {
    Q_OBJECT

public:
    explicit OpenPanelDialog(const OpenPanel& panel, QWidget* parent = nullptr);

    // The paths chosen when the panel was closed with Open.
    QStringList chosenPaths() const { return m_chosen; }

    // The browser inside the panel (tests select items in it).
    QFileDialog* fileDialog() const { return m_files; }

    // Chooses `paths` as pressing Open with them selected does: true when
    // the panel closed with them, false when it stays open (a folder that is
    // not a package is entered instead).
    bool choose(const QStringList& paths);

private:
    class Browser;

    bool isPackage(const QString& path) const;
    bool packagesOnly() const;

    OpenPanel m_panel;
    QLabel* m_message = nullptr;
    QFileDialog* m_files = nullptr;
    QStringList m_chosen;
};

}  // namespace platform
