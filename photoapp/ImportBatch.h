#pragma once

// The photos an import commits together, so that it waits for the disk once
// a batch rather than once a photo (MastersFolder spells out the steps and
// what a process killed at each of them leaves).
//
// The import hands the batch every file of its walk in the walk's order,
// those it skips with their reasons as well as the copies. The batch is
// committed when it is full and when the walk is over; only then do its
// files go into the import's result, in the walk's order: the ids of the
// photos committed, and each file not imported with its reason (a copy that
// fails while the batch is committed is one of those; the others of the
// batch are committed all the same).
//
// A batch is full at kMaxPhotos copies or at kMaxBytes of copies, whichever
// comes first: many small files share one wait for the disk, a batch of
// large files waits only for a moment's writing, and a killed import loses
// at most one batch. Each copy keeps a descriptor open (its lock) until its
// batch is committed, so a batch also holds at most a quarter of the
// descriptors the process may have open.

#include "photoapp/LibraryStore.h"
#include "photoapp/MastersFolder.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace photoapp {

class ImportBatch {
public:
    static constexpr std::size_t kMaxPhotos = 256;
    static constexpr std::int64_t kMaxBytes = std::int64_t{64} << 20;

    ImportBatch(LibraryStore& store, MastersFolder& masters);
    // Discards the copies of a batch that was not committed.
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    void addSkipped(const QString& path, const QString& reason);
    // `photo` is complete but for its imagePath; its copy is claimed under a
    // name made from its imageFilename. `note` goes into the result with the
    // photo when it is committed.
    void addCopy(const QString& path, ImportedPhoto photo, MastersFolder::StagedCopy copy,
                 const QString& note = {});
    bool full() const;

    // Makes the copies durable, claims their names, commits their photos in
    // one transaction and adds every file of the batch to `result`; the batch
    // is empty afterwards. Throws ScriptingError when the library fails; the
    // batch is then left for `abandon`.
    void commit(ImportResult& result);
    // The import stops before the batch is committed: its copies are
    // discarded and every file of it goes into `result` as not imported, a
    // photo's with `reason`; the batch is empty afterwards.
    void abandon(ImportResult& result, const QString& reason);

private:
    struct Item {
        QString path;
        QString skipReason;  // why the file is not imported; empty for a photo
        std::optional<MastersFolder::StagedCopy> copy;
        ImportedPhoto photo;
        QString note;
    };

    // The items that still have a copy.
    std::vector<Item*> photos();
    void makeDurable();
    void claimNames();
    void skip(Item& item, const QString& reason);
    void discardAll();
    void clear();

    LibraryStore& m_store;
    MastersFolder& m_masters;
    const std::size_t m_maxPhotos;
    std::vector<Item> m_items;
    std::size_t m_copies = 0;
    std::int64_t m_bytes = 0;
};

}  // namespace photoapp
