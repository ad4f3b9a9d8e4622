/*
 * Checked addition and multiplication: an uncountable operand or an int64 overflow gives an
 * uncountable result.
 */
#include "platform/CheckedSize.h"

namespace platform {

CheckedSize CheckedSize::operator+(CheckedSize other) const {
    std::int64_t sum = 0;
    if (!countable() || !other.countable() ||
        __builtin_add_overflow(m_value, other.m_value, &sum)) {
        return CheckedSize(kUncountable);
    }
    return CheckedSize(sum);
}

CheckedSize CheckedSize::operator*(CheckedSize other) const {
    std::int64_t product = 0;
    // For example 2^32 * 2^32 overflows, so the product is uncountable, not a wrapped value.
    if (!countable() || !other.countable() ||
        __builtin_mul_overflow(m_value, other.m_value, &product)) {
        return CheckedSize(kUncountable);
    }
    return CheckedSize(product);
}

}  // namespace platform
