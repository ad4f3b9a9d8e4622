/*
 * Returns ZUL_RANDOM_START read as an unsigned number when it is set, otherwise a fresh
 * random_device value. It prints the value either way, so a failing run can be replayed.
 */
#include "tests/support/RandomStart.h"

#include <QByteArray>
#include <QtGlobal>

#include <iostream>
#include <random>

namespace zul::test {

unsigned randomStart() {
    const QByteArray given = qgetenv("ZUL_RANDOM_START");
    const unsigned start = given.isEmpty() ? std::random_device()() : given.toUInt();
    std::cout << "random start " << start << " (ZUL_RANDOM_START=" << start << " replays it)\n";
    return start;
}

}  // namespace zul::test
