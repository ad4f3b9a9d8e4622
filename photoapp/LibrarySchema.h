#pragma once

// The tables of Library.sqlite and the steps that bring an older library up
// to date. The schema version is SQLite's user_version; every step runs in
// the same write transaction as the check that it is due, so two programs
// opening one library at once cannot apply a step twice.

namespace photoapp {

class SqliteConnection;

class LibrarySchema {
public:
    // The schema version this program writes.
    static int currentVersion();
    // The application version a new library records.
    static const char* newLibraryVersion() { return "9.6.1"; }
    // Makes the tables of a new, empty database and the library's starting
    // values (the library album, version "9.6.1").
    static void create(SqliteConnection& connection);
    // Brings an existing library to currentVersion(). Throws ScriptingError
    // when the database is no photo library or was written by a newer program.
    static void migrate(SqliteConnection& connection);
};

}  // namespace photoapp
