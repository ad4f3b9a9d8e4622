#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

namespace platform {

// Answer code of an alert's first button; the n-th button answers 1000 + n - 1.
inline constexpr int kAlertFirstButtonReturn = 1000;
// Answer code of a dismissable alert put away without a button.
inline constexpr int kAlertDismissedReturn = 0;

enum class AlertStyle { Warning, Informational, Critical };

struct Alert {
    QString messageText;      // the bold line (the title a caller gives)
    QString informativeText;  // the text below it (the message a caller gives)
    QStringList buttons;      // in order; empty means one "OK" button
    // The window a sheet attaches to; null: the main window.
    QPointer<QObject> sheetWindow;
    AlertStyle style = AlertStyle::Warning;
    // A check box "Do not show this message again" under the text, in the
    // small font; its state comes back with the answer.
    bool showsSuppressionButton = false;
    // Escape and closing the window put the alert away without an answer
    // (kAlertDismissedReturn); otherwise they answer with the last button.
    bool dismissable = false;
};

// The answer to an application-modal alert.
struct ModalAnswer {
    int code = kAlertFirstButtonReturn;
    bool suppressionButtonOn = false;  // the check box, when the alert shows one
};

struct OpenPanel {
    QString title;
    QString message;
    QString directory;  // where the panel starts
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    // Package suffixes that may be chosen (without the dot). A package is a
    // directory here, so a panel restricted to packages chooses directories.
    QStringList allowedFileTypes;
};

struct OpenPanelResult {
    bool ok = false;  // the user pressed Open
    QList<QUrl> urls;
};

// Shows alerts and open panels. Every member is called on the main thread.
// One presenter serves the process: the Qt one in the application, a scripted
// one in tests.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Application-modal; returns the answer code once the user has answered.
    virtual int runModal(const Alert& alert) = 0;
    // The same, with the state of the suppression check box. The alert
    // brings the application to the front first when it is not there.
    virtual ModalAnswer runModalWithSuppression(const Alert& alert) {
        return {runModal(alert), false};
    }
    // A sheet on the main window: returns once it is up; the completion
    // handler (if any) gets the answer code later, on the main thread.
    virtual void beginSheet(const Alert& alert, std::function<void(int)> completion) = 0;
    // Application-modal open panel.
    virtual OpenPanelResult runOpenPanel(const OpenPanel& panel) = 0;

    static AlertPresenter& current();
    static void setCurrent(AlertPresenter* presenter);

    // True while an application-modal alert or panel is up.
    static bool modalSessionActive() { return s_modalDepth.load() > 0; }

protected:
    // Held for the time an application-modal alert or panel is up.
    class ModalSession {
    public:
        ModalSession() { ++s_modalDepth; }
        ~ModalSession() { --s_modalDepth; }
        ModalSession(const ModalSession&) = delete;
        ModalSession& operator=(const ModalSession&) = delete;
    };

private:
    static inline std::atomic<int> s_modalDepth{0};
};

}  // namespace platform
