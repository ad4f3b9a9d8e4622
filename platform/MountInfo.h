#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Which mounted volume holds a path, from the kernel's mount table of this
// process (/proc/self/mountinfo).
class MountInfo {
public:
    struct Volume {
        QString mountPoint;  // "/" for the root volume
        QString source;      // what it is mounted from, e.g. "/dev/loop3"
        bool isRoot() const { return mountPoint == QStringLiteral("/"); }
    };

    // The volume of `path` (symbolic links resolved): the mount with the
    // longest mount point that holds the path. None when the path does not
    // exist or the table cannot be read.
    static std::optional<Volume> volumeForPath(const QString& path);
    // The same lookup of an already resolved path in a given table.
    static std::optional<Volume> volumeForResolvedPath(const QString& resolvedPath,
                                                       const QByteArray& mountInfo);
};

}  // namespace platform
