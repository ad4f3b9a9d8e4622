#include "platform/MountInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace platform {
namespace {

// Mount points and sources escape space, tab, newline and backslash as
// three octal digits after a backslash.
QString unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

// Whether `mountPoint` holds `path`, on whole components.
bool holds(const QString& mountPoint, const QString& path) {
    if (mountPoint == QStringLiteral("/")) {
        return path.startsWith(QLatin1Char('/'));
    }
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

}  // namespace

std::optional<MountInfo::Volume> MountInfo::volumeForPath(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty()) {
        return std::nullopt;
    }
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return volumeForResolvedPath(resolved, table.readAll());
}

// A line reads: id parent major:minor root mount-point options
// [optional fields...] - fstype source super-options
std::optional<MountInfo::Volume> MountInfo::volumeForResolvedPath(const QString& resolvedPath,
                                                                  const QByteArray& mountInfo) {
    std::optional<Volume> found;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (fields.size() < 7 || separator < 0 || separator + 2 >= fields.size()) {
            continue;
        }
        Volume volume{unescape(fields[4]), unescape(fields[separator + 2])};
        // A later mount on the same point lies over the earlier one.
        if (holds(volume.mountPoint, resolvedPath) &&
            (!found || volume.mountPoint.size() >= found->mountPoint.size())) {
            found = std::move(volume);
        }
    }
    return found;
}

}  // namespace platform
