/*
 * Lists the executables of running processes by reading the exe link of each numeric entry under
 * /proc.
 */
#include "platform/RunningApplications.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <climits>

namespace platform {

QStringList RunningApplications::executablePaths() {
    QStringList paths;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        // Entries whose names are not numbers are not process directories and are skipped.
        entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        const QByteArray link = QFile::encodeName(proc.filePath(entry) + QStringLiteral("/exe"));
        char target[PATH_MAX];
        // readlink adds no terminating null, so only the returned length is copied; a link that
        // cannot be read returns -1 and is skipped.
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length > 0) {
            paths.append(QFile::decodeName(QByteArray(target, static_cast<qsizetype>(length))));
        }
    }
    return paths;
}

}  // namespace platform
