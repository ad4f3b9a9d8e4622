/*
 * Every setter, including the animation start and stop, goes through update. update stores the
 * value and emits changed only when the value differs, so the window refreshes once per real
 * change and not for repeated values.
 */
#include "app/ProgressBarModel.h"

namespace zul {

template <typename T>
void ProgressBarModel::update(T& field, T value) {
    // Compares with ==, so a NaN double never equals itself and setting NaN emits changed every
    // time.
    if (field == value) {
        return;
    }
    field = value;
    Q_EMIT changed();
}

void ProgressBarModel::setMinValue(double value) {
    update(m_minValue, value);
}

void ProgressBarModel::setMaxValue(double value) {
    update(m_maxValue, value);
}

void ProgressBarModel::setDoubleValue(double value) {
    update(m_doubleValue, value);
}

void ProgressBarModel::setIndeterminate(bool indeterminate) {
    update(m_indeterminate, indeterminate);
}

void ProgressBarModel::setUsesThreadedAnimation(bool threaded) {
    update(m_usesThreadedAnimation, threaded);
}

void ProgressBarModel::startAnimation() {
    update(m_animating, true);
}

void ProgressBarModel::stopAnimation() {
    update(m_animating, false);
}

}  // namespace zul
