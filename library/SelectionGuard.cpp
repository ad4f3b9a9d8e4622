/*
 * Puts the run's selection back when a guard is destroyed, logging any failure instead of letting
 * it escape.
 */
#include "library/SelectionGuard.h"

#include "library/SBUtils-iPhoto.h"
#include "platform/Log.h"

#include <exception>

namespace zul {

SelectionGuard::~SelectionGuard() {
    try {
        m_sbutils.restoreSelection();
    } catch (const photoapp::ScriptingError& e) {
        platform::log(QStringLiteral("The selection could not be put back: %1: %2")
                          .arg(e.name(), e.reason()));
    } catch (const std::exception& e) {
        platform::log(QStringLiteral("The selection could not be put back: %1")
                          .arg(QString::fromUtf8(e.what())));
    } catch (...) {
        // Every other exception is swallowed too: a destructor is implicitly noexcept, so letting
        // one escape would call std::terminate.
        platform::log(QStringLiteral("The selection could not be put back"));
    }
}

}  // namespace zul
