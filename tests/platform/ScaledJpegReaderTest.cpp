#include "platform/ScaledJpegReader.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zul {
namespace {

// What the reader delivered: whether it read, and how many rows of the
// decoded height it gave.
struct Outcome {
    bool read = false;
    int rows = 0;
    int height = 0;
};

Outcome readAll(const QString& path) {
    Outcome outcome;
    platform::PictureRows out;
    out.begin = [&](const platform::AreaAverage::Edges&,
                    const platform::AreaAverage::Edges& yEdges) {
        outcome.height = static_cast<int>(yEdges.size()) - 1;
    };
    out.row = [&](int, const unsigned char*, int) { ++outcome.rows; };
    outcome.read = platform::ScaledJpegReader::read(path, 64, out);
    return outcome;
}

TEST(ScaledJpegReaderTest, EveryRowDecodedIsAReadWhateverFollowsTheLastOne) {
    const QString intact = test::testHome() + QStringLiteral("/intact.jpg");
    test::TestPictures::writePattern(intact, 640, 480, 1);
    QFile file(intact);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\xFF\xD9"));

    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
    };
    const Case cases[] = {
        {"intact", bytes, true},
        // An unknown marker where the end marker belongs.
        {"damaged end marker", bytes.left(bytes.size() - 2) + QByteArray("\xFF\x05", 2), true},
        {"trailing bytes", bytes + QByteArray(100, '\x5A'), true},
        {"not a JPEG", QByteArray("GIF89a") + QByteArray(100, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = test::testHome() + QStringLiteral("/case.jpg");
        test::TestPictures::writeBytes(path, c.bytes);
        const Outcome outcome = readAll(path);
        EXPECT_EQ(outcome.read, c.read);
        if (c.read) {
            EXPECT_EQ(outcome.height, 120);  // 480 at 1/4, the largest scale keeping 64
            EXPECT_EQ(outcome.rows, outcome.height);
        }
    }
}

}  // namespace
}  // namespace zul
