#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace platform {

// A value of any copyable type that threads read and replace whole, without a
// lock of their own: each store swaps in a new immutable copy in one atomic
// step, so a reader gets the old or the new value, never a mix.
template <typename T>
class AtomicValue {
public:
    AtomicValue() : m_value(std::make_shared<const T>()) {}
    explicit AtomicValue(T value) : m_value(std::make_shared<const T>(std::move(value))) {}
    AtomicValue(const AtomicValue&) = delete;
    AtomicValue& operator=(const AtomicValue&) = delete;

    T load() const { return *m_value.load(); }
    void store(T value) { m_value.store(std::make_shared<const T>(std::move(value))); }
    // Stores `value` and gives back the value it replaced.
    T exchange(T value) { return *m_value.exchange(std::make_shared<const T>(std::move(value))); }

private:
    std::atomic<std::shared_ptr<const T>> m_value;
};

}  // namespace platform
