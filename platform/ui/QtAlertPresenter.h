#pragma once

#include "platform/AlertPresenter.h"

#include <QPointer>
#include <QWidget>

class QMessageBox;

namespace platform {

// Alerts and open panels on Qt Widgets. An application-modal alert is a
// QMessageBox run with exec(); a sheet is a window-modal QMessageBox opened on
// the main window, which returns as soon as it is shown; an open panel is an
// OpenPanelDialog run with exec(). Main thread only.
class QtAlertPresenter : public AlertPresenter {
public:
    explicit QtAlertPresenter(QWidget* mainWindow = nullptr);

    // The window that sheets are attached to.
    void setMainWindow(QWidget* mainWindow) { m_mainWindow = mainWindow; }
    QWidget* mainWindow() const { return m_mainWindow; }

    int runModal(const Alert& alert) override;
    ModalAnswer runModalWithSuppression(const Alert& alert) override;
    void beginSheet(const Alert& alert, std::function<void(int)> completion) override;
    OpenPanelResult runOpenPanel(const OpenPanel& panel) override;

    // The message box of an alert: title as its text, message as its
    // informative text, its buttons in the alert's order, and the
    // suppression check box when the alert shows one. Escape and closing its
    // window answer with the last button, or, for a dismissable alert, put
    // it away without an answer.
    static QMessageBox* makeMessageBox(const Alert& alert, QWidget* parent);
    // The answer code of the button that closed `box`: 1000 for the first;
    // kAlertDismissedReturn for a dismissable alert put away without one.
    static int answerCode(const QMessageBox& box);
    // The title of the suppression check box.
    static const QString kSuppressionButtonTitle;  // "Do not show this message again"

private:
    // Shows the alert application-modal until it is answered; `toFront`
    // brings it before whatever else is active.
    ModalAnswer exec(const Alert& alert, bool toFront);
    QPointer<QWidget> m_mainWindow;
};

}  // namespace platform
