/*
 * Checks that GifCanvas::read finds a canvas size and a frame count from a GIF's screen and frame
 * descriptors. The helpers build each file byte by byte: a screen with a given width and height,
 * frames with an offset and a size, and extension blocks. Every case is written to the same path
 * and read back. The expected sizes show that the canvas is the larger of the screen and the
 * furthest frame edge, and that reading stops at the trailer, at an unknown block byte, or at the
 * end of the data.
 */
#include "platform/GifCanvas.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

namespace zul {
namespace {

// Writes the low byte, then the high byte: 320 gives 0x40 then 0x01. Bits above 16 are dropped.
QByteArray little16(int value) {
    return QByteArray(1, static_cast<char>(value & 0xFF)) +
           QByteArray(1, static_cast<char>(value >> 8 & 0xFF));
}

// The signature, then width and height (each two bytes, low byte first), then bytes chosen by
// colourTable.
QByteArray screen(int width, int height, bool colourTable) {
    return QByteArray("GIF89a") + little16(width) + little16(height) +
           QByteArray::fromHex(colourTable ? "810000" : "000000") +
           (colourTable ? QByteArray::fromHex("000000ffffff000000ffffff") : QByteArray());
}

// An image descriptor, a local colour table of two entries when asked, and
// image data in two sub-blocks.
QByteArray frame(int left, int top, int width, int height, bool colourTable = false) {
    // Only the offset and size fields vary. The marker, four 16-bit fields and the byte chosen by
    // colourTable come to ten bytes, so a later left(12) keeps the whole descriptor and cuts into
    // what follows.
    return QByteArray("\x2c") + little16(left) + little16(top) + little16(width) +
           little16(height) + QByteArray::fromHex(colourTable ? "80" : "00") +
           (colourTable ? QByteArray::fromHex("000000ffffff") : QByteArray()) +
           QByteArray::fromHex(
               "02"
               "024401"
               "0100"
               "00");
}

// Extension blocks are placed between two frames, so the walk has to pass over them to reach the
// second frame.
const QByteArray kExtensions = QByteArray::fromHex(
    "21f90400000000002101"
    "03414243"
    "00");

TEST(GifCanvasTest, TheCanvasHoldsTheScreenAndEveryFrame) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int width, height, frames;
    };
    const QByteArray header = screen(320, 240, true);
    // In the later-frame case, 100 + 400 = 500 and 50 + 300 = 350 exceed the 320x240 screen, so
    // the canvas grows to the frame's far corner.
    const Case cases[] = {
        {"frames inside the screen", header + frame(0, 0, 320, 240) + frame(10, 10, 20, 20) + ";",
         320, 240, 2},
        {"a frame larger than the screen", header + frame(0, 0, 65535, 65535) + ";", 65535, 65535,
         1},
        {"a later frame, after extensions and a colour table",
         header + frame(0, 0, 10, 10) + kExtensions + frame(100, 50, 400, 300, true) + ";", 500,
         350, 2},
        {"a frame cut short still counts",
         header + frame(0, 0, 10, 10) + frame(0, 0, 900, 800).left(12), 900, 800, 2},
        {"what follows the trailer is not read",
         header + frame(0, 0, 10, 10) + ";" + frame(0, 0, 900, 800), 320, 240, 1},
        {"no block after the screen", screen(64, 32, false), 64, 32, 0},
        {"a byte that starts no block ends the walk", header + "\x99" + frame(0, 0, 900, 800), 320,
         240, 0},
    };
    const QString path = test::testHome() + QStringLiteral("/canvas.gif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the one file.
        test::TestPictures::writeBytes(path, c.bytes);
        platform::RegularFile file(path);
        const auto canvas = platform::GifCanvas::read(file);
        ASSERT_TRUE(canvas.has_value());
        EXPECT_EQ(canvas->width, c.width);
        EXPECT_EQ(canvas->height, c.height);
        EXPECT_EQ(canvas->frames, c.frames);
    }
    // Bytes that do not begin with the GIF signature give no canvas at all.
    test::TestPictures::writeBytes(path, QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(40, '\0'));
    platform::RegularFile notGif(path);
    EXPECT_FALSE(platform::GifCanvas::read(notGif).has_value());
}

}  // namespace
}  // namespace zul
