#pragma once

// What the scripting interface reads and writes of one library: its version,
// its selection, its photos' properties, ratings and comments, and its
// keywords. Every call is one statement or one short transaction on the
// calling thread's connection.

#include "photoapp/SqliteConnection.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

namespace photoapp {

class LibraryStore;

// The id of the library album; photo ids are all greater.
inline constexpr std::int64_t kLibraryAlbumId = 1;

struct KeywordEntry {
    std::int64_t id = 0;
    QString name;
};

struct SelectedItem {
    std::int64_t id = 0;
    bool isAlbum = false;
};

class ScriptingAccess {
public:
    explicit ScriptingAccess(LibraryStore& store);

    QString version();
    void setVersion(const QString& version);
    std::vector<SelectedItem> selection();
    std::int64_t countSelection();
    std::vector<std::int64_t> photoIds(bool trash);
    std::int64_t countPhotos(bool trash);
    std::optional<QVariantMap> properties(std::int64_t id);
    std::vector<KeywordEntry> photoKeywords(std::int64_t id);
    std::vector<KeywordEntry> keywords();
    std::int64_t rating(std::int64_t id);
    void setRating(std::int64_t id, std::int64_t rating);
    QString comment(std::int64_t id);
    void setComment(std::int64_t id, const QString& comment);
    std::int64_t height(std::int64_t id);
    // The photo becomes the whole selection (trashed photos too).
    void selectPhoto(std::int64_t id);
    void selectLibraryAlbum();
    void trashPhoto(std::int64_t id);
    // Adds the keyword (made when missing) to every selected photo; given
    // `expected`, only while the selection is that (in any order), and
    // otherwise throws SelectionChanged and changes nothing.
    void assignKeywordToSelection(const QString& name,
                                  const std::optional<std::vector<SelectedItem>>& expected);
    // The selection becomes `items`, in their order, less the photos no
    // longer in the library album.
    void restoreSelection(const std::vector<SelectedItem>& items);

    // ---- also used by UserActions ----
    // The id of the keyword, made when missing; an empty name is refused.
    static std::int64_t keywordId(SqliteConnection& connection, const QString& name);
    // Throws unless the photo exists and, given `inLibraryAlbum`, is not in
    // the trash.
    static void requirePhoto(SqliteConnection& connection, std::int64_t id, bool inLibraryAlbum);
    // The selection becomes the photos `ids`, each once, in their order;
    // every one must pass requirePhoto or nothing changes.
    static void replaceSelection(SqliteConnection& connection, const std::vector<std::int64_t>& ids,
                                 bool onlyLibraryAlbum);

private:
    static bool selectionIs(SqliteConnection& connection, const std::vector<SelectedItem>& items);

    LibraryStore& m_store;
};

}  // namespace photoapp
