/*
 * Forwards a worker's progress calls to the ProgressBarModel as queued calls on the main thread,
 * made in the name of m_context, so the model is changed only there.
 */
#include "app/QueuedProgressIndicator.h"

#include "app/ProgressBarModel.h"
#include "platform/MainThread.h"

namespace zul {

QueuedProgressIndicator::QueuedProgressIndicator(QObject* context, ProgressBarModel& model)
    : m_context(context), m_model(model) {}

void QueuedProgressIndicator::setIndeterminate(bool indeterminate) {
    // Captures the model pointer rather than this, so the queued call does not depend on the
    // indicator still existing when it runs.
    ProgressBarModel* model = &m_model;
    platform::MainThread::invokeQueued(
        m_context, [model, indeterminate] { model->setIndeterminate(indeterminate); });
}

}  // namespace zul
