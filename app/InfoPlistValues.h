#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace zul {

// Values of the main bundle's Info.plist as the application reads them.
class InfoPlistValues {
public:
    // The value under `key` read as a boolean: a missing value is NO; a text
    // is YES when it starts with Y, y, T, t or a digit other than 0.
    static bool flag(const QString& key);
    // The web address under `key`; one that is not absolute names a file of
    // the bundle's resources. Nothing when the key is missing or holds no
    // valid address.
    static std::optional<QUrl> webPageUrl(const QString& key);
};

}  // namespace zul
