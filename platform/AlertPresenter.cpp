/*
 * Keeps the process's one alert presenter in an atomic pointer. setCurrent() replaces it, and
 * current() throws InternalInconsistency while none is set.
 */
#include "platform/AlertPresenter.h"

#include "platform/InternalInconsistency.h"

namespace platform {
namespace {

std::atomic<AlertPresenter*> g_current{nullptr};

}  // namespace

AlertPresenter& AlertPresenter::current() {
    AlertPresenter* presenter = g_current.load();
    if (presenter == nullptr) {
        throw InternalInconsistency(QStringLiteral("No alert presenter installed"));
    }
    return *presenter;
}

void AlertPresenter::setCurrent(AlertPresenter* presenter) {
    g_current.store(presenter);
}

}  // namespace platform
