#include "Shared Code/GenerateFormData.h"

#include "Shared Code/KTLCrashLogFile.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QUrl>

namespace zul {
namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// A name as it stands between the quotes of a part header.
QByteArray headerName(const QString& name) {
    QByteArray escaped;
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

QByteArray numberText(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool() ? "1" : "0";
    }
    return value.toString().toUtf8();
}

void appendTextPart(QByteArray& body, const QString& key, const QByteArray& text) {
    body += "Content-Disposition: form-data; name=\"" + headerName(key) + "\"" + kLineEnd;
    body += "Content-Type: text/plain; charset=utf-8" + kLineEnd;
    body += kLineEnd;
    body += text;
}

void appendFilePart(QByteArray& body, const QString& key, const QString& path) {
    body += "Content-Disposition: form-data; name=\"" + headerName(key) + "\"; filename=\"" +
            headerName(QFileInfo(path).fileName()) + "\"" + kLineEnd;
    body += "Content-Type: application/octet-stream" + kLineEnd;
    body += kLineEnd;
    body += KTLCrashLogFile::readContents(path);
}

}  // namespace

QByteArray GenerateFormData(const QVariantMap& formValues, const QString& boundary) {
    QByteArray body;
    const QByteArray boundaryBytes = boundary.toUtf8();
    for (auto it = formValues.cbegin(); it != formValues.cend(); ++it) {
        const QVariant& value = it.value();
        body += "--" + boundaryBytes + kLineEnd;
        if (value.typeId() == QMetaType::QString) {
            appendTextPart(body, it.key(), value.toString().toUtf8());
        } else if (isNumber(value)) {
            appendTextPart(body, it.key(), numberText(value));
        } else if (value.typeId() == QMetaType::QUrl && value.toUrl().isLocalFile()) {
            appendFilePart(body, it.key(), value.toUrl().toLocalFile());
        } else {
            platform::log(
                QStringLiteral("KTLCrashReporterError: formValues contained illegal object %1 of "
                               "class %2")
                    .arg(value.toString(), QString::fromLatin1(value.typeName())));
        }
        body += kLineEnd;
    }
    body += "--" + boundaryBytes + "--" + kLineEnd;
    return body;
}

}  // namespace zul
