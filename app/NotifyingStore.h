#pragma once

// How a property of the application delegate changes: its value is stored in
// one atomic step, and its observers are told when it changed.

#include "platform/AtomicValue.h"

#include <atomic>

namespace zul::notifying {

template <typename T, typename Notify>
void storeAndNotify(std::atomic<T>& field, T value, Notify notify) {
    if (field.exchange(value) != value) {
        notify(value);
    }
}

template <typename T, typename Notify>
void storeAndNotify(platform::AtomicValue<T>& field, T value, Notify notify) {
    if (field.exchange(value) != value) {
        notify(value);
    }
}

}  // namespace zul::notifying
