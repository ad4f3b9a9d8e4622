/*
 * Tests BoundedFileIo, an Exiv2 BasicIo on a file that throws Exhausted when a reader keeps
 * calling without end. Each test uses a fresh file of 4,096 'x' bytes. Walking the file a few
 * times with getb and read, then reopening it, must pass. Repeating a step that makes no progress
 * must throw within callsFor's count for the file's size. A read asking for a huge length must get
 * no more than what is left.
 */
#include "photoapp/BoundedFileIo.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using photoapp::BoundedFileIo;

namespace {

constexpr long kFileBytes = 4096;

class BoundedFileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = (zul::test::testHome() + QStringLiteral("/bytes.bin")).toStdString();
        zul::test::TestPictures::writeBytes(QString::fromStdString(m_path),
                                            QByteArray(kFileBytes, 'x'));
    }
    std::string m_path;
};

TEST_F(BoundedFileIoTest, AReaderThatWalksTheFileOnceIsNeverStopped) {
    BoundedFileIo io(m_path);
    ASSERT_EQ(io.open(), 0);
    std::vector<Exiv2::byte> buffer(kFileBytes);
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass: byte by byte, in chunks, and the whole at once.
        ASSERT_EQ(io.seek(0L, Exiv2::BasicIo::beg), 0);
        for (long i = 0; i < 16; ++i) {
            EXPECT_EQ(io.getb(), 'x');
        }
        EXPECT_EQ(io.read(buffer.data(), 1024), 1024);
        // read(n) answers a buffer of what was read: 4,096 - 16 - 1,024 = 3,056 bytes remain.
        EXPECT_EQ(io.read(kFileBytes).size_, kFileBytes - 1024 - 16);
    }
    io.close();
    ASSERT_EQ(io.open(), 0);
    EXPECT_EQ(io.read(buffer.data(), kFileBytes), kFileBytes) << "opened again, read again";
}

TEST_F(BoundedFileIoTest, AReaderThatGoesOnWithoutEndIsStopped) {
    struct Case {
        const char* what;
        std::function<void(BoundedFileIo&)> step;
    };
    std::vector<Exiv2::byte> buffer(kFileBytes);
    const Case cases[] = {
        {"reads the same bytes again and again",
         [&](BoundedFileIo& io) {
             io.seek(0L, Exiv2::BasicIo::beg);
             io.read(buffer.data(), kFileBytes);
         }},
        {"asks for bytes past the end", [&](BoundedFileIo& io) { io.read(buffer.data(), 8); }},
        {"seeks back and forth", [](BoundedFileIo& io) { io.seek(0L, Exiv2::BasicIo::beg); }},
        {"takes a byte at a time, going nowhere",
         [](BoundedFileIo& io) {
             io.seek(-1L, Exiv2::BasicIo::cur);
             io.getb();
         }},
        {"maps the file again and again",
         [](BoundedFileIo& io) {
             io.mmap();
             io.munmap();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoundedFileIo io(m_path);
        ASSERT_EQ(io.open(), 0);
        // The loop would run limit + 1 steps, so it ends only by the throw, which must come before
        // steps passes limit.
        const long limit = long(BoundedFileIo::callsFor(kFileBytes));
        long steps = 0;
        EXPECT_THROW(
            for (; steps <= limit; ++steps) { c.step(io); }, BoundedFileIo::Exhausted);
        EXPECT_LE(steps, limit);
    }
}

TEST_F(BoundedFileIoTest, AClaimedLengthNeverAllocatesMoreThanTheRestOfTheFile) {
    BoundedFileIo io(m_path);
    ASSERT_EQ(io.open(), 0);
    ASSERT_EQ(io.seek(100L, Exiv2::BasicIo::beg), 0);
    // Asked for 0x7fff'fff0 bytes at offset 100, the read answers the remaining 3,996.
    EXPECT_EQ(io.read(0x7fff'fff0L).size_, kFileBytes - 100);
}

}  // namespace
