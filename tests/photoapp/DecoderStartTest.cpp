#include "photoapp/PictureMetadata.h"
#include "platform/PictureDecoder.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The first import check and the first hash of a process may come at once,
// on threads of their own: the decoding libraries start once for both.
// (Nothing in this process may have started libvips before.)
TEST(DecoderStartTest, TheImportCheckAndTheHashMayStartTogether) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("not-a-picture.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, 'x'));
    file.close();

    constexpr int kEach = 4;
    std::atomic<int> ready{0};
    const auto together = [&ready] {
        ++ready;
        EXPECT_TRUE(zul::test::waitUntil([&ready] { return ready.load() >= 2 * kEach; },
                                         "every thread to be ready", zul::test::kWaitDeadline,
                                         std::chrono::microseconds(0)));
    };
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int i = 0; i < kEach; ++i) {
        threads.emplace_back([&] {
            together();
            QString whyNot;
            refused += photoapp::PictureMetadata::read(path, &whyNot) ? 0 : 1;
        });
        threads.emplace_back([&] {
            together();
            QString note;
            refused += platform::PictureDecoder::thumbnails(path, {8}, {}, note).empty() ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(refused.load(), 2 * kEach);
}

}  // namespace
