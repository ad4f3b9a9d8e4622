#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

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
    // The bundle that holds an executable at `executablePath`, or empty when
    // the executable does not lie in a "Contents/MacOS" folder.
    static QString bundlePathForExecutable(const QString& executablePath);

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
    // when the table or the key is missing. Thread-safe.
    QString localizedString(const QString& key, const QString& table) const;

    // Parses a strings table ("key" = "value"; with comments; UTF-8 or, with
    // a byte-order mark, UTF-16).
    static QHash<QString, QString> parseStringsTable(const QByteArray& data);
    static QHash<QString, QString> parseStringsTable(const QString& text);

private:
    struct TableCache;

    QString m_bundlePath;
    QVariantMap m_info;
    bool m_valid = false;
    // Tables read so far; copies of a bundle share them.
    std::shared_ptr<TableCache> m_tables;
};

// Reads a property list file (XML or binary) into a QVariant (invalid on
// failure).
QVariant readPropertyList(const QString& path);

}  // namespace platform
