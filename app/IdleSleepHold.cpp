/*
 * Takes the platform's no-idle-sleep assertion and keeps its result code and identifier, so that
 * release() releases it only when it was granted.
 */
#include "app/IdleSleepHold.h"

namespace zul {

void IdleSleepHold::take(const QString& name) {
    const auto created = platform::IdleSleepAssertion::create(
        platform::IdleSleepAssertion::kNoIdleSleep, platform::IdleSleepAssertion::kLevelOn, name);
    m_result = created.result;
    m_id = created.id;
    m_held = created.result == platform::IdleSleepAssertion::Success;
}

void IdleSleepHold::release() {
    if (m_held) {
        platform::IdleSleepAssertion::release(m_id);
        m_held = false;
    }
}

}  // namespace zul
