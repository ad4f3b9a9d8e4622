#pragma once

// File names are bytes; the rest of the program works with text. A name is
// decoded losslessly: each byte that does not belong to valid UTF-8 becomes one
// lone surrogate (U+DC80 + byte), which `encode` turns back into that byte.
// Such text is kept only in memory; where a name is stored or shown, the
// readable form writes each of those bytes as "\xNN".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace photoapp {

class FileNameBytes {
public:
    static QString decode(QByteArrayView bytes);
    static QByteArray encode(const QString& text);
    // The text with every undecodable byte written as "\xNN".
    static QString readable(const QString& text);
    // Whether `text` stands for bytes that are valid UTF-8.
    static bool isValidUtf8(const QString& text);
};

}  // namespace photoapp
