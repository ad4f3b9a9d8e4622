#pragma once

// The Masters/ folder of a library, where imports keep their copies.
//
// A copy never shows under its own name before it is complete and on disk,
// and never outlives an import that did not commit its photo:
//   1. the file is copied to a temporary name (".importing-XXXXXXXX"),
//      locked with flock(2) for as long as the import handles it, and synced;
//   2. a free name is claimed for it with link(2), which never replaces a
//      file, and the folder is synced (the copies may be made on several
//      threads; the names are claimed in the import's order);
//   3. the caller commits the photo's row naming that file;
//   4. the temporary name is removed (`finish`), or on failure both names are
//      (`discard`).
// A process killed at any step leaves at most a temporary name behind.
// `removeLeftovers` deals with those whose lock is free: a copy whose claimed
// name a photo row holds keeps that name; everything else goes.
//
// Every operation works relative to the folder's descriptor, opened without
// following a link, so a Masters/ that is a link out of the library is
// refused rather than written through.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <vector>

namespace photoapp {

class MastersFolder {
public:
    // A copy between `copy` and `finish` or `discard`.
    struct StagedCopy {
        int fd = -1;
        QByteArray temporaryName;
        QString name;  // the name claimed in Masters/ (valid UTF-8)
    };

    // Throws ScriptingError when `libraryPath`/Masters is missing or not a
    // real folder.
    explicit MastersFolder(const QString& libraryPath);
    ~MastersFolder();
    MastersFolder(const MastersFolder&) = delete;
    MastersFolder& operator=(const MastersFolder&) = delete;

    // Copies the regular file open at `source` (read from its start) under a
    // temporary name and syncs it. Answers nullopt with the reason in
    // `whyNot` when the copy cannot be made. Safe on several threads at once.
    std::optional<StagedCopy> copy(int source, QString* whyNot);
    // Claims a free name made from `wantedName` for the copy and syncs the
    // folder; false with the reason (and the copy discarded) when it cannot.
    bool claimName(StagedCopy& copy, const QString& wantedName, QString* whyNot);
    // The photo's row is committed: the copy keeps only its claimed name.
    void finish(StagedCopy& copy);
    // The photo was not committed: the copy goes.
    void discard(StagedCopy& copy);

    // Removes temporary copies no import holds any more; `referenced` tells
    // whether a photo row names a file of Masters/.
    void removeLeftovers(const std::function<bool(const QString& name)>& referenced);

    // The longest name a file may have (bytes).
    static constexpr int kMaxNameBytes = 255;
    // "name.ext", "name_2.ext", ... with the stem shortened so that the name
    // stays within kMaxNameBytes.
    static QString candidateName(const QString& fileName, int attempt);

private:
    int createTemporary(QByteArray& name, QString* whyNot);
    // Removes the other names of a leftover `copy` that no photo row holds.
    void removeUnreferencedLinks(const std::vector<QByteArray>& names, const struct stat& copy,
                                 const std::function<bool(const QString&)>& referenced);

    QString m_path;
    int m_fd = -1;
};

}  // namespace photoapp
