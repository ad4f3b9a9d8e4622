/*
 * Opens a web page whose address InfoPlistValues gives for a key. Each failure is logged and
 * returned as a message for the user, and nullopt means the page opened.
 */
#include "app/WebPage.h"

#include "app/InfoPlistValues.h"
#include "platform/Log.h"

#include <QDesktopServices>

namespace zul {

const QString WebPage::kNotOpenedTitle = QStringLiteral("Cannot Open Web Page");

std::optional<QString> WebPage::open(const QString& key) {
    const std::optional<QUrl> url = InfoPlistValues::webPageUrl(key);
    if (!url) {
        platform::log(QStringLiteral("No web address under %1 in Info.plist").arg(key));
        return QStringLiteral("ZUL has no address for this page (%1).").arg(key);
    }
    // openUrl returns false when the system could not open the address, for example when no
    // browser handles it.
    if (!QDesktopServices::openUrl(*url)) {
        platform::log(QStringLiteral("Could not open %1").arg(url->toString()));
        return QStringLiteral("No program could open %1.").arg(url->toString());
    }
    return std::nullopt;
}

}  // namespace zul
