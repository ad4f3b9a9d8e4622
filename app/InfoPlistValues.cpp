/*
 * Reads main-bundle Info.plist entries either as a boolean flag or as a URL resolved against the
 * bundle's resource folder.
 */
#include "app/InfoPlistValues.h"

#include "platform/Bundle.h"

#include <QVariant>

namespace zul {

bool InfoPlistValues::flag(const QString& key) {
    const QVariant value = platform::Bundle::main().objectForInfoDictionaryKey(key);
    if (!value.isValid()) {
        return false;
    }
    // Text is judged by its first non-blank character: " Yes", "true" and "1" give true; "No", "0"
    // and "false" give false.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) {
            return false;
        }
        const QChar first = text.at(0);
        return QStringLiteral("YyTt123456789").contains(first);
    }
    return value.toBool();
}

std::optional<QUrl> InfoPlistValues::webPageUrl(const QString& key) {
    const platform::Bundle& bundle = platform::Bundle::main();
    const QString text = bundle.objectForInfoDictionaryKey(key).toString().trimmed();
    QUrl url(text);
    // A relative address such as "help/index.html" becomes a file URL under the resource path; the
    // added "/" makes resolved() keep the folder's last part.
    if (!text.isEmpty() && url.isValid() && url.isRelative() && !bundle.resourcePath().isEmpty()) {
        url = QUrl::fromLocalFile(bundle.resourcePath() + QLatin1Char('/')).resolved(url);
    }
    if (text.isEmpty() || !url.isValid()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace zul
