/*
 * Finds and reads an application bundle laid out as NAME.app/Contents, with MacOS, Resources and
 * Info.plist beneath it. readPropertyList uses libplist to turn Info.plist into nested QVariant
 * maps, lists and scalars, which the constructor keeps as the info dictionary; the executable,
 * resource and identifier lookups are built from that map and the bundle path. main() builds the
 * process's bundle from the running executable's path on first use, and setMainBundlePath replaces
 * it, both under one mutex. Localized strings come from en.lproj tables, each read on first use
 * and cached in a mutex-guarded cache.
 */
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// Returned by bundleIdentifier when Info.plist has no CFBundleIdentifier or it is empty.
const QString kDefaultIdentifier = QStringLiteral("org.zul.ZUL");

// Declared ahead because arrays and dictionaries recurse into it for their items.
QVariant fromPlist(plist_t node);

QVariantList arrayFromPlist(plist_t node) {
    QVariantList list;
    const uint32_t n = plist_array_get_size(node);
    for (uint32_t i = 0; i < n; ++i) {
        list.append(fromPlist(plist_array_get_item(node, i)));
    }
    return list;
}

QVariantMap dictFromPlist(plist_t node) {
    QVariantMap map;
    // libplist allocates the iterator and every key, and both are released here with std::free;
    // the value nodes stay owned by the dictionary.
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null key marks the end of the items.
        if (key == nullptr) {
            break;
        }
        map.insert(QString::fromUtf8(key), fromPlist(value));
        std::free(key);
    }
    std::free(it);
    return map;
}

QVariant fromPlist(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return QVariant(b != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return QVariant(static_cast<qint64>(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return QVariant(v);
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            QString text = QString::fromUtf8(s);
            std::free(s);
            return QVariant(text);
        }
        case PLIST_DATE: {
            int32_t sec = 0;
            int32_t usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Property-list dates count seconds from 2001-01-01 UTC.
            const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
            // usec / 1000 drops the sub-millisecond part: sec 60 and usec 1500 give the epoch plus
            // 60.001 seconds.
            return QVariant(epoch2001.addMSecs(qint64(sec) * 1000 + usec / 1000));
        }
        case PLIST_ARRAY:
            return QVariant(arrayFromPlist(node));
        case PLIST_DICT:
            return QVariant(dictFromPlist(node));
        case PLIST_DATA: {
            char* data = nullptr;
            uint64_t len = 0;
            plist_get_data_val(node, &data, &len);
            QByteArray bytes(data, static_cast<qsizetype>(len));
            std::free(data);
            return QVariant(bytes);
        }
        // Any other node type gives an invalid QVariant, which toMap and toString read as empty.
        default:
            return {};
    }
}

// Guards mainInstances; as a function-local static it is built on first use, from whichever thread
// comes first.
std::mutex& mainMutex() {
    static std::mutex m;
    return m;
}

// The main bundle and every one it replaced: a reference that Bundle::main()
// handed out stays valid for the life of the process.
std::vector<std::unique_ptr<Bundle>>& mainInstances() {
    static std::vector<std::unique_ptr<Bundle>> instances;
    return instances;
}

// Qt's application path needs a QCoreApplication; without one, the /proc link to the running
// executable is read, which gives an empty string where that link does not exist.
QString runningExecutablePath() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

}  // namespace

// Reached through the m_tables pointer, so the const localizedString can still add tables; the
// mutex guards the map from table name to its entries.
struct Bundle::TableCache {
    std::mutex mutex;
    QHash<QString, QHash<QString, QString>> tables;
};

// Gives an invalid QVariant when the file cannot be opened, is empty, or libplist builds no tree
// from it.
QVariant readPropertyList(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray data = file.readAll();
    if (data.isEmpty()) {
        return {};
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    if (root == nullptr) {
        return {};
    }
    QVariant value = fromPlist(root);
    // The QVariant holds its own copies of every string and byte array, so the tree can be freed
    // here.
    plist_free(root);
    return value;
}

// A bundle is built from the executable only when none exists; otherwise the newest one is
// returned, so a path set earlier wins.
const Bundle& Bundle::main() {
    std::lock_guard lock(mainMutex());
    auto& instances = mainInstances();
    if (instances.empty()) {
        instances.push_back(
            std::make_unique<Bundle>(bundlePathForExecutable(runningExecutablePath())));
    }
    return *instances.back();
}

// Affects every later main() call; the new bundle's Info.plist is read here, while the lock is
// held.
void Bundle::setMainBundlePath(const QString& bundlePath) {
    std::lock_guard lock(mainMutex());
    mainInstances().push_back(std::make_unique<Bundle>(bundlePath));
}

// For example, /Apps/Viewer.app/Contents/MacOS/Viewer splits into "", Apps, Viewer.app, Contents,
// MacOS and Viewer; the parts before Contents join back to /Apps/Viewer.app. A path with fewer
// than four parts gives an empty string.
QString Bundle::bundlePathForExecutable(const QString& executablePath) {
    // .../NAME.app/Contents/MacOS/executable
    const QStringList parts = QDir::cleanPath(executablePath).split(QLatin1Char('/'));
    // The .app suffix is not checked; any directory above Contents counts as the bundle.
    if (parts.size() < 4 || parts[parts.size() - 2] != QLatin1String("MacOS") ||
        parts[parts.size() - 3] != QLatin1String("Contents")) {
        return {};
    }
    return parts.mid(0, parts.size() - 3).join(QLatin1Char('/'));
}

// An empty path leaves the info map empty and stops here. Otherwise m_valid follows whether
// Info.plist gave any value, so a plist whose root is not a dictionary is valid but has an empty
// map.
Bundle::Bundle(const QString& bundlePath)
    : m_bundlePath(bundlePath), m_tables(std::make_shared<TableCache>()) {
    if (bundlePath.isEmpty()) {
        return;
    }
    const QVariant info = readPropertyList(bundlePath + QStringLiteral("/Contents/Info.plist"));
    m_info = info.toMap();
    m_valid = info.isValid();
}

// Empty unless Info.plist was read and names CFBundleExecutable.
QString Bundle::executablePath() const {
    const QString name = m_info.value(QStringLiteral("CFBundleExecutable")).toString();
    if (!m_valid || name.isEmpty()) {
        return {};
    }
    return m_bundlePath + QStringLiteral("/Contents/MacOS/") + name;
}

// Built from the path alone; whether the directory exists is not checked.
QString Bundle::resourcePath() const {
    if (m_bundlePath.isEmpty()) {
        return {};
    }
    return m_bundlePath + QStringLiteral("/Contents/Resources");
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const {
    return m_info.value(key);
}

QString Bundle::bundleIdentifier() const {
    const QString id = m_info.value(QStringLiteral("CFBundleIdentifier")).toString();
    return id.isEmpty() ? kDefaultIdentifier : id;
}

// Name "icon" with type "png" looks for Resources/icon.png, and an empty type uses the name as it
// stands; the result is empty when no such file exists.
QString Bundle::pathForResource(const QString& name, const QString& type) const {
    if (m_bundlePath.isEmpty()) {
        return {};
    }
    QString file = resourcePath() + QLatin1Char('/') + name;
    if (!type.isEmpty()) {
        file += QLatin1Char('.') + type;
    }
    return QFileInfo::exists(file) ? file : QString();
}

// Without a bundle path each key stands for itself. The first lookup of a table reads
// en.lproj/TABLE.strings and caches the result even when the file is missing, as an empty table,
// so each table file is tried only once.
QString Bundle::localizedString(const QString& key, const QString& table) const {
    if (m_bundlePath.isEmpty() || !m_tables) {
        return key;
    }
    std::lock_guard lock(m_tables->mutex);
    auto it = m_tables->tables.find(table);
    if (it == m_tables->tables.end()) {
        QHash<QString, QString> entries;
        QFile file(resourcePath() + QStringLiteral("/en.lproj/") + table +
                   QStringLiteral(".strings"));
        if (file.open(QIODevice::ReadOnly)) {
            entries = parseStringsTable(file.readAll());
        }
        it = m_tables->tables.insert(table, entries);
    }
    // A key that is not in the table is returned as it is.
    return it->value(key, key);
}

// When encodingForData finds no encoding in the data, UTF-8 is assumed.
QHash<QString, QString> Bundle::parseStringsTable(const QByteArray& data) {
    // Strings tables come in UTF-16 (with a byte-order mark) or in UTF-8.
    QStringDecoder decoder(
        QStringConverter::encodingForData(data).value_or(QStringConverter::Utf8));
    QString text = decoder(data);
    // A byte-order mark left in the decoded text is dropped, so that it does not become part of
    // the first key.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return parseStringsTable(text);
}

// A strings table is a list of `"key" = "value";` entries with C and C++
// comments between them. Texts in quotes know the escapes \" \\ \n \t \r and
// \Uxxxx; a key or value made only of letters, digits and _.$:/- may stand
// without quotes. Reading stops at the first entry that is not well formed.
QHash<QString, QString> Bundle::parseStringsTable(const QString& text) {
    QHash<QString, QString> entries;
    qsizetype i = 0;
    const qsizetype n = text.size();

    // Moves i past whitespace, block comments and line comments; an unclosed block comment, or a
    // line comment with no newline after it, runs to the end of the text.
    auto skipSpaceAndComments = [&] {
        while (i < n) {
            if (text[i].isSpace()) {
                ++i;
            } else if (text.mid(i, 2) == QLatin1String("/*")) {
                const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
                i = end < 0 ? n : end + 2;
            } else if (text.mid(i, 2) == QLatin1String("//")) {
                const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
                i = end < 0 ? n : end + 1;
            } else {
                break;
            }
        }
    };
    auto isBareChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
               c == QLatin1Char('$') || c == QLatin1Char(':') || c == QLatin1Char('/') ||
               c == QLatin1Char('-');
    };
    // Expects i on the backslash and leaves it just after the escape.
    auto readEscape = [&](QString* value) {
        const QChar esc = text[i + 1];
        i += 2;
        switch (esc.unicode()) {
            case 'n':
                value->append(QLatin1Char('\n'));
                return;
            case 't':
                value->append(QLatin1Char('\t'));
                return;
            case 'r':
                value->append(QLatin1Char('\r'));
                return;
            case 'U':
            case 'u': {
                bool ok = false;
                // When four characters remain and read as a hex number, \U00e9 appends é and moves
                // i past them; otherwise only the letter is appended and the characters after it
                // are read as plain text.
                const uint code = text.mid(i, 4).toUInt(&ok, 16);
                if (ok && i + 4 <= n) {
                    value->append(QChar(static_cast<char16_t>(code)));
                    i += 4;
                    return;
                }
                value->append(esc);
                return;
            }
            default:
                value->append(esc);  // \" \\ and any other character as itself
                return;
        }
    };
    // Reads a quoted or bare text into *out and says whether it got one; a quote left open at the
    // end of the text fails.
    auto readText = [&](QString* out) {
        if (i >= n) {
            return false;
        }
        if (text[i] != QLatin1Char('"')) {
            const qsizetype begin = i;
            while (i < n && isBareChar(text[i])) {
                ++i;
            }
            *out = text.mid(begin, i - begin);
            // A character that is neither a quote nor bare gives an empty read, which ends
            // parsing.
            return i > begin;
        }
        ++i;
        QString value;
        while (i < n && text[i] != QLatin1Char('"')) {
            // A backslash as the last character is kept as itself.
            if (text[i] == QLatin1Char('\\') && i + 1 < n) {
                readEscape(&value);
            } else {
                value += text[i++];
            }
        }
        if (i >= n) {
            return false;
        }
        ++i;
        *out = value;
        return true;
    };

    // Text such as "a" = "b"; c = d gives a → b and c → d.
    for (;;) {
        skipSpaceAndComments();
        QString key;
        QString value;
        if (!readText(&key)) {
            break;
        }
        skipSpaceAndComments();
        if (i >= n || text[i] != QLatin1Char('=')) {
            break;
        }
        ++i;
        skipSpaceAndComments();
        if (!readText(&value)) {
            break;
        }
        skipSpaceAndComments();
        // The semicolon may be left out, and a repeated key keeps its last value.
        if (i < n && text[i] == QLatin1Char(';')) {
            ++i;
        }
        entries.insert(key, value);
    }
    return entries;
}

}  // namespace platform
