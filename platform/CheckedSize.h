#pragma once

#include <cstdint>

namespace platform {

// A count of bytes or pixels worked out from what a file claims. The
// arithmetic is checked: a negative operand, or a sum or product that does
// not fit in 63 bits, makes the size uncountable, and whatever is worked out
// from an uncountable size stays so. A decode whose need is uncountable is
// refused, never taken for a small one.
class CheckedSize {
public:
    // Uncountable when `value` is negative.
    constexpr CheckedSize(std::int64_t value = 0) : m_value(value < 0 ? kUncountable : value) {}

    bool countable() const { return m_value != kUncountable; }
    // The size; -1 when it is uncountable.
    std::int64_t value() const { return m_value; }

    CheckedSize operator+(CheckedSize other) const;
    CheckedSize operator*(CheckedSize other) const;
    CheckedSize& operator+=(CheckedSize other) { return *this = *this + other; }

private:
    static constexpr std::int64_t kUncountable = -1;

    std::int64_t m_value;
};

}  // namespace platform
