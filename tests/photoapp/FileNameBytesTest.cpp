/*
 * Checks FileNameBytes on valid UTF-8 names and on bytes that are not. Decode then encode must
 * give the exact bytes back, and readable must show each byte of an invalid sequence as \x with
 * capital hex digits. isValidUtf8 must hold just when that readable text equals Qt's UTF-8 reading
 * of the bytes.
 */
#include "photoapp/FileNameBytes.h"

#include <gtest/gtest.h>

using photoapp::FileNameBytes;

namespace {

TEST(FileNameBytesTest, EveryNameComesBackAsItsBytesAndReadsWithItsOddBytesEscaped) {
    struct Case {
        QByteArray bytes;
        QString readable;
    };
    const Case cases[] = {
        {"plain.jpg", QStringLiteral("plain.jpg")},
        {"caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg", QStringLiteral("café 📷.jpg")},
        {"caf\xe9.jpg", QStringLiteral("caf\\xE9.jpg")},               // Latin-1
        {"\xc0\xaf", QStringLiteral("\\xC0\\xAF")},                    // overlong "/"
        {"\xed\xb3\xa9", QStringLiteral("\\xED\\xB3\\xA9")},           // an encoded surrogate
        {"end\xf0\x9f\x93", QStringLiteral("end\\xF0\\x9F\\x93")},     // cut short
        {"\xf4\x90\x80\x80", QStringLiteral("\\xF4\\x90\\x80\\x80")},  // beyond U+10FFFF
        {"\xff\xfe", QStringLiteral("\\xFF\\xFE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString text = FileNameBytes::decode(c.bytes);
        EXPECT_EQ(FileNameBytes::encode(text), c.bytes);
        EXPECT_EQ(FileNameBytes::readable(text), c.readable);
        // Only the first two names read unchanged, so they are the only ones counted as valid.
        EXPECT_EQ(FileNameBytes::isValidUtf8(text), c.readable == QString::fromUtf8(c.bytes));
    }
}

}  // namespace
