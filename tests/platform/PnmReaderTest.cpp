/*
 * Checks that the text forms of the PNM bitmap, grey map and pixel map decode to the same
 * thumbnails as their binary forms. forms builds both files from one run of sample values. Each
 * file is decoded at sides 8 and 32, so equal results show the text parser reads the same samples
 * the binary reader does.
 */
#include "platform/PictureDecoder.h"
#include "platform/PnmHeader.h"

#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zul {
namespace {

using platform::PictureDecoder;

std::vector<std::vector<unsigned char>> thumbnails(const QString& path) {
    QString note;
    return PictureDecoder::thumbnails(path, {8, 32}, {}, note);
}

// A picture of the PPM family in its text and its binary form.
struct Forms {
    QByteArray text;
    QByteArray binary;
};

// width x height pixels of `samples` samples up to `largest` (1 for a
// bitmap, whose binary form packs 8 pixels a byte).
Forms forms(char textForm, int width, int height, int samples, int largest) {
    // A bitmap has no max value line, so it is left out. Both forms share the size line. The
    // binary form's digit is the text one plus 3, so '1' gives P4.
    const QByteArray size = QByteArray::number(width) + ' ' + QByteArray::number(height) + '\n';
    const QByteArray max = largest == 1 ? QByteArray() : QByteArray::number(largest) + '\n';
    Forms f{QByteArray("P") + textForm + '\n' + size + max,
            QByteArray("P") + char(textForm + 3) + '\n' + size + max};
    QByteArray bits;
    for (int i = 0; i < width * height * samples; ++i) {
        // The modulo keeps each value within 0 to largest. The text form breaks its line after
        // every 17 values.
        const int value = (i * 7919 + i / width * 13) % (largest + 1);
        f.text += QByteArray::number(value) + (i % 17 == 16 ? "\n" : " ");
        if (largest == 1) {
            const int x = i % width;
            // A new byte starts at each row's first pixel, so every bitmap row ends on a whole
            // byte: 45 pixels take 6 bytes.
            if (x % 8 == 0) {
                bits += '\0';
            }
            // The first pixel of each group of 8 goes in the top bit, since an x % 8 of 0 shifts
            // by 7.
            bits[bits.size() - 1] = char(bits.back() | value << (7 - x % 8));
        } else if (largest > 255) {
            // Samples above 255 take two bytes, the high byte first.
            f.binary += char(value >> 8);
            f.binary += char(value & 0xFF);
        } else {
            f.binary += char(value);
        }
    }
    f.binary += bits;
    return f;
}

TEST(PnmReaderTest, TheTextFormsHashAsTheBinaryForms) {
    const struct {
        const char* name;
        Forms forms;
    } cases[] = {
        {"bitmap", forms('1', 45, 29, 1, 1)},
        {"grey", forms('2', 45, 29, 1, 255)},
        {"grey of 16 bits", forms('2', 45, 29, 1, 65535)},
        {"colour", forms('3', 45, 29, 3, 255)},
        {"colour of 16 bits", forms('3', 45, 29, 3, 65535)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = test::testHome() + QStringLiteral("/text.pnm");
        const QString binary = test::testHome() + QStringLiteral("/binary.pnm");
        test::TestPictures::writeBytes(text, c.forms.text);
        test::TestPictures::writeBytes(binary, c.forms.binary);
        const auto fromText = thumbnails(text);
        EXPECT_EQ(fromText.size(), 2u);
        EXPECT_EQ(fromText, thumbnails(binary));
    }
}

}  // namespace
}  // namespace zul
