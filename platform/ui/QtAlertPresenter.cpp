/*
 * Turns Alert requests into QMessageBox dialogs and OpenPanel requests into OpenPanelDialog. Each
 * button carries its answer code as a dynamic property, counting up from kAlertFirstButtonReturn.
 * answerCode reads back the code of the clicked button, the escape button, or the dismissal mark
 * set by DismissableMessageBox. Modal alerts and open panels run with exec() while a ModalSession
 * object is held, and they are destroyed on return. Sheets open window-modal, report through their
 * completion callback when finished, and delete themselves on close.
 */
#include "platform/ui/QtAlertPresenter.h"

#include "platform/ui/OpenPanelDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace platform {
namespace {

const char* const kAnswerProperty = "zulAnswerCode";
const char* const kDismissedProperty = "zulDismissed";

// A message box that Escape and its window's close button put away without
// a button: the message box's own handling would answer with its escape
// button, which it picks itself when none is set.
class DismissableMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Escape matches the Cancel sequence; reject hides the box with no clicked button.
        if (event->matches(QKeySequence::Cancel)) {
            dismiss();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        // A box closed after a button click keeps that button's answer; only a close without one
        // is marked dismissed.
        if (clickedButton() == nullptr) {
            setProperty(kDismissedProperty, true);
        }
        // The dialog's own handling: a visible box is rejected and hides.
        QDialog::closeEvent(event);
    }

private:
    void dismiss() {
        setProperty(kDismissedProperty, true);
        reject();
    }
};

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
        case AlertStyle::Warning:
            return QMessageBox::Warning;
        case AlertStyle::Informational:
            return QMessageBox::Information;
        case AlertStyle::Critical:
            return QMessageBox::Critical;
    }
    // Reached only by a value outside the three handled styles.
    return QMessageBox::Warning;
}

}  // namespace

const QString QtAlertPresenter::kSuppressionButtonTitle =
    QStringLiteral("Do not show this message again");

QtAlertPresenter::QtAlertPresenter(QWidget* mainWindow) : m_mainWindow(mainWindow) {}

QMessageBox* QtAlertPresenter::makeMessageBox(const Alert& alert, QWidget* parent) {
    // Only dismissable alerts get the subclass that marks Escape and close as dismissal.
    auto* box = alert.dismissable ? new DismissableMessageBox(parent) : new QMessageBox(parent);
    box->setObjectName(QStringLiteral("alert"));
    box->setIcon(iconFor(alert.style));
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    const QStringList titles =
        alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    QPushButton* last = nullptr;
    for (int i = 0; i < titles.size(); ++i) {
        // The first button is the default; the rest follow it in order.
        last =
            box->addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        // Three buttons answer kAlertFirstButtonReturn, +1 and +2 in the order given.
        last->setProperty(kAnswerProperty, kAlertFirstButtonReturn + i);
        if (i == 0) {
            box->setDefaultButton(last);
        }
    }
    // Escape, or closing the window, answers with the last button unless the
    // alert may be put away without an answer.
    if (!alert.dismissable) {
        // With buttons Save and Cancel, Escape answers Cancel's code.
        box->setEscapeButton(last);
    }
    if (alert.showsSuppressionButton) {
        auto* suppression = new QCheckBox(kSuppressionButtonTitle, box);
        suppression->setObjectName(QStringLiteral("suppressionButton"));
        suppression->setFont(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont));
        box->setCheckBox(suppression);
    }
    return box;
}

int QtAlertPresenter::answerCode(const QMessageBox& box) {
    // The dismissal mark is checked first, since a dismissed box has no clicked button.
    if (box.property(kDismissedProperty).toBool()) {
        return kAlertDismissedReturn;
    }
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == nullptr) {
        // Closing a box that is not dismissable, with no click, counts as its escape button.
        clicked = box.escapeButton();
    }
    return clicked != nullptr ? clicked->property(kAnswerProperty).toInt()
                              : kAlertFirstButtonReturn;
}

int QtAlertPresenter::runModal(const Alert& alert) {
    return exec(alert, false).code;
}

ModalAnswer QtAlertPresenter::runModalWithSuppression(const Alert& alert) {
    return exec(alert, true);
}

ModalAnswer QtAlertPresenter::exec(const Alert& alert, bool toFront) {
    ModalSession session;
    QMessageBox* box = makeMessageBox(alert, m_mainWindow);
    box->setWindowModality(Qt::ApplicationModal);
    // Only the suppression variant asks for this, and only while another application is active.
    if (toFront && QGuiApplication::applicationState() != Qt::ApplicationActive) {
        // Brought to the front once it shows, whatever else is active.
        QTimer::singleShot(0, box, [box] {
            box->raise();
            box->activateWindow();
        });
    }
    box->exec();
    // The answer and the check box state are read before the box is deleted.
    const ModalAnswer answer{answerCode(*box),
                             box->checkBox() != nullptr && box->checkBox()->isChecked()};
    delete box;
    return answer;
}

void QtAlertPresenter::beginSheet(const Alert& alert, std::function<void(int)> completion) {
    QWidget* window = qobject_cast<QWidget*>(alert.sheetWindow.data());
    // A sheet window that is null or not a widget falls back to the main window, which may itself
    // be null.
    QMessageBox* box = makeMessageBox(alert, window != nullptr ? window : m_mainWindow.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, completion = std::move(completion)](int) {
                         if (completion) {
                             // finished fires while the box still exists; deletion on close comes
                             // afterwards, so reading its answer here is in time.
                             completion(answerCode(*box));
                         }
                     });
    box->open();  // window-modal on its parent; shown when open() returns
}

OpenPanelResult QtAlertPresenter::runOpenPanel(const OpenPanel& panel) {
    ModalSession session;
    OpenPanelDialog dialog(panel, m_mainWindow);
    dialog.setWindowModality(Qt::ApplicationModal);
    OpenPanelResult result;
    // Only choose() accepts the dialog, so Accepted means the paths passed the panel's checks.
    result.ok = dialog.exec() == QDialog::Accepted;
    if (result.ok) {
        for (const QString& path : dialog.chosenPaths()) {
            // Each chosen absolute path becomes a file URL.
            result.urls.append(QUrl::fromLocalFile(path));
        }
    }
    return result;
}

}  // namespace platform
