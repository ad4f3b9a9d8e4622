/*
 * Stores the application's settings in an INI file through QSettings. An in-memory map of
 * registered fallbacks is consulted only when the file lacks a key. Reads go through objectForKey,
 * and each typed getter converts its result, parsing text because values read back from the file
 * are strings. Every setter ends in setObject or removeObjectForKey, which change QSettings under
 * m_mutex and then sync at once, so the file follows each write. One process-wide instance is made
 * lazily under its own mutex, and resetStandard drops it so that the next standard() call rebuilds
 * it from the current environment.
 */
#include "platform/UserDefaults.h"

#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace platform {
namespace {

// Guards creation and destruction of the shared instance; each UserDefaults object has a separate
// m_mutex for its values.
std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<UserDefaults>& standardInstance() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

QString standardFilePath() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base
    // directory rules ask.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset, a home of /home/a and a bundle identifier x.y, the path is
    // /home/a/.config/x.y.ini.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome)) {
        configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    return configHome + QLatin1Char('/') + Bundle::main().bundleIdentifier() +
           QStringLiteral(".ini");
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& instance = standardInstance();
    // Made on first use, so the path reflects the environment at that moment rather than at
    // startup.
    if (!instance) {
        instance = std::make_unique<UserDefaults>(standardFilePath());
    }
    return *instance;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex());
    // References returned earlier point to the destroyed object, so callers must fetch standard()
    // again afterwards.
    standardInstance().reset();
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_filePath(filePath),
      m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    // QSettings is already made by the member initializers, so the folder is created before the
    // first sync writes into it.
    const QString folder = QFileInfo(filePath).absolutePath();
    // A failure is only logged; the object still works in memory and later syncs log their own
    // failure.
    if (!QDir().mkpath(folder)) {
        log(QStringLiteral("The user defaults folder %1 cannot be made").arg(folder));
    }
    if (m_settings->status() == QSettings::FormatError) {
        log(QStringLiteral("The user defaults in %1 cannot be read").arg(filePath));
    }
}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::lock_guard lock(m_mutex);
    // A key in the file, even one holding empty text, hides its registered default.
    const QVariant stored = m_settings->value(key);
    if (stored.isValid()) {
        return stored;
    }
    return m_registration.value(key);
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        // Text is true for "true", "yes" (any case, surrounding spaces ignored) or any nonzero
        // number, so "2" is true and "no" is false.
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toDouble() != 0.0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes")) {
            return 1;
        }
        // "42" is whole and returns 42; "yes" returned 1 above.
        bool whole = false;
        const qint64 n = s.toLongLong(&whole);
        if (whole) {
            return n;
        }
        // A real number stored under an integer key: its whole part, as far
        // as an integer can hold it.
        const double d = s.toDouble();
        if (std::isnan(d) || d >= 9.2e18 || d <= -9.2e18) {
            return 0;
        }
        return static_cast<qint64>(d);
    }
    return v.toLongLong();
}

double UserDefaults::doubleForKey(const QString& key) const {
    return objectForKey(key).toDouble();
}

QString UserDefaults::stringForKey(const QString& key) const {
    return objectForKey(key).toString();
}

QUrl UserDefaults::urlForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QUrl) {
        return v.toUrl();
    }
    // A URL written by setUrl was stored as text, so it comes back here as a string and is parsed
    // anew.
    const QString text = v.toString();
    // A missing key gives empty text, and that gives an invalid URL.
    if (text.isEmpty()) {
        return {};
    }
    return QUrl(text);
}

void UserDefaults::setObject(const QString& key, const QVariant& value) {
    // An invalid QVariant means remove. The check runs before locking because removeObjectForKey
    // takes the non-recursive m_mutex itself.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, value);
    syncLocked();
}

void UserDefaults::setBool(const QString& key, bool value) {
    setObject(key, value);
}

void UserDefaults::setInteger(const QString& key, qint64 value) {
    setObject(key, value);
}

void UserDefaults::setDouble(const QString& key, double value) {
    setObject(key, value);
}

void UserDefaults::setUrl(const QString& key, const QUrl& value) {
    // An invalid or empty URL removes the key instead of writing empty text.
    if (!value.isValid() || value.isEmpty()) {
        removeObjectForKey(key);
        return;
    }
    setObject(key, value.toString());
}

void UserDefaults::removeObjectForKey(const QString& key) {
    std::lock_guard lock(m_mutex);
    m_settings->remove(key);
    syncLocked();
}

void UserDefaults::syncLocked() {
    // Every change is flushed at once, so a crash loses no earlier write.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        log(QStringLiteral("The user defaults cannot be written to %1").arg(m_filePath));
    }
}

bool UserDefaults::containsKey(const QString& key) const {
    std::lock_guard lock(m_mutex);
    // Only the file is checked; a key that exists only as a registered default gives false.
    return m_settings->contains(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        // A key registered again replaces its earlier default; nothing here reaches the file.
        m_registration.insert(it.key(), it.value());
    }
}

}  // namespace platform
