#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

namespace platform {

// The application's user defaults: a persistent domain in an INI file (every
// write reaches the file at once, written whole to a temporary file and
// renamed over the old one) over an in-memory registration domain that
// answers for keys the file does not hold. All members are thread-safe.
//
// The INI file keeps no types: a value written as a boolean, integer, real or
// URL reads back from a new object as text, and the typed getters convert it.
// A missing key reads as false, 0, 0.0, an empty text or an invalid URL. A
// file that cannot be written is logged; the values stay in memory.
class UserDefaults {
public:
    // The standard user defaults: "$XDG_CONFIG_HOME/<CFBundleIdentifier>.ini"
    // (XDG_CONFIG_HOME defaults to ~/.config).
    static UserDefaults& standard();
    // Makes the standard user defaults anew (tests change XDG_CONFIG_HOME).
    static void resetStandard();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const { return m_filePath; }

    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QUrl urlForKey(const QString& key) const;

    void setObject(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setUrl(const QString& key, const QUrl& value);
    void removeObjectForKey(const QString& key);

    // Whether the persistent domain (the file) holds the key.
    bool containsKey(const QString& key) const;

    // Values answered for keys that the persistent domain lacks; never written.
    void registerDefaults(const QVariantMap& defaults);

private:
    // Writes the file now; m_mutex is held.
    void syncLocked();

    QString m_filePath;
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registration;
};

}  // namespace platform
