/*
 * PhotoLibraryTool parses photolibrary command lines and dispatches each one through a table of
 * member functions. It turns every failure into a message on the error stream plus an exit code.
 * Commands report problems by throwing: run() maps UsageMistake to UsageError, and InputError,
 * ScriptingError and any other std::exception to Failure. A command that works on a library
 * reopens it through openLibrary(), using the path StandInApplication recorded. Each such command
 * therefore gets a fresh PhotoLibrary, with the leftover sweep that open() does. Listings are
 * either indented JSON or one escaped line per photo.
 */
#include "photoapp/PhotoLibraryTool.h"

#include "photoapp/FileNameBytes.h"
#include "platform/NullPlaceholder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <functional>
#include <map>

namespace photoapp {
namespace {

// Bad input: the message is printed as it stands.
struct InputError {
    QString message;
};

// Wrong arguments for a command: the message names the right ones.
struct UsageMistake {
    QString message;
};

// A max of -1 means there is no upper bound. For example, requireCount(args, 1, -1, ...) accepts
// any non-empty list, as import and select need. The synopsis is appended to "usage: photolibrary
// ".
void requireCount(const QStringList& args, qsizetype min, qsizetype max, const char* synopsis) {
    if (args.size() < min || (max >= 0 && args.size() > max)) {
        throw UsageMistake{QStringLiteral("usage: photolibrary %1").arg(QLatin1String(synopsis))};
    }
}

std::int64_t parseId(const QString& text) {
    bool ok = false;
    // toLongLong fails on trailing text and on overflow. Together with the check below, "0", "-3",
    // "12a" and a 30-digit number all get the same "not a photo id" message.
    const qlonglong id = text.toLongLong(&ok);
    if (!ok || id <= 0) {
        throw InputError{QStringLiteral("\"%1\" is not a photo id.").arg(text)};
    }
    return id;
}

QString isoDate(const QDateTime& date) {
    // An invalid date becomes an empty string. printPlain shows that as "-", but in JSON it comes
    // out as "" rather than null. Valid dates keep their own UTC offset and show milliseconds only
    // when they are non-zero.
    if (!date.isValid()) {
        return QString();
    }
    // The library keeps milliseconds: a fraction of a second is shown.
    return date.toOffsetFromUtc(date.offsetFromUtc())
        .toString(date.time().msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs);
}

// A value of the properties record as JSON: null where the record has none.
QJsonValue jsonValue(const PhotoRecord& photo, const QString& key) {
    // With no properties record, every key is null. A missing key or the null placeholder makes
    // only that one key null.
    if (!photo.properties) {
        return QJsonValue::Null;
    }
    const QVariant value = photo.properties->value(key);
    if (platform::isAbsentOrNull(value)) {
        return QJsonValue::Null;
    }
    // Dates go through isoDate and width and height become integers. Every other key is emitted as
    // a string.
    if (key == kDate) {
        return isoDate(value.toDateTime());
    }
    if (key == kWidth || key == kHeight) {
        return value.toLongLong();
    }
    return value.toString();
}

QJsonObject toJson(const PhotoRecord& photo) {
    QJsonObject object;
    object.insert(QStringLiteral("id"), qint64{photo.id});
    // These six keys come from the properties record, so each can be null. The fields added after
    // them come from plain members and are never null. QJsonObject sorts its keys, so insertion
    // order does not change the output.
    for (const QString& key : {kImageFilename, kImagePath, kOriginalPath, kDate, kWidth, kHeight}) {
        object.insert(key, jsonValue(photo, key));
    }
    object.insert(QStringLiteral("rating"), qint64{photo.rating});
    object.insert(QStringLiteral("comment"), photo.comment);
    object.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(photo.keywords));
    object.insert(QStringLiteral("trashed"), photo.trashed);
    object.insert(QStringLiteral("selected"), photo.selected);
    return object;
}

QString orDash(const QString& text) {
    // An empty value shows as "-" so the plain line keeps the same number of fields.
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// One line of the plain listing shows each value on that line: control
// characters are written as escapes ("\n", "\t", "\x1B", ...).
QString escaped(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            shown += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            shown += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            shown += QStringLiteral("\\r");
        } else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator) {
            shown += c.unicode() < 0x100 ? QString::asprintf("\\x%02X", unsigned(c.unicode()))
                                         : QString::asprintf("\\u%04X", unsigned(c.unicode()));
        } else {
            shown += c;
        }
    }
    return shown;
}

// Whether anything, even a link to nothing, is at `path`.
bool somethingAt(const QString& path) {
    struct stat st {};
    // lstat does not follow links, so a symlink to nothing still counts as present. It is passed
    // on to the import instead of being rejected here. The path is encoded to file-name bytes
    // first.
    return ::lstat(FileNameBytes::encode(path).constData(), &st) == 0;
}

}  // namespace

PhotoLibraryTool::PhotoLibraryTool(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

QString PhotoLibraryTool::usage() {
    return QStringLiteral(
        "Usage: photolibrary COMMAND [ARGUMENTS]\n"
        "\n"
        "The stand-in photo application and its libraries.\n"
        "\n"
        "Commands:\n"
        "  create LIB                    make an empty library (LIB must end in "
        "\".photolibrary\")\n"
        "  open LIB                      start the application with LIB open\n"
        "  quit                          quit the application\n"
        "  status                        whether it runs, the open library and its version\n"
        "  import PATH...                import files and folders (recursively) into the open "
        "library\n"
        "  list [--json] [--trash]       the photos of the library album (or of the trash)\n"
        "  select all|none|album|ID...   set the selection (album: the library album itself)\n"
        "  keywords                      list the library's keywords\n"
        "  keywords add NAME...          add keywords\n"
        "  keywords remove NAME...       remove keywords (from their photos too)\n"
        "  rate ID N                     set a photo's rating (-1 to 5)\n"
        "  comment ID TEXT               set a photo's comment\n"
        "  version [TEXT]                show or set the version the application reports\n");
}

int PhotoLibraryTool::run(const QStringList& arguments) {
    using Command = int (PhotoLibraryTool::*)(const QStringList&);
    // The table is built once per process. Lookup is by exact, case-sensitive name.
    static const std::map<QString, Command> commands = {
        {QStringLiteral("create"), &PhotoLibraryTool::create},
        {QStringLiteral("open"), &PhotoLibraryTool::open},
        {QStringLiteral("quit"), &PhotoLibraryTool::quit},
        {QStringLiteral("status"), &PhotoLibraryTool::status},
        {QStringLiteral("import"), &PhotoLibraryTool::import},
        {QStringLiteral("list"), &PhotoLibraryTool::list},
        {QStringLiteral("select"), &PhotoLibraryTool::select},
        {QStringLiteral("keywords"), &PhotoLibraryTool::keywords},
        {QStringLiteral("rate"), &PhotoLibraryTool::rate},
        {QStringLiteral("comment"), &PhotoLibraryTool::comment},
        {QStringLiteral("version"), &PhotoLibraryTool::version},
    };
    // No arguments, or a help word, prints the usage to the output stream and succeeds. An unknown
    // command instead goes to the error stream with UsageError.
    if (arguments.isEmpty() || arguments.front() == QLatin1String("--help") ||
        arguments.front() == QLatin1String("-h") || arguments.front() == QLatin1String("help")) {
        m_out << usage();
        return Success;
    }
    const auto command = commands.find(arguments.front());
    if (command == commands.end()) {
        m_err << QStringLiteral("photolibrary: unknown command \"%1\" (see photolibrary --help)\n")
                     .arg(arguments.front());
        return UsageError;
    }
    try {
        // The command name is dropped, so each command sees only its own arguments.
        return (this->*command->second)(arguments.mid(1));
    } catch (const UsageMistake& e) {
        m_err << QStringLiteral("photolibrary: ") << e.message << '\n';
        return UsageError;
    } catch (const InputError& e) {
        m_err << QStringLiteral("photolibrary: ") << e.message << '\n';
    } catch (const ScriptingError& e) {
        m_err << QStringLiteral("photolibrary: ") << e.reason() << '\n';
    } catch (const std::exception& e) {
        m_err << QStringLiteral("photolibrary: ") << QString::fromUtf8(e.what()) << '\n';
    }
    return Failure;
}

PhotoLibrary PhotoLibraryTool::openLibrary() const {
    // The library comes from the application's recorded state, not from the arguments. With
    // nothing recorded, the command fails before any library is touched.
    const std::optional<QString> path = StandInApplication::openLibraryPath();
    if (!path) {
        throw InputError{
            QStringLiteral("no library is open; open one with \"photolibrary open LIB\".")};
    }
    return PhotoLibrary::open(*path);
}

int PhotoLibraryTool::create(const QStringList& args) {
    requireCount(args, 1, 1, "create LIB");
    // The library is created and then dropped at the end of scope. The path printed is the one the
    // library reports.
    const PhotoLibrary library = PhotoLibrary::create(args[0]);
    m_out << QStringLiteral("Created %1\n").arg(library.path());
    return Success;
}

int PhotoLibraryTool::open(const QStringList& args) {
    requireCount(args, 1, 1, "open LIB");
    // Opening it here first clears what interrupted imports left in it.
    PhotoLibrary::open(args[0]);
    // The path printed is read back from the recorded state after the application opens it.
    StandInApplication::open(args[0]);
    m_out << QStringLiteral("Opened %1\n").arg(*StandInApplication::openLibraryPath());
    return Success;
}

int PhotoLibraryTool::quit(const QStringList& args) {
    requireCount(args, 0, 0, "quit");
    // Quitting when nothing runs is not an error: it prints a note and returns Success.
    if (!StandInApplication::isRunning()) {
        m_out << QStringLiteral("The photo application is not running.\n");
        return Success;
    }
    StandInApplication::quit();
    m_out << QStringLiteral("Quit the photo application.\n");
    return Success;
}

int PhotoLibraryTool::status(const QStringList& args) {
    requireCount(args, 0, 0, "status");
    const std::optional<QString> path = StandInApplication::openLibraryPath();
    if (!path) {
        m_out << QStringLiteral("Running: no\n");
        return Success;
    }
    std::optional<PhotoLibrary> opened;
    try {
        opened.emplace(PhotoLibrary::open(*path));
    } catch (const ScriptingError& e) {
        m_out << QStringLiteral("Running: yes\nLibrary: ") << *path << QStringLiteral(" (gone)\n");
        throw InputError{QStringLiteral("the open library is gone: %1").arg(e.reason())};
    }
    const PhotoLibrary& library = *opened;
    m_out << QStringLiteral("Running: yes\nLibrary: %1\n").arg(*path);
    m_out << QStringLiteral("Version: %1\n").arg(library.version());
    // Both counts come from the same opened library: the library album first, then the trash.
    m_out << QStringLiteral("Photos: %1 (%2 in the trash)\n")
                 .arg(library.countPhotos(false))
                 .arg(library.countPhotos(true));
    return Success;
}

int PhotoLibraryTool::import(const QStringList& args) {
    requireCount(args, 1, -1, "import PATH...");
    // Every path is checked before the library is opened. One missing path fails the whole command
    // with nothing imported.
    for (const QString& path : args) {
        if (!somethingAt(path)) {
            throw InputError{QStringLiteral("\"%1\": no such file or folder.")
                                 .arg(FileNameBytes::readable(path))};
        }
    }
    PhotoLibrary library = openLibrary();
    const ImportResult result = library.importPaths(args);
    // Exactly one photo gets the singular form. For example, 1 gives "Imported 1 photo." and 0
    // gives "Imported 0 photos.".
    m_out << (result.imported.size() == 1
                  ? QStringLiteral("Imported 1 photo.\n")
                  : QStringLiteral("Imported %1 photos.\n").arg(result.imported.size()));
    for (const ImportResult::Noted& noted : result.noted) {
        // Paths are made readable and escaped so a name with a newline stays on one line. Notes
        // and reasons are printed as they stand.
        m_out << QStringLiteral("Imported ") << escaped(FileNameBytes::readable(noted.path))
              << QStringLiteral(": ") << noted.note << '\n';
    }
    for (const ImportResult::Skipped& skipped : result.skipped) {
        m_out << QStringLiteral("Skipped ") << escaped(FileNameBytes::readable(skipped.path))
              << QStringLiteral(": ") << skipped.reason << '\n';
    }
    if (!result.stopped.isEmpty()) {
        // The output is flushed first so that, on a shared terminal, the per-file lines appear
        // before the stop message on the error stream.
        m_out.flush();
        m_err << QStringLiteral("photolibrary: the import stopped: ") << result.stopped << '\n';
    }
    // Nothing imported of what was given is a failure; what was imported
    // beside skipped files is not.
    return result.imported.empty() ? Failure : Success;
}

int PhotoLibraryTool::list(const QStringList& args) {
    bool json = false;
    bool trash = false;
    // Flags may come in any order and may repeat. Any other argument is a usage mistake, caught
    // before the library is opened.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--json")) {
            json = true;
        } else if (arg == QLatin1String("--trash")) {
            trash = true;
        } else {
            throw UsageMistake{QStringLiteral("usage: photolibrary list [--json] [--trash]")};
        }
    }
    const std::vector<PhotoRecord> photos = openLibrary().list(trash);
    if (json) {
        QJsonArray array;
        for (const PhotoRecord& photo : photos) {
            array.append(toJson(photo));
        }
        // The whole array is written at once, so a library with no photos still prints an empty
        // JSON array.
        m_out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return Success;
    }
    for (const PhotoRecord& photo : photos) {
        printPlain(photo);
    }
    return Success;
}

void PhotoLibraryTool::printPlain(const PhotoRecord& photo) {
    const QString separator = QStringLiteral("  ");
    // Fields are separated by two spaces. An empty file name or invalid date shows as "-", and
    // width and height always print. A bare photo gives "7  -  -  0x0  rating 0".
    QString line = QString::number(photo.id) + separator + escaped(orDash(photo.imageFilename)) +
                   separator + orDash(isoDate(photo.date)) + separator +
                   QString::number(photo.width) + QLatin1Char('x') + QString::number(photo.height) +
                   QStringLiteral("  rating ") + QString::number(photo.rating);
    // Keywords, the comment and the selected mark are added only when present, so a plain photo's
    // line ends at its rating.
    if (!photo.keywords.isEmpty()) {
        line += QStringLiteral("  [") + escaped(photo.keywords.join(QStringLiteral(", "))) +
                QLatin1Char(']');
    }
    if (!photo.comment.isEmpty()) {
        line += QStringLiteral("  \"") + escaped(photo.comment) + QLatin1Char('"');
    }
    if (photo.selected) {
        line += QStringLiteral("  (selected)");
    }
    m_out << line << '\n';
}

int PhotoLibraryTool::select(const QStringList& args) {
    requireCount(args, 1, -1, "select all | none | album | ID...");
    // The words all, none and album count only when given alone. With more arguments every one
    // must be an id, so "select all 3" fails in parseId on "all".
    if (args.size() == 1 && args[0] == QLatin1String("all")) {
        openLibrary().selectAll();
    } else if (args.size() == 1 && args[0] == QLatin1String("none")) {
        openLibrary().selectNone();
    } else if (args.size() == 1 && args[0] == QLatin1String("album")) {
        openLibrary().selectLibraryAlbum();
    } else {
        // Every id is parsed before the library is opened, so one bad id leaves the selection
        // unchanged.
        std::vector<std::int64_t> ids;
        for (const QString& arg : args) {
            ids.push_back(parseId(arg));
        }
        openLibrary().selectPhotos(ids);
    }
    return Success;
}

int PhotoLibraryTool::keywords(const QStringList& args) {
    if (args.isEmpty()) {
        for (const QString& name : openLibrary().keywords()) {
            m_out << name << '\n';
        }
        return Success;
    }
    const QString action = args[0];
    const QStringList names = args.mid(1);
    // An action with no names is refused as well, so a bare "keywords add" is a usage mistake.
    if ((action != QLatin1String("add") && action != QLatin1String("remove")) || names.isEmpty()) {
        throw UsageMistake{
            QStringLiteral("usage: photolibrary keywords [add NAME... | remove NAME...]")};
    }
    if (action == QLatin1String("add")) {
        openLibrary().addKeywords(names);
    } else {
        openLibrary().removeKeywords(names);
    }
    return Success;
}

int PhotoLibraryTool::rate(const QStringList& args) {
    requireCount(args, 2, 2, "rate ID N");
    const std::int64_t id = parseId(args[0]);
    bool ok = false;
    // Only that N is an integer is checked here. No range check is made, so a value such as 9 goes
    // to setRating as parsed.
    const qlonglong rating = args[1].toLongLong(&ok);
    if (!ok) {
        throw InputError{QStringLiteral("\"%1\" is not a rating (-1 to 5).").arg(args[1])};
    }
    openLibrary().setRating(id, rating);
    return Success;
}

int PhotoLibraryTool::comment(const QStringList& args) {
    requireCount(args, 2, 2, "comment ID TEXT");
    const std::int64_t id = parseId(args[0]);
    // TEXT is passed as it stands, including when it is empty.
    openLibrary().setComment(id, args[1]);
    return Success;
}

int PhotoLibraryTool::version(const QStringList& args) {
    requireCount(args, 0, 1, "version [TEXT]");
    PhotoLibrary library = openLibrary();
    // With no argument the version is printed. With one argument it is set and nothing is printed.
    if (args.isEmpty()) {
        m_out << library.version() << '\n';
    } else {
        library.setVersion(args[0]);
    }
    return Success;
}

}  // namespace photoapp
