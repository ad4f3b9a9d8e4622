/*
 * Builds the errors the scripting layer throws, each pairing a short name with a message that
 * fills in the library, path, id or keyword concerned. The functions only construct values;
 * callers throw them. SqliteConnection::fail does so after mapping SQLite result codes to the
 * library errors, and the scripting classes do so for bad items and ids. The read-only and
 * disk-full names are shared constants, so a caller can tell those failures apart by name.
 * selectionChanged is the one builder that returns the separate SelectionChanged type.
 */
#pragma once

// The failures the photo application reports, each with its name and a
// reason the user can act on.

#include "photoapp/Scripting.h"

#include <QString>

#include <cstdint>

namespace photoapp::errors {

inline ScriptingError notRunning() {
    // It takes no argument, so the message names only the application.
    return ScriptingError(QStringLiteral("Application not running"),
                          QStringLiteral("The photo application is not running."));
}

inline ScriptingError applicationNotFound(const QString& bundleIdentifier) {
    // Example: the identifier x.y.z gives the message: No application has the bundle identifier
    // "x.y.z".
    return ScriptingError(
        QStringLiteral("Application not found"),
        QStringLiteral("No application has the bundle identifier \"%1\".").arg(bundleIdentifier));
}

inline ScriptingError libraryMissing(const QString& library) {
    // It shares its name with libraryUnavailable, so a caller matching on the name cannot tell a
    // vanished library from an unusable one; only the message differs.
    return ScriptingError(QStringLiteral("Library unavailable"),
                          QStringLiteral("The library \"%1\" no longer exists.").arg(library));
}

inline ScriptingError libraryUnavailable(const QString& library, const QString& detail) {
    // The detail is SQLite's own message; SqliteConnection passes it for failed opens, I/O errors,
    // unopenable files and a database moved under its handle.
    return ScriptingError(
        QStringLiteral("Library unavailable"),
        QStringLiteral("The library \"%1\" cannot be used (%2).").arg(library, detail));
}

inline ScriptingError libraryLocked(const QString& library, const QString& detail) {
    // SqliteConnection throws this for the busy and locked result codes, with SQLite's message as
    // the detail.
    return ScriptingError(QStringLiteral("Library locked"),
                          QStringLiteral("The library \"%1\" is locked by another program (%2).")
                              .arg(library, detail));
}

inline ScriptingError notALibrary(const QString& path, const QString& detail) {
    // SqliteConnection uses this for both the corrupt and the not-a-database result codes, so a
    // damaged file and a foreign file read alike.
    return ScriptingError(QStringLiteral("Not a library"),
                          QStringLiteral("\"%1\" is not a photo library (%2).").arg(path, detail));
}

inline ScriptingError libraryError(const QString& library, const QString& detail) {
    // This is the fallback for any result code that SqliteConnection's mapping does not name.
    return ScriptingError(QStringLiteral("Library error"),
                          QStringLiteral("The library \"%1\" failed: %2.").arg(library, detail));
}

// The names of the failures a caller tells apart.
inline const QString kLibraryReadOnly = QStringLiteral("Library read-only");
// The builders below use these same objects, so the name thrown and the name a caller compares
// cannot drift apart.
inline const QString kDiskFull = QStringLiteral("Disk full");

// A change to a library that can only be read (a read-only file system, a
// file the user may not write).
inline ScriptingError libraryReadOnly(const QString& library) {
    // Only the library appears in the message; SQLite's detail is dropped here, unlike in
    // libraryUnavailable.
    return ScriptingError(
        kLibraryReadOnly,
        QStringLiteral("\"%1\" cannot be changed: the library is read-only.").arg(library));
}

inline ScriptingError diskFull(const QString& library) {
    // As with libraryReadOnly, SQLite's detail is left out of the message.
    return ScriptingError(
        kDiskFull, QStringLiteral("\"%1\" cannot be changed: the disk is full.").arg(library));
}

inline ScriptingError noSuchPhoto(std::int64_t id) {
    // The id is formatted in decimal; 42 gives "The library has no photo with id 42."
    return ScriptingError(QStringLiteral("No such photo"),
                          QStringLiteral("The library has no photo with id %1.").arg(id));
}

// A reference to a photo or album ("photo", "album") of a library that is no
// longer open: ids start anew in every library, so the request must not
// reach an item of the open one.
inline ScriptingError ofAnotherLibrary(const QString& className, std::int64_t id,
                                       const QString& library) {
    // The class name fills both the error's name and the message. A photo with id 7 gets the name
    // "No such photo", the same name a missing photo has, and only the message tells that it
    // belongs to another library.
    return ScriptingError(
        QStringLiteral("No such %1").arg(className),
        QStringLiteral("The %1 with id %2 belongs to the library \"%3\", which is not the one "
                       "open now.")
            .arg(className, QString::number(id), library));
}

inline ScriptingError photoInTrash(std::int64_t id) {
    return ScriptingError(QStringLiteral("Photo in the trash"),
                          QStringLiteral("The photo with id %1 is in the trash.").arg(id));
}

inline ScriptingError invalidRating(std::int64_t rating) {
    // This only builds the message; it checks no bounds itself.
    return ScriptingError(
        QStringLiteral("Invalid rating"),
        QStringLiteral("A rating must be between -1 and 5; %1 is not.").arg(rating));
}

inline ScriptingError invalidKeyword() {
    // This is the error for an empty name, which keywordId refuses.
    return ScriptingError(QStringLiteral("Invalid keyword"),
                          QStringLiteral("A keyword needs a name that is not empty."));
}

inline ScriptingError unknownKeyword(const QString& name) {
    return ScriptingError(QStringLiteral("No such keyword"),
                          QStringLiteral("The library has no keyword \"%1\".").arg(name));
}

inline SelectionChanged selectionChanged(const QString& keyword) {
    // Its own type lets a catch clause single out a changed selection from the other failures.
    return SelectionChanged(
        QStringLiteral("Selection changed"),
        QStringLiteral("The selection changed before the keyword \"%1\" could be assigned; it "
                       "was not assigned.")
            .arg(keyword));
}

inline ScriptingError notAnItem() {
    // Thrown when an item is neither a scripting photo nor a scripting album.
    return ScriptingError(
        QStringLiteral("Invalid item"),
        QStringLiteral("Only photos and albums of the library can be named here."));
}

inline ScriptingError notTheLibraryAlbum() {
    // Thrown for any album that is not the library album, including an album of another kind.
    return ScriptingError(QStringLiteral("Invalid album"),
                          QStringLiteral("Only the library album can be used here."));
}

}  // namespace photoapp::errors
