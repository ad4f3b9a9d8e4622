/*
 * Tests that CheckedSize arithmetic on 64-bit sizes turns a negative size, a negative operand or a
 * signed overflow into an uncountable state. value() then reports -1, countable() reports false,
 * and later operations keep the state even when they could not overflow.
 */
#include "platform/CheckedSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zul {
namespace {

using platform::CheckedSize;

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

// 3'000'000'000 × 3'000'000'000 = 9×10^18 still fits below 2^63 − 1 ≈ 9.22×10^18. 2^32 × 2^31 =
// 2^63 exceeds the largest value by one, so it is uncountable.
TEST(CheckedSizeTest, ANegativeOrOverflowingSizeIsUncountableAndStaysSo) {
    const struct {
        const char* what;
        CheckedSize size;
        std::int64_t value;  // -1: uncountable
    } cases[] = {
        {"a product that fits", CheckedSize(3'000'000'000) * 3'000'000'000,
         9'000'000'000'000'000'000},
        {"a product past 2^63", CheckedSize(4'294'967'296) * 2'147'483'648, -1},
        {"a sum that fits", CheckedSize(kLargest - 1) + 1, kLargest},
        {"a sum past 2^63", CheckedSize(kLargest) + 1, -1},
        {"a negative size", CheckedSize(-5), -1},
        {"a negative factor", CheckedSize(5) * -1, -1},
        {"a negative term", CheckedSize(5) + -1, -1},
        {"a product of an uncountable size and 0", CheckedSize(-1) * 0, -1},
        {"a sum of an uncountable size", CheckedSize(kLargest) * 2 + 0, -1},
    };
    // The last two cases show that multiplying an uncountable size by 0, or adding 0 to one, does
    // not make it countable again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.size.value(), c.value);
        EXPECT_EQ(c.size.countable(), c.value >= 0);
    }
}

}  // namespace
}  // namespace zul
