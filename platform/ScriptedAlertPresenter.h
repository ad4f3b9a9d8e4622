#pragma once

#include "platform/AlertPresenter.h"

#include <QList>

#include <deque>
#include <mutex>
#include <optional>

namespace platform {

// A presenter that tests script: it records every alert, sheet and panel and
// answers from queued answers. With no queued answer, an application-modal
// alert or panel stays up (the main thread keeps serving events) until the
// test answers it with answerModal()/answerPanel(), as a user would; a sheet
// never waits.
class ScriptedAlertPresenter : public AlertPresenter {
public:
    struct Shown {
        enum class Kind { Modal, Sheet, Panel } kind;
        Alert alert;      // for Modal and Sheet
        OpenPanel panel;  // for Panel
    };

    int runModal(const Alert& alert) override;
    ModalAnswer runModalWithSuppression(const Alert& alert) override;
    void beginSheet(const Alert& alert, std::function<void(int)> completion) override;
    OpenPanelResult runOpenPanel(const OpenPanel& panel) override;

    // Answers given in order to the next modal alerts and panels.
    void queueModalAnswer(int code, bool suppressionButtonOn = false);
    void queuePanelAnswer(const OpenPanelResult& result);
    // Answer every modal alert with its first button and every panel with
    // `panelAnswer` at once (the default: OK for alerts, Open with no items).
    void setAnswerAtOnce(bool atOnce);

    // Answers the alert or panel that is up now (from the main thread, e.g. a
    // timer, or from any other thread).
    void answerModal(int code, bool suppressionButtonOn = false);
    void answerPanel(const OpenPanelResult& result);
    // Runs the completion handler of the oldest unanswered sheet.
    void answerSheet(int code);

    QList<Shown> shown() const;
    int modalWaiting() const;  // alerts and panels up and unanswered
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<Shown> m_shown;
    std::deque<ModalAnswer> m_modalAnswers;
    std::deque<OpenPanelResult> m_panelAnswers;
    std::deque<std::function<void(int)>> m_sheetCompletions;
    std::optional<ModalAnswer> m_pendingModal;
    std::optional<OpenPanelResult> m_pendingPanel;
    int m_waiting = 0;
    bool m_atOnce = true;
};

}  // namespace platform
