/*
 * PhotoLibrary forwards each call to a shared LibraryStore. Every method except path() first goes
 * through Impl::current(), which throws libraryMissing when the store says it is no longer
 * current, and then passes its arguments on unchanged. create() checks the path's encoding before
 * the store is made. open() opens the store and then clears leftover temporary copies out of
 * Masters/ before any caller gets the library. addPhotoRow() and keywords() are the only methods
 * that reshape a result: one takes a single id from a batch, the other keeps only the keyword
 * names.
 */
#include "photoapp/PhotoLibrary.h"

#include "photoapp/FileNameBytes.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/MastersFolder.h"
#include "photoapp/ScriptingErrors.h"

#include <QSet>

namespace photoapp {

struct PhotoLibrary::Impl {
    std::shared_ptr<LibraryStore> store;

    // The store, once it is sure the library is still there.
    LibraryStore& current() const {
        // This is checked on every call, not once when the library is opened. A library removed
        // after opening therefore fails its next call with the libraryMissing error rather than
        // working on a stale store.
        if (!store->isCurrent()) {
            throw errors::libraryMissing(store->path());
        }
        return *store;
    }
};

namespace {

// Temporary copies left by imports that were killed go; a copy whose photo
// was committed keeps its name.
void removeLeftoverCopies(LibraryStore& store) {
    // The MastersFolder is kept in an optional so that a constructor that throws can be caught
    // here. In that case the sweep is skipped and opening the library still succeeds.
    std::optional<MastersFolder> masters;
    try {
        masters.emplace(store.path());
    } catch (const ScriptingError&) {
        return;  // an import says what is wrong with Masters/
    }
    // The set of known image paths is built lazily, at most once, on the first name that
    // removeLeftovers asks about. An open that meets no leftover name never reads the records.
    std::optional<QSet<QString>> names;
    masters->removeLeftovers([&](const QString& name) {
        if (!names) {
            names.emplace();
            // Both the library album and the trash are read, because a trashed photo still owns
            // its copy in Masters/ and that copy must not be swept.
            for (const bool trash : {false, true}) {
                for (const PhotoRecord& photo : store.records(trash)) {
                    names->insert(photo.imagePath);
                }
            }
        }
        // The callback gets a bare file name, but records hold full image paths. A name n is
        // therefore looked up as mastersPath(store.path()) + '/' + n, and a match keeps the copy.
        return names->contains(LibraryStore::mastersPath(store.path()) + QLatin1Char('/') + name);
    });
}

}  // namespace

PhotoLibrary PhotoLibrary::create(const QString& path) {
    // This check comes before LibraryStore::create is called, so a path that is not valid UTF-8
    // fails with nothing made on disk.
    if (!FileNameBytes::isValidUtf8(path)) {
        throw ScriptingError(QStringLiteral("Invalid library name"),
                             QStringLiteral("A library's path must be valid UTF-8; \"%1\" is not.")
                                 .arg(FileNameBytes::readable(path)));
    }
    return PhotoLibrary(std::make_unique<Impl>(Impl{LibraryStore::create(path)}));
}

PhotoLibrary PhotoLibrary::open(const QString& path) {
    std::shared_ptr<LibraryStore> store = LibraryStore::open(path);
    // The sweep runs on every open, before the PhotoLibrary object exists, so no caller of open()
    // sees copies left by killed imports.
    removeLeftoverCopies(*store);
    return PhotoLibrary(std::make_unique<Impl>(Impl{std::move(store)}));
}

PhotoLibrary::PhotoLibrary(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PhotoLibrary::PhotoLibrary(PhotoLibrary&&) noexcept = default;
PhotoLibrary& PhotoLibrary::operator=(PhotoLibrary&&) noexcept = default;
PhotoLibrary::~PhotoLibrary() = default;

QString PhotoLibrary::path() const {
    return m_impl->store->path();
}

ImportResult PhotoLibrary::importPaths(const QStringList& paths) {
    return m_impl->current().importPaths(paths);
}

std::int64_t PhotoLibrary::addPhotoRow(const PhotoRow& row) {
    // This is addPhotoRows with a one-element vector, so the row gets its own transaction. front()
    // is that row's id.
    return m_impl->current().addPhotoRows({row}).front();
}

std::vector<std::int64_t> PhotoLibrary::addPhotoRows(const std::vector<PhotoRow>& rows) {
    return m_impl->current().addPhotoRows(rows);
}

std::vector<PhotoRecord> PhotoLibrary::list(bool trash) const {
    return m_impl->current().records(trash);
}

std::int64_t PhotoLibrary::countPhotos(bool trash) const {
    return m_impl->current().countPhotos(trash);
}

std::optional<PhotoRecord> PhotoLibrary::photo(std::int64_t id) const {
    return m_impl->current().record(id);
}

void PhotoLibrary::selectPhotos(const std::vector<std::int64_t>& ids) {
    m_impl->current().selectPhotos(ids);
}

void PhotoLibrary::selectAll() {
    m_impl->current().selectAll();
}

void PhotoLibrary::selectNone() {
    m_impl->current().selectNone();
}

void PhotoLibrary::selectLibraryAlbum() {
    m_impl->current().selectLibraryAlbum();
}

QStringList PhotoLibrary::keywords() const {
    // The store's keyword entries are reduced to their names, in the order the store returns them.
    QStringList names;
    for (const KeywordEntry& k : m_impl->current().keywords()) {
        names.append(k.name);
    }
    return names;
}

void PhotoLibrary::addKeywords(const QStringList& names) {
    m_impl->current().addKeywords(names);
}

void PhotoLibrary::removeKeywords(const QStringList& names) {
    m_impl->current().removeKeywords(names);
}

void PhotoLibrary::setPhotoKeywords(std::int64_t id, const QStringList& names) {
    m_impl->current().setPhotoKeywords(id, names);
}

void PhotoLibrary::setRating(std::int64_t id, std::int64_t rating) {
    m_impl->current().setRating(id, rating);
}

void PhotoLibrary::setComment(std::int64_t id, const QString& comment) {
    m_impl->current().setComment(id, comment);
}

QString PhotoLibrary::version() const {
    return m_impl->current().version();
}

void PhotoLibrary::setVersion(const QString& version) {
    m_impl->current().setVersion(version);
}

void PhotoLibrary::trashPhoto(std::int64_t id) {
    m_impl->current().trashPhoto(id);
}

}  // namespace photoapp
