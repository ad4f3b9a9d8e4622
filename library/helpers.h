#pragma once

#include "library/IdenticalFiles.h"
#include "library/RunController.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zul {

// File operations on photo files. Stateless; callable from any thread. The
// sets of identical files among many (identicalFiles, fileHead, ...) are
// IdenticalFiles'.
class helpers : public IdenticalFiles {
public:
    static void deleteFile(const QString& path);
    void deleteFileInstance(const QString& path) const { deleteFile(path); }
    static void hashFile(const QString& path);
    // true only when both files exist and every byte matches.
    static bool compareFiles(const QString& pathA, const QString& pathB);

    // `path` is a text or the null placeholder. A file that exists but cannot
    // be read makes the controller ask the user for read access (on the main
    // thread; the caller waits) before the file is tested again.
    static bool fileExists(const QVariant& path, RunController* appDelegate);
    static bool fileReadable(const QString& path);
    // The folder for which read access is asked for `path`.
    static QString readAccessFolder(const QString& path);
};

}  // namespace zul
