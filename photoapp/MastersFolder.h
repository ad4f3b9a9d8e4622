#pragma once

// The Masters/ folder of a library, where imports keep their copies.
//
// A copy never shows under its own name before it is complete and on disk,
// and never outlives an import that did not commit its photo. The disk is
// waited for once a batch of copies (ImportBatch says how large), not once a
// copy:
//   1. each file is copied to a temporary name (".importing-XXXXXXXX"),
//      locked with flock(2) for as long as the import handles it, and its
//      writing to disk is started (`copy`; the copies may be made on several
//      threads);
//   2. when the batch is complete, its copies and their temporary names are
//      made durable together (`makeDurable`: one syncfs(2), then each copy's
//      own write errors are asked for; a copy that failed leaves the batch);
//   3. a free name is claimed for each copy with link(2), which never
//      replaces a file, in the import's order (`claimName`), and then the
//      folder is synced once (`syncNames`);
//   4. the caller commits the photo rows of the batch, each naming its file,
//      in one transaction that is on disk when the commit returns;
//   5. the temporary names are removed (`finish`), or on failure both names
//      of each copy are (`discard`).
// Besides the photos committed before, with their files, a process killed
// at any step leaves:
//   - during 1 or 2: temporary names alone, their contents maybe partial;
//   - during 3, or during 4 before the commit: temporary names, some with a
//     claimed name that no photo row holds;
//   - after the commit: temporary names whose claimed name a row holds.
// The same holds after a power failure: a claimed name reaches the disk only
// after its copy and its temporary name have, a row only after its name, and
// a temporary name goes only once the rows are on disk.
// `removeLeftovers`, run when the library is opened, deals with every
// temporary name whose lock is free: a copy whose claimed name a photo row
// holds keeps that name; every other name of it goes, and so does the
// temporary name. A batch that has not reached its commit is lost whole;
// the photos committed before it stay.
//
// Every operation works relative to the folder's descriptor, opened without
// following a link, so a Masters/ that is a link out of the library is
// refused rather than written through.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <cstdint>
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
        QString name;            // the name claimed in Masters/ (valid UTF-8)
        std::int64_t bytes = 0;  // the size of the copy
    };

    // Throws ScriptingError when `libraryPath`/Masters is missing or not a
    // real folder.
    explicit MastersFolder(const QString& libraryPath);
    ~MastersFolder();
    MastersFolder(const MastersFolder&) = delete;
    MastersFolder& operator=(const MastersFolder&) = delete;

    // Copies the regular file open at `source` (read from its start) under a
    // temporary name and starts writing it to disk. Answers nullopt with the
    // reason in `whyNot` when the copy cannot be made. Safe on several
    // threads at once.
    std::optional<StagedCopy> copy(int source, QString* whyNot);
    // Makes the copies and their temporary names durable. Answers, for each
    // copy, an empty text or the reason it failed; a copy that failed is
    // discarded.
    std::vector<QString> makeDurable(const std::vector<StagedCopy*>& copies);
    // Claims a free name made from `wantedName` for the durable copy; false
    // with the reason (and the copy discarded) when it cannot. The name is on
    // disk only after `syncNames`.
    bool claimName(StagedCopy& copy, const QString& wantedName, QString* whyNot);
    // Makes the names claimed so far durable (platform::FolderSync: on a file
    // system that cannot sync a folder, as far as it keeps them); false with
    // the reason when the disk fails (the copies are the caller's to discard).
    bool syncNames(QString* whyNot);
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
    // Removes the names of a leftover `copy` among `names` that still name
    // it and that no photo row holds.
    void removeUnreferencedLinks(const std::vector<QByteArray>& names, const struct stat& copy,
                                 const std::function<bool(const QString&)>& referenced);

    QString m_path;
    int m_fd = -1;
};

}  // namespace photoapp
