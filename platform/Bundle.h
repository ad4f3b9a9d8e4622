#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace platform {

// An application bundle: a directory "NAME.app/Contents/" with Info.plist,
// MacOS/ (the executables) and Resources/ (resources and en.lproj tables).
class Bundle {
public:
    // The main bundle, found from the running executable's own path
    // (".../NAME.app/Contents/MacOS/exe"). Outside a bundle it is invalid,
    // answers no resources and the identifier "org.zul.ZUL".
    static const Bundle& main();
    // Tests point the main bundle at a bundle of the build tree.
    static void setMainBundlePath(const QString& bundlePath);

    Bundle() = default;
    explicit Bundle(const QString& bundlePath);

    bool isValid() const { return m_valid; }
    QString bundlePath() const { return m_bundlePath; }
    QString executablePath() const;
    QString resourcePath() const;

    // Info.plist values as QVariant: string, bool, integer, real, date,
    // array (QVariantList) and dict (QVariantMap). Invalid when missing.
    QVariant objectForInfoDictionaryKey(const QString& key) const;
    QVariantMap infoDictionary() const { return m_info; }
    QString bundleIdentifier() const;

    // "Resources/NAME.TYPE"; empty when there is no such resource.
    QString pathForResource(const QString& name, const QString& type) const;

    // The value of key in "Resources/en.lproj/TABLE.strings"; the key itself
    // when the table or the key is missing.
    QString localizedString(const QString& key, const QString& table) const;

    // Parses the text of a strings table ("key" = "value"; with comments).
    static QHash<QString, QString> parseStringsTable(const QString& text);

private:
    QString m_bundlePath;
    QVariantMap m_info;
    bool m_valid = false;
    mutable QHash<QString, QHash<QString, QString>> m_tables;
};

// Reads an XML property list file into a QVariant (invalid on failure).
QVariant readPropertyList(const QString& path);

}  // namespace platform
