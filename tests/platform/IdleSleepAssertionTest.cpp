/*
 * Tests IdleSleepAssertion against a fake login manager on a private bus. Each call reaches that
 * bus through DBUS_SYSTEM_BUS_ADDRESS, which is set before the call. The fixture starts the bus
 * and the fake first, then sets the address. The tests check the Inhibit call that is made and
 * that a granted lock stays open until it is released. They also check that refusal and a missing
 * bus give a non-Success result with id 0 and nothing held, and that only the idle-sleep type at
 * level on talks to logind.
 */
#include "platform/IdleSleepAssertion.h"

#include "tests/platform/FakeLogind.h"
#include "tests/platform/PrivateBus.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::IdleSleepAssertion;

// The reason is passed as Inhibit's why argument and checked against it.
const QString kName = QStringLiteral("ZUL scan in progress");

void useSystemBus(const QString& address) {
    // The variable is set for the whole process and keeps its value after the test, so each test
    // sets it before calling create.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
}

TEST(IdleSleepAssertionTest, WithoutASystemBusTheAnswerIsNonZeroAndImmediate) {
    QTemporaryDir dir;
    // A name inside a fresh temporary directory, where nothing is listening.
    useSystemBus(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    QElapsedTimer clock;
    clock.start();
    const auto created = IdleSleepAssertion::create(IdleSleepAssertion::kNoIdleSleep,
                                                    IdleSleepAssertion::kLevelOn, kName);
    EXPECT_EQ(created.result, IdleSleepAssertion::NoSystemBus);
    EXPECT_EQ(created.id, 0u);
    // No call waits for an answer (a D-Bus call would give up after 25 s);
    // the bound leaves room for a machine whose every core is busy.
    EXPECT_LT(clock.elapsed(), 10000);
    // heldCount is read through the class, so each test leaves it at 0 by releasing whatever it
    // created.
    EXPECT_EQ(IdleSleepAssertion::heldCount(), 0);
}

class WithLogind : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the bus must run before the fake can serve on it, and the address is
        // set only once the fake has registered. ASSERT stops the test at the first failure.
        ASSERT_TRUE(m_bus.isRunning()) << m_bus.error().toStdString();
        ASSERT_TRUE(m_logind.serve(m_bus.address()));
        useSystemBus(m_bus.address());
    }

    // Members are destroyed in reverse order, so the fake disconnects before the private bus goes
    // away.
    zul::test::PrivateBus m_bus;
    zul::test::FakeLogind m_logind;
};

TEST_F(WithLogind, GrantedLockLastsUntilReleased) {
    const auto created = IdleSleepAssertion::create(IdleSleepAssertion::kNoIdleSleep,
                                                    IdleSleepAssertion::kLevelOn, kName);
    ASSERT_EQ(created.result, IdleSleepAssertion::Success);
    EXPECT_NE(created.id, 0u);

    const auto calls = m_logind.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].what, QStringLiteral("idle:sleep"));
    EXPECT_EQ(calls[0].who, QStringLiteral("ZUL"));
    EXPECT_EQ(calls[0].why, kName);
    EXPECT_EQ(calls[0].mode, QStringLiteral("block"));
    // No wait is given: the lock must already be open straight after create.
    EXPECT_TRUE(m_logind.lockHeld(0));
    EXPECT_EQ(IdleSleepAssertion::heldCount(), 1);

    EXPECT_EQ(IdleSleepAssertion::release(created.id), IdleSleepAssertion::Success);
    // Up to 2000 ms is allowed for the hang-up to show in the fake's pipe.
    EXPECT_FALSE(m_logind.lockHeld(0, 2000));
    // Releasing the same id a second time answers NotFound.
    EXPECT_EQ(IdleSleepAssertion::release(created.id), IdleSleepAssertion::NotFound);
    EXPECT_EQ(IdleSleepAssertion::heldCount(), 0);
}

TEST_F(WithLogind, TwoAssertionsAreReleasedOneByOne) {
    const auto first = IdleSleepAssertion::create(IdleSleepAssertion::kNoIdleSleep,
                                                  IdleSleepAssertion::kLevelOn, kName);
    const auto second = IdleSleepAssertion::create(IdleSleepAssertion::kNoIdleSleep,
                                                   IdleSleepAssertion::kLevelOn, kName);
    ASSERT_EQ(first.result, IdleSleepAssertion::Success);
    ASSERT_EQ(second.result, IdleSleepAssertion::Success);
    EXPECT_NE(first.id, second.id);
    IdleSleepAssertion::release(first.id);
    // Locks are indexed in grant order, so releasing the first closes lock 0 while lock 1 stays
    // open.
    EXPECT_FALSE(m_logind.lockHeld(0, 2000));
    EXPECT_TRUE(m_logind.lockHeld(1));
    IdleSleepAssertion::release(second.id);
    EXPECT_FALSE(m_logind.lockHeld(1, 2000));
}

TEST_F(WithLogind, RefusalAnswersNonZeroAndHoldsNothing) {
    m_logind.setRefusing(true);
    const auto created = IdleSleepAssertion::create(IdleSleepAssertion::kNoIdleSleep,
                                                    IdleSleepAssertion::kLevelOn, kName);
    EXPECT_EQ(created.result, IdleSleepAssertion::Refused);
    EXPECT_EQ(created.id, 0u);
    // The refused request still reached logind once, so Refused comes from logind's answer.
    EXPECT_EQ(m_logind.calls().size(), 1);
    EXPECT_EQ(IdleSleepAssertion::heldCount(), 0);
}

TEST_F(WithLogind, OnlyTheIdleSleepTypeAtLevelOnAsksLogind) {
    const auto unknown = IdleSleepAssertion::create(QStringLiteral("NoDisplaySleepAssertion"),
                                                    IdleSleepAssertion::kLevelOn, kName);
    // A type other than kNoIdleSleep is rejected as BadArgument.
    EXPECT_EQ(unknown.result, IdleSleepAssertion::BadArgument);

    const auto off = IdleSleepAssertion::create(IdleSleepAssertion::kNoIdleSleep,
                                                IdleSleepAssertion::kLevelOff, kName);
    // Level off still succeeds and gives an id that can be released, yet the empty call list shows
    // that no Inhibit was made.
    EXPECT_EQ(off.result, IdleSleepAssertion::Success);
    EXPECT_EQ(IdleSleepAssertion::release(off.id), IdleSleepAssertion::Success);
    EXPECT_TRUE(m_logind.calls().isEmpty());
}

}  // namespace
