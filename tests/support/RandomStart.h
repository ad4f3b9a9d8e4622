#pragma once

namespace zul::test {

// The start of a randomised test's generator: ZUL_RANDOM_START when set, a
// new one otherwise; printed, so that a failure can be replayed.
unsigned randomStart();

}  // namespace zul::test
