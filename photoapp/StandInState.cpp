/*
 * Reads and writes the state file that names the open library. write() replaces the file whole
 * through QSaveFile and bumps a process-wide counter. read() looks for the percent-encoded key
 * first and falls back to the earlier plain one. stamp() gathers stat(2) facts; comparing them
 * with a saved Stamp shows whether the file changed.
 */
#include "photoapp/StandInState.h"

#include "photoapp/Scripting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include <atomic>

namespace photoapp {
namespace {

// A completed write() raises this by two and a removal by one, so values taken before and after
// any call to write() differ even when the stat(2) stamps come out the same.
std::atomic<std::uint64_t> g_generation{0};

const QByteArray kPathKey = QByteArrayLiteral("library-path=");
const QByteArray kEarlierKey = QByteArrayLiteral("library=");
// Left as they are in the file, so a plain path stays readable there.
const QByteArray kUnencoded = QByteArrayLiteral("/+,:@ ");

// Folds seconds and nanoseconds into one count; for example, 2 s and 5 ns give 2000000005.
std::int64_t nanoseconds(const struct timespec& t) {
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

ScriptingError stateError(const QString& file, const QString& detail) {
    return ScriptingError(QStringLiteral("State not saved"),
                          QStringLiteral("The application's state file \"%1\" cannot be written "
                                         "(%2).")
                              .arg(file, detail));
}

}  // namespace

QString StandInState::filePath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/photolibrary/state");
}

// A file that cannot be stat'ed gives the default Stamp, with exists false and every field zero,
// so two such stamps compare equal.
StandInState::Stamp StandInState::stamp(const QByteArray& file) {
    struct stat st {};
    if (::stat(file.constData(), &st) != 0) {
        return Stamp{};
    }
    return Stamp{
        true, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

std::optional<QByteArray> StandInState::read(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The whole file is searched for the current key before the earlier one, so a "library-path="
    // line wins wherever it stands.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(kPathKey)) {
            // Only the bytes after the key are decoded; for example, "library-path=/a%0Ab" gives
            // "/a", a line break, then "b".
            return QByteArray::fromPercentEncoding(line.mid(kPathKey.size()));
        }
    }
    for (const QByteArray& line : lines) {
        if (line.startsWith(kEarlierKey)) {
            // The earlier key's value is returned raw, with no percent-decoding.
            return line.mid(kEarlierKey.size());
        }
    }
    return std::nullopt;
}

void StandInState::write(const QString& file, const std::optional<QByteArray>& libraryPath) {
    ++g_generation;
    if (!libraryPath) {
        // A file that is already gone is not an error, so quitting twice is harmless.
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            throw stateError(file, QStringLiteral("it cannot be removed"));
        }
        return;
    }
    // Makes every missing folder on the way, such as the config folder and "photolibrary", on the
    // first write.
    if (!QDir().mkpath(QFileInfo(file).path())) {
        throw stateError(file, QStringLiteral("its folder cannot be made"));
    }
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        throw stateError(file, f.errorString());
    }
    // Letters, digits, "-._~" and the listed bytes stay as they are; every other byte is
    // percent-encoded, so "/My Photos" is kept while "a=b" becomes "a%3Db".
    f.write(kPathKey + libraryPath->toPercentEncoding(kUnencoded) + '\n');
    // Until commit succeeds the old file stays in place, so a failed write leaves the previous
    // state readable.
    if (!f.commit()) {
        throw stateError(file, f.errorString());
    }
    ++g_generation;
}

std::uint64_t StandInState::generation() {
    return g_generation.load();
}

}  // namespace photoapp
