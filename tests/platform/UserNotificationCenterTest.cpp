/*
 * Tests for the shared UserNotificationCenter::defaultCenter(). Each delivery is recorded in a
 * bounded list whether or not it is shown, and deliverNotification returns true only when the
 * desktop service received it. Without a bus, the session bus address points at a socket that does
 * not exist. The fixture instead starts a private bus with a fake notification service and points
 * the address at it. Because the center is shared, each test clears the delivered list and the
 * fixture removes any presentation filter.
 */
#include "platform/UserNotificationCenter.h"

#include "tests/platform/FakeNotifications.h"
#include "tests/platform/PrivateBus.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::UserNotification;
using platform::UserNotificationCenter;

// Carries the default sound name, which the service receives as a "sound-name" hint. The second
// case below has an empty sound name and gets no such hint.
const UserNotification kScanComplete{QStringLiteral("Scan Complete!"),
                                     QStringLiteral("3 duplicates found."),
                                     platform::kUserNotificationDefaultSoundName};

// Points the session bus address at a socket that does not exist in `dir`.
void withoutSessionBus(const QTemporaryDir& dir) {
    // The socket file "no-bus" is never created, so every attempt to reach the session bus fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            (QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus"))).toUtf8());
}

TEST(UserNotificationCenterTest, WithoutASessionBusTheNotificationIsRecordedButNotShown) {
    QTemporaryDir dir;
    withoutSessionBus(dir);
    UserNotificationCenter& center = UserNotificationCenter::defaultCenter();
    // The center outlives each test, so notifications from earlier tests are cleared first.
    center.clearDelivered();
    EXPECT_FALSE(center.deliverNotification(kScanComplete));
    ASSERT_EQ(center.deliveredNotifications().size(), 1);
    EXPECT_EQ(center.deliveredNotifications()[0].title, QStringLiteral("Scan Complete!"));
}

TEST(UserNotificationCenterTest, OnlyTheLatestNotificationsAreKept) {
    QTemporaryDir dir;
    withoutSessionBus(dir);
    UserNotificationCenter& center = UserNotificationCenter::defaultCenter();
    center.clearDelivered();
    const qsizetype kept = UserNotificationCenter::kKeptNotifications;
    for (qsizetype i = 0; i < kept + 3; ++i) {
        // kept + 3 deliveries drop the three oldest (titles "0", "1" and "2"). The oldest one kept
        // is "3" and the newest is kept + 2.
        center.deliverNotification({QString::number(i), QString(), QString()});
    }
    const QList<UserNotification> delivered = center.deliveredNotifications();
    ASSERT_EQ(delivered.size(), kept);
    EXPECT_EQ(delivered.constFirst().title, QStringLiteral("3"));
    EXPECT_EQ(delivered.constLast().title, QString::number(kept + 2));
}

class WithNotificationService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bus.isRunning()) << m_bus.error().toStdString();
        // The fake service is registered on the private bus before the environment points the
        // center at that bus.
        ASSERT_TRUE(m_service.serve(m_bus.address()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        UserNotificationCenter::defaultCenter().clearDelivered();
    }
    // Removing the filter keeps a declining predicate from one test affecting the next.
    void TearDown() override { UserNotificationCenter::defaultCenter().setShouldPresent(nullptr); }

    zul::test::PrivateBus m_bus;
    zul::test::FakeNotifications m_service;
};

TEST_F(WithNotificationService, NotificationReachesTheDesktop) {
    const struct {
        UserNotification notification;
        bool sound;
    } cases[] = {
        {kScanComplete, true},
        {{QStringLiteral("Scan Complete!"), QStringLiteral("quiet"), QString()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notification.informativeText.toStdString());
        EXPECT_TRUE(UserNotificationCenter::defaultCenter().deliverNotification(c.notification));
        const auto shown = m_service.shown();
        ASSERT_FALSE(shown.isEmpty());
        // The application name is "ZUL" for every notification, whatever its content.
        EXPECT_EQ(shown.constLast().appName, QStringLiteral("ZUL"));
        EXPECT_EQ(shown.constLast().summary, c.notification.title);
        EXPECT_EQ(shown.constLast().body, c.notification.informativeText);
        EXPECT_EQ(shown.constLast().hints.contains(QStringLiteral("sound-name")), c.sound);
    }
}

TEST_F(WithNotificationService, DeclinedNotificationIsRecordedButNotShown) {
    UserNotificationCenter& center = UserNotificationCenter::defaultCenter();
    // A predicate that returns false makes delivery return false. The notification is still
    // recorded but never reaches the service.
    center.setShouldPresent([](const UserNotification&) { return false; });
    EXPECT_FALSE(center.deliverNotification(kScanComplete));
    EXPECT_EQ(center.deliveredNotifications().size(), 1);
    EXPECT_TRUE(m_service.shown().isEmpty());
}

}  // namespace
