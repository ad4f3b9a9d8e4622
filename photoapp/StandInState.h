#pragma once

// The stand-in application's state file: "$XDG_CONFIG_HOME/photolibrary/state"
// names the library the application has open; no file means it does not run.
// The file is replaced whole on every change, so a reader sees the old or
// the new state, never a mix.
//
// The library is named by its path's bytes as the file system has them,
// percent-encoded on a line "library-path=...", so that every path a file
// system allows (a line break, '=', bytes that are no UTF-8) comes back as it
// was written. Files of earlier versions name it on a line "library=PATH",
// which is still read.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>

namespace photoapp {

class StandInState {
public:
    // What stat(2) says of the state file: a change of any of it means the
    // file must be read again.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    static QString filePath();
    static Stamp stamp(const QByteArray& file);
    // The library path the file names, in the file system's bytes
    // (FileNameBytes::decode makes it a QString); nullopt when there is no file.
    static std::optional<QByteArray> read(const QString& file);
    // Writes (or, for nullopt, removes) the file; throws ScriptingError.
    static void write(const QString& file, const std::optional<QByteArray>& libraryPath);
    // Counts the changes this process made, so a change within the file
    // system's timestamp granularity is not missed here.
    static std::uint64_t generation();
};

}  // namespace photoapp
