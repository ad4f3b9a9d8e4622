#pragma once

#include "platform/IdleSleepAssertion.h"

#include <QString>

#include <cstdint>

namespace zul {

// The idle-sleep assertion that keeps the machine awake while a run lasts:
// taken at the run's start, released at its end. A refusal is not reported;
// the run goes on without it and release() then releases nothing.
class IdleSleepHold {
public:
    IdleSleepHold() = default;
    ~IdleSleepHold() { release(); }
    IdleSleepHold(const IdleSleepHold&) = delete;
    IdleSleepHold& operator=(const IdleSleepHold&) = delete;

    // Asks for the assertion under `name` (a held one must be released first).
    void take(const QString& name);
    void release();

    // The result code of the last request (0: granted) and its identifier.
    std::int32_t result() const { return m_result; }
    platform::IdleSleepAssertion::AssertionID id() const { return m_id; }
    bool held() const { return m_held; }

private:
    std::int32_t m_result = platform::IdleSleepAssertion::NoSystemBus;
    platform::IdleSleepAssertion::AssertionID m_id = 0;
    bool m_held = false;
};

}  // namespace zul
