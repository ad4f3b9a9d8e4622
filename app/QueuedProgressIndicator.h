#pragma once

#include "library/ProgressIndicator.h"

class QObject;

namespace zul {

class ProgressBarModel;

// What a worker gets as the progress indicator: every change is queued to the
// main thread, behind the worker's earlier progress calls.
class QueuedProgressIndicator : public ProgressIndicator {
public:
    // `model` is changed on the main thread in the name of `context`; both
    // outlive this indicator.
    QueuedProgressIndicator(QObject* context, ProgressBarModel& model);

    void setIndeterminate(bool indeterminate) override;

private:
    QObject* m_context;
    ProgressBarModel& m_model;
};

}  // namespace zul
