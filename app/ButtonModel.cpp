/*
 * Stores the on state and emits stateChanged only when the value really changes.
 */
#include "app/ButtonModel.h"

namespace zul {

void ButtonModel::setOn(bool on) {
    if (m_on == on) {
        return;
    }
    m_on = on;
    Q_EMIT stateChanged(on);
}

}  // namespace zul
