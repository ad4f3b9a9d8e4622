/*
 * Turns a map of form values into a multipart/form-data body. Each value is first rendered into a
 * complete part (header lines, a blank line, then content) by textPart or filePart. Only once
 * every part exists is a boundary chosen that none of them contains, so the body is assembled in
 * one pass. File values are read through KTLCrashLogFile and handed back in FormData::files, each
 * still holding its folder descriptor for a later deletion.
 */
#include "Shared Code/GenerateFormData.h"

#include "Shared Code/KTLCrashLogFile.h"
#include "platform/Log.h"

#include <QList>
#include <QRandomGenerator>
#include <QUrl>

#include <utility>

namespace zul {
namespace {

// Multipart syntax separates header lines, the blank line before content, and each part from the
// next boundary line with CRLF.
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// A name as it stands between the quotes of a part header.
QByteArray headerName(const QString& name) {
    QByteArray escaped;
    // The loop walks the UTF-8 bytes. Bytes of multi-byte characters are all 0x80 or above, so
    // they never equal '"', CR or LF and pass through unchanged. For example, a"b becomes a%22b.
    for (const char byte : name.toUtf8()) {
        switch (byte) {
            case '"':
                escaped += "%22";
                break;
            case '\r':
                escaped += "%0D";
                break;
            case '\n':
                escaped += "%0A";
                break;
            default:
                escaped += byte;
        }
    }
    return escaped;
}

// Bool is listed here so that it goes out as a text part rather than reaching the illegal-object
// branch. Char and other types fall to the default case.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Float:
        case QMetaType::Double:
            return true;
        default:
            return false;
    }
}

// For example, true gives "1", an int 42 gives "42", and a double gives whatever
// QVariant::toString produces for it.
QByteArray numberText(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool() ? "1" : "0";
    }
    return value.toString().toUtf8();
}

QByteArray textPart(const QString& key, const QByteArray& text) {
    return "Content-Disposition: form-data; name=\"" + headerName(key) + "\"" + kLineEnd +
           "Content-Type: text/plain; charset=utf-8" + kLineEnd + kLineEnd + text;
}

QByteArray filePart(const QString& key, const KTLCrashLogFile& file) {
    return "Content-Disposition: form-data; name=\"" + headerName(key) + "\"; filename=\"" +
           headerName(file.fileName()) + "\"" + kLineEnd +
           "Content-Type: application/octet-stream" + kLineEnd + kLineEnd + file.contents();
}

// The part text holds both header and content, so a boundary found anywhere in a part counts.
bool occursIn(const QList<QByteArray>& parts, const QByteArray& boundary) {
    for (const QByteArray& part : parts) {
        if (part.contains(boundary)) {
            return true;
        }
    }
    return false;
}

// 32 random hexadecimal digits, as many as the fixed boundary has.
QByteArray randomBoundary() {
    // Sixteen random bytes are filled as four 32-bit words (16 / 4) from the system generator,
    // then hex-encoded to 32 characters.
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / static_cast<qsizetype>(sizeof(quint32)));
    return bytes.toHex();
}

}  // namespace

FormData GenerateFormData(const QVariantMap& formValues, const QString& boundary) {
    FormData form;
    QList<QByteArray> parts;
    // QVariantMap iterates in key order, so the parts come out sorted by field name; for example,
    // comments comes before crashLog.
    for (auto it = formValues.cbegin(); it != formValues.cend(); ++it) {
        const QVariant& value = it.value();
        if (value.typeId() == QMetaType::QString) {
            parts.append(textPart(it.key(), value.toString().toUtf8()));
        } else if (isNumber(value)) {
            parts.append(textPart(it.key(), numberText(value)));
        } else if (value.typeId() == QMetaType::QUrl && value.toUrl().isLocalFile()) {
            KTLCrashLogFile file = KTLCrashLogFile::read(value.toUrl().toLocalFile());
            parts.append(filePart(it.key(), file));
            // The file is moved only after filePart has copied its contents into the part, because
            // filePart reads from it.
            form.files.insert_or_assign(it.key(), std::move(file));
        } else {
            platform::log(
                QStringLiteral("KTLCrashReporterError: formValues contained illegal object %1 of "
                               "class %2")
                    .arg(value.toString(), QString::fromLatin1(value.typeName())));
            // An empty part still gets its own boundary line, so the body holds one part per map
            // entry.
            parts.append(QByteArray());
        }
    }

    QByteArray boundaryBytes = boundary.toUtf8();
    // Each try draws a new random boundary and rescans every part, until one boundary misses them
    // all.
    while (occursIn(parts, boundaryBytes)) {
        boundaryBytes = randomBoundary();
    }
    form.boundary = QString::fromLatin1(boundaryBytes);
    for (const QByteArray& part : parts) {
        // With parts P1 and P2 and boundary B, the body is --B CRLF P1 CRLF --B CRLF P2 CRLF --B--
        // CRLF.
        form.body += "--" + boundaryBytes + kLineEnd + part + kLineEnd;
    }
    form.body += "--" + boundaryBytes + "--" + kLineEnd;
    return form;
}

}  // namespace zul
