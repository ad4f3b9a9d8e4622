/*
 * Collects an import's files in walk order and commits them as one batch: addSkipped and addCopy
 * append items, full() says when to commit, and commit runs makeDurable, claimNames and one store
 * insert over the items that still hold a copy before writing every item into the result. A copy
 * that fails at a step turns its item into a skipped one in place, so the walk order holds.
 * abandon and the destructor discard copies that were not committed.
 */
#include "photoapp/ImportBatch.h"

#include "photoapp/ScriptingErrors.h"

#include <sys/resource.h>

#include <algorithm>

namespace photoapp {
namespace {

// A quarter of the descriptors the process may have open, at most `most`.
std::size_t descriptorShare(std::size_t most) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return most;
    }
    // A quarter of the soft limit, at least 1 and at most `most`: a limit of 1024 gives 256, a
    // limit of 2 gives 1, and an unlimited or unreadable limit gives `most`.
    return std::clamp<std::size_t>(std::size_t(limit.rlim_cur / 4), 1, most);
}

}  // namespace

ImportBatch::ImportBatch(LibraryStore& store, MastersFolder& masters)
    : m_store(store), m_masters(masters), m_maxPhotos(descriptorShare(kMaxPhotos)) {}

ImportBatch::~ImportBatch() {
    discardAll();
}

void ImportBatch::addSkipped(const QString& path, const QString& reason) {
    m_items.push_back(Item{path, reason, std::nullopt, {}, {}});
}

void ImportBatch::addCopy(const QString& path, ImportedPhoto photo, MastersFolder::StagedCopy copy,
                          const QString& note) {
    ++m_copies;
    m_bytes += copy.bytes;
    m_items.push_back(Item{path, QString(), copy, std::move(photo), note});
}

// With a cap of 256, 256 small copies fill the batch by count, while eight copies of 8 MB fill it
// by bytes.
bool ImportBatch::full() const {
    return m_copies >= m_maxPhotos || m_bytes >= kMaxBytes;
}

std::vector<ImportBatch::Item*> ImportBatch::photos() {
    std::vector<Item*> photos;
    for (Item& item : m_items) {
        if (item.copy) {
            photos.push_back(&item);
        }
    }
    return photos;
}

// Dropping the copy is what makes the item a skipped one, since photos() and commit test copy, not
// skipReason.
void ImportBatch::skip(Item& item, const QString& reason) {
    item.skipReason = reason;
    item.copy.reset();
}

void ImportBatch::makeDurable() {
    const std::vector<Item*> items = photos();
    std::vector<MastersFolder::StagedCopy*> copies;
    for (Item* item : items) {
        copies.push_back(&*item->copy);
    }
    // failures is read by the same index as items; an empty string means that copy was made
    // durable.
    const std::vector<QString> failures = m_masters.makeDurable(copies);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!failures[i].isEmpty()) {
            skip(*items[i], failures[i]);
        }
    }
}

void ImportBatch::claimNames() {
    const std::vector<Item*> items = photos();
    for (Item* item : items) {
        QString whyNot;
        if (!m_masters.claimName(*item->copy, item->photo.imageFilename, &whyNot)) {
            skip(*item, whyNot);
        }
    }
    QString whyNot;
    // When syncing the names fails, every copy still held is discarded and skipped with that
    // reason, so nothing of the batch is committed.
    if (!items.empty() && !m_masters.syncNames(&whyNot)) {
        for (Item* item : photos()) {
            m_masters.discard(*item->copy);
            skip(*item, whyNot);
        }
    }
}

void ImportBatch::commit(ImportResult& result) {
    std::vector<std::int64_t> ids;
    if (m_copies > 0) {
        if (!m_store.isCurrent()) {
            throw errors::libraryMissing(m_store.path());
        }
        makeDurable();
        claimNames();
        std::vector<ImportedPhoto> rows;
        for (Item* item : photos()) {
            item->photo.imagePath = QStringLiteral("Masters/") + item->copy->name;
            rows.push_back(item->photo);
        }
        if (!rows.empty()) {
            ids = m_store.addImportedPhotos(rows);
        }
    }
    // The ids are taken in rows order, which is the order of the items with a copy, so this one
    // iterator pairs each such item with its id.
    auto id = ids.begin();
    for (Item& item : m_items) {
        if (item.copy) {
            m_masters.finish(*item.copy);
            item.copy.reset();
            result.imported.push_back(*id++);
            if (!item.note.isEmpty()) {
                result.noted.push_back({item.path, item.note});
            }
        } else {
            result.skipped.push_back({item.path, item.skipReason});
        }
    }
    clear();
}

void ImportBatch::abandon(ImportResult& result, const QString& reason) {
    for (Item& item : m_items) {
        if (item.copy) {
            m_masters.discard(*item.copy);
            skip(item, reason);
        }
        result.skipped.push_back({item.path, item.skipReason});
    }
    clear();
}

void ImportBatch::clear() {
    m_items.clear();
    m_copies = 0;
    m_bytes = 0;
}

void ImportBatch::discardAll() {
    for (Item* item : photos()) {
        m_masters.discard(*item->copy);
    }
}

}  // namespace photoapp
