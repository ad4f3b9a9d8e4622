/*
 * Stands in for the platform's alert presenter in tests. Each call records itself in m_shown under
 * one mutex, then answers from the front of a queue, from the at-once default, or by serving
 * events on the calling thread until a timer or another thread fills the pending slot. Modal
 * alerts and panels share that flow. Sheets only store their completion, which answerSheet runs in
 * the order the sheets began.
 */
#include "platform/ScriptedAlertPresenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace platform {
namespace {

// Serves the main thread's events until `answered` holds.
template <typename Pred>
void serveEventsUntil(Pred answered) {
    // The predicate takes the mutex on each check, so an answerModal or answerPanel from any
    // thread is seen within one pass. processEvents is capped at 10 ms so the check still runs
    // while events keep arriving, and the 1 ms sleep keeps the loop from spinning when none come.
    while (!answered()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

}  // namespace

int ScriptedAlertPresenter::runModal(const Alert& alert) {
    return runModalWithSuppression(alert).code;
}

ModalAnswer ScriptedAlertPresenter::runModalWithSuppression(const Alert& alert) {
    ModalSession session;
    {
        std::lock_guard lock(m_mutex);
        m_shown.append({Shown::Kind::Modal, alert, {}});
        // A queued answer wins over the at-once setting and is used up: two queued answers serve
        // the next two alerts in order.
        if (!m_modalAnswers.empty()) {
            const ModalAnswer answer = m_modalAnswers.front();
            m_modalAnswers.pop_front();
            return answer;
        }
        if (m_atOnce) {
            // A default-constructed ModalAnswer, given without waiting.
            return {};
        }
        // Counted under the same lock that records the alert, so a test that sees modalWaiting()
        // rise also finds the alert in shown().
        ++m_waiting;
    }
    ModalAnswer answer;
    serveEventsUntil([&] {
        std::lock_guard lock(m_mutex);
        if (!m_pendingModal) {
            return false;
        }
        answer = *m_pendingModal;
        // Emptied so that the answer serves only this caller; the next alert waits for a new one.
        m_pendingModal.reset();
        --m_waiting;
        return true;
    });
    return answer;
}

void ScriptedAlertPresenter::beginSheet(const Alert& alert, std::function<void(int)> completion) {
    std::lock_guard lock(m_mutex);
    m_shown.append({Shown::Kind::Sheet, alert, {}});
    m_sheetCompletions.push_back(std::move(completion));
}

OpenPanelResult ScriptedAlertPresenter::runOpenPanel(const OpenPanel& panel) {
    ModalSession session;
    {
        std::lock_guard lock(m_mutex);
        m_shown.append({Shown::Kind::Panel, {}, panel});
        if (!m_panelAnswers.empty()) {
            OpenPanelResult result = m_panelAnswers.front();
            m_panelAnswers.pop_front();
            return result;
        }
        if (m_atOnce) {
            return OpenPanelResult{true, {}};
        }
        ++m_waiting;
    }
    OpenPanelResult result;
    serveEventsUntil([&] {
        std::lock_guard lock(m_mutex);
        if (!m_pendingPanel) {
            return false;
        }
        result = *m_pendingPanel;
        m_pendingPanel.reset();
        --m_waiting;
        return true;
    });
    return result;
}

void ScriptedAlertPresenter::queueModalAnswer(int code, bool suppressionButtonOn) {
    std::lock_guard lock(m_mutex);
    m_modalAnswers.push_back({code, suppressionButtonOn});
}

void ScriptedAlertPresenter::queuePanelAnswer(const OpenPanelResult& result) {
    std::lock_guard lock(m_mutex);
    m_panelAnswers.push_back(result);
}

void ScriptedAlertPresenter::setAnswerAtOnce(bool atOnce) {
    std::lock_guard lock(m_mutex);
    m_atOnce = atOnce;
}

void ScriptedAlertPresenter::answerModal(int code, bool suppressionButtonOn) {
    std::lock_guard lock(m_mutex);
    m_pendingModal = ModalAnswer{code, suppressionButtonOn};
}

void ScriptedAlertPresenter::answerPanel(const OpenPanelResult& result) {
    std::lock_guard lock(m_mutex);
    m_pendingPanel = result;
}

void ScriptedAlertPresenter::answerSheet(int code) {
    std::function<void(int)> completion;
    {
        std::lock_guard lock(m_mutex);
        if (m_sheetCompletions.empty()) {
            return;
        }
        // Taken out under the lock but run after the lock is released, so the completion can call
        // back into the presenter, for instance to begin another sheet, without blocking on the
        // non-recursive mutex.
        completion = std::move(m_sheetCompletions.front());
        m_sheetCompletions.pop_front();
    }
    if (completion) {
        completion(code);
    }
}

QList<ScriptedAlertPresenter::Shown> ScriptedAlertPresenter::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

int ScriptedAlertPresenter::modalWaiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void ScriptedAlertPresenter::clear() {
    std::lock_guard lock(m_mutex);
    m_shown.clear();
    m_modalAnswers.clear();
    m_panelAnswers.clear();
    m_sheetCompletions.clear();
    m_pendingModal.reset();
    m_pendingPanel.reset();
}

}  // namespace platform
