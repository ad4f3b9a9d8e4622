/*
 * Checks PnmHeader::read on a header of each PNM form. For each one it checks the sides read and
 * leastFileBytes, which is the header's own length plus the fewest pixel bytes that form needs, or
 * -1 when that sum cannot be counted. A second test gives it bytes that are no header and expects
 * an empty answer.
 */
#include "platform/PnmHeader.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace zul {
namespace {

using platform::PnmHeader;

// Writes over the same file each time, so each call reads only the bytes it was just given.
std::optional<PnmHeader> headerOf(const QByteArray& bytes) {
    const QString path = test::testHome() + QStringLiteral("/header.pnm");
    test::TestPictures::writeBytes(path, bytes);
    platform::RegularFile file(path);
    return PnmHeader::read(file);
}

TEST(PnmHeaderTest, TellsTheLeastBytesOfEveryForm) {
    const QByteArray longComment = "# " + QByteArray(100'000, 'c') + '\n';
    const struct {
        const char* name;
        QByteArray header;
        std::int64_t width, height;
        std::int64_t pixelBytes;  // beyond the header; -1: past counting
    } cases[] = {
        {"text bitmap: a byte a pixel", "P1\n4 2\n", 4, 2, 8},
        {"text grey map", "P2 5 3 65535\n", 5, 3, 15},
        {"text pixel map: a byte a sample", "P3\n2 2\n255\n", 2, 2, 12},
        {"bitmap: rows of whole bytes", "P4\n# a comment\n17 3\n", 17, 3, 9},
        {"grey map of 8 bits", "P5 64 48 255\n", 64, 48, 64 * 48},
        {"grey map of 16 bits", "P5\n64\n48\n256\n", 64, 48, 64 * 48 * 2},
        {"pixel map", "P6\n64 48\n255\n", 64, 48, 64 * 48 * 3},
        {"a comment longer than any buffer", "P6\n" + longComment + "64 48\n255\n", 64, 48,
         64 * 48 * 3},
        {"float map", "PF\n4 2\n-1.0\n", 4, 2, 4 * 2 * 3 * 4},
        {"grey float map", "Pf\n4 2\n1.0\n", 4, 2, 4 * 2 * 4},
        {"PAM", "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 3, 2,
         3 * 2 * 4 * 2},
        {"sides past counting", "P6\n4294967296 4294967296\n255\n", 4294967296, 4294967296, -1},
        {"a number past 63 bits", "P5\n99999999999999999999 1\n255\n",
         std::numeric_limits<std::int64_t>::max(), 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PnmHeader> header = headerOf(c.header);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, c.width);
        EXPECT_EQ(header->height, c.height);
        // For the P1 case the header is 7 bytes and the pixels 8, so the least is 15. For the P4
        // case 17 pixels round up to 3 whole bytes a row, 9 in all. Cases past counting expect -1
        // rather than a sum.
        const std::int64_t least =
            c.pixelBytes < 0 ? -1 : (platform::CheckedSize(c.header.size()) + c.pixelBytes).value();
        EXPECT_EQ(header->leastFileBytes.value(), least);
    }
}

// Each input lacks something the reader needs: a known form after the P, the max value, numbers
// for the sides, whitespace after the max value, the PAM ENDHDR line, or anything at all past the
// P.
TEST(PnmHeaderTest, AnswersNothingForWhatIsNoHeader) {
    for (const char* bytes : {"P8\n4 2\n", "P6\n4 2\n", "P6\n4 x 255\n", "P6 4 2 255",
                              "P7\nWIDTH 3\nHEIGHT 2\n", "PNG", "P"}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(headerOf(bytes));
    }
}

}  // namespace
}  // namespace zul
