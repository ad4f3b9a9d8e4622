/*
 * Writes each picture from the hostile set into a test directory and hashes it with visualHash.
 * Pictures marked as decoding must give a nonzero hash and log nothing. The others must give 0 and
 * log exactly one line naming the file's URL. A log sink gathers every line under a mutex, so
 * lines logged from other threads are collected too.
 */
#include "detection/VozarEZ.h"
#include "platform/Log.h"

#include "tests/support/HostilePictures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <mutex>

namespace zul {
namespace {

TEST(VisualHashHostileTest, ABadPictureHashesToZeroWithOneLine) {
    const QString dir = test::testHome() + QStringLiteral("/hostile");
    QDir().mkpath(dir);
    std::mutex mutex;
    QStringList logged;
    platform::setLogSink([&](const QString& line) {
        const std::lock_guard lock(mutex);
        logged.append(line);
    });
    VozarEZ vozar;
    for (const test::HostilePicture& picture : test::HostilePictures::all()) {
        SCOPED_TRACE(picture.name.toStdString());
        const QString path = dir + QLatin1Char('/') + picture.name;
        test::TestPictures::writeBytes(path, picture.bytes);
        // Emptied before each picture, so the checks see only that picture's lines.
        logged.clear();
        const QUrl url = QUrl::fromLocalFile(path);
        const std::uint64_t hash = vozar.visualHash(url, false);
        if (picture.decodes) {
            EXPECT_NE(hash, 0u);
            EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(hash, 0u);
            // ASSERT ends the test here, before front() could be read from an empty list.
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(
                logged.front().startsWith(QStringLiteral("Couldn't load image: ") + url.toString()))
                << logged.front().toStdString();
        }
    }
    // The sink's lambda refers to this test's locals, so it is removed before they go.
    platform::setLogSink(nullptr);
}

}  // namespace
}  // namespace zul
