#include "library/SelectionKeeper.h"

#include "library/BridgeRequest.h"
#include "library/KeptSelection.h"
#include "platform/Log.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace zul {
namespace {

using bridge::request;
using photoapp::ItemRef;

// The items of a kept selection that the open library still has, in their
// order: the library album, and the photos that have not left it since. The
// references belong to the library open now, so the application refuses to
// select them should another library be opened meanwhile.
std::vector<ItemRef> keptItems(const photoapp::Application& application,
                               const KeptSelection& kept) {
    const photoapp::AlbumRef album = application.photoLibraryAlbum();
    QSet<std::int64_t> photoIds;
    for (const KeptSelection::Item& item : kept.items) {
        if (!item.isAlbum) {
            photoIds.insert(item.id);
        }
    }
    QHash<std::int64_t, ItemRef> photos;
    if (!photoIds.isEmpty()) {
        for (const photoapp::PhotoRef& photo : album->photos()) {
            const std::int64_t id = photo->id();
            if (photoIds.contains(id)) {
                photos.insert(id, photo);
            }
        }
    }
    std::vector<ItemRef> items;
    for (const KeptSelection::Item& item : kept.items) {
        if (item.isAlbum && item.id == album->id()) {
            items.push_back(album);
        } else if (!item.isAlbum && photos.contains(item.id)) {
            items.push_back(photos.value(item.id));
        }
    }
    return items;
}

// What became of a kept selection: whether it is back, and the log line.
struct PutBack {
    bool done = false;
    QString line;
};

PutBack putBack(const KeptSelection& kept) {
    const QString notPutBack =
        QStringLiteral("The selection in %1 that an unfinished run changed was not put back: %2");
    const photoapp::ApplicationRef application =
        photoapp::applicationWithBundleIdentifier(bridge::kBundleIdentifier);
    try {
        if (!application->isRunning()) {
            return {false, notPutBack.arg(kept.libraryPath,
                                          QStringLiteral("the photo application is not running"))};
        }
        const std::optional<QString> open = application->openLibraryPath();
        if (open != kept.libraryPath) {
            return {false,
                    notPutBack.arg(kept.libraryPath,
                                   QStringLiteral("%1 is open").arg(open.value_or(QString())))};
        }
        const std::vector<ItemRef> items = keptItems(*application, kept);
        application->select(items);
        return {true, QStringLiteral("The selection in %1 that an unfinished run changed was put "
                                     "back: %2 of its %3 items")
                          .arg(kept.libraryPath)
                          .arg(items.size())
                          .arg(kept.items.size())};
    } catch (const photoapp::ScriptingError& e) {
        return {false,
                notPutBack.arg(kept.libraryPath, e.name() + QStringLiteral(": ") + e.reason())};
    }
}

// The kept selection on disk; nothing as well for a file that holds none.
std::optional<KeptSelection> readKeptSelectionOrNothing() {
    try {
        return KeptSelection::read();
    } catch (const KeptSelection::Failure&) {
        return std::nullopt;
    }
}

void removeKeptSelection() {
    try {
        KeptSelection::remove();
    } catch (const KeptSelection::Failure& e) {
        platform::log(e.reason());
    }
}

}  // namespace

SelectionKeeper::SelectionKeeper(photoapp::ApplicationRef application)
    : m_application(std::move(application)) {}

// The selection is kept on disk too, with the library it belongs to, so that
// the next start can put it back should this run never end. The library is
// read before and after the selection: when it changed in between, the items
// may belong to either, and nothing is written (the run's next request fails
// on the other library anyway). Nor is a selection written over that an
// unfinished run kept and that is not back yet: this run's own selection is
// then put back from memory only. A file that holds no selection is written
// over.
void SelectionKeeper::keep() {
    if (m_foundSelection) {
        return;
    }
    const std::optional<QString> library = m_application->openLibraryPath();
    std::vector<ItemRef> found = request([&] { return m_application->selection(); });
    KeptSelection kept;
    kept.libraryPath = library.value_or(QString());
    for (const ItemRef& item : found) {
        kept.items.push_back(
            {item->className() == QStringLiteral("album"), request([&] { return item->id(); })});
    }
    m_foundSelection = std::move(found);
    if (!library || m_application->openLibraryPath() != library) {
        platform::log(
            QStringLiteral("The selection was not kept on disk: the open library "
                           "changed while it was read"));
        return;
    }
    try {
        if (const std::optional<KeptSelection> waiting = readKeptSelectionOrNothing()) {
            platform::log(QStringLiteral("The selection was not kept on disk: the selection in %1 "
                                         "that an unfinished run changed is kept there still")
                              .arg(waiting->libraryPath));
            return;
        }
        KeptSelection::write(kept);
        m_wroteKeptSelection = true;
    } catch (const KeptSelection::Failure& e) {
        platform::log(QStringLiteral("The selection was not kept on disk: %1").arg(e.reason()));
    }
}

void SelectionKeeper::restore() {
    if (!m_foundSelection) {
        return;
    }
    const std::vector<ItemRef> found = std::exchange(m_foundSelection, std::nullopt).value();
    request([&] { m_application->select(found); });
    if (std::exchange(m_wroteKeptSelection, false)) {
        removeKeptSelection();
    }
}

// The file goes once its selection is back, or when it holds none; a
// selection that cannot be put back now stays for a later try.
void SelectionKeeper::restoreKept() {
    std::optional<KeptSelection> kept;
    try {
        kept = KeptSelection::read();
    } catch (const KeptSelection::Failure& e) {
        platform::log(QStringLiteral("A selection kept by an unfinished run was not put back: %1")
                          .arg(e.reason()));
        removeKeptSelection();
        return;
    }
    if (!kept) {
        return;
    }
    const PutBack result = putBack(*kept);
    platform::log(result.line);
    if (result.done) {
        removeKeptSelection();
    }
}

}  // namespace zul
