#pragma once

#include "platform/NamedException.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zul {

// The photo application's selection as a run found it, kept on disk from the
// moment the run first changes the selection until the run puts it back. A
// run that never ends (killed, or a crash) leaves the file behind, and the
// next start of ZUL puts the selection back from it.
//
// The file is "$XDG_DATA_HOME/ZUL/kept-selection" (the user's Library
// folder). It names the library the selection belongs to, by the path's
// UTF-8 bytes percent-encoded, and then each selected item on a line of its
// own, in selection order: "photo ID" or "album ID". It is written under a
// temporary name, synced and renamed over the old one (the folder synced
// too), so a reader finds the old file or the new one, whole. A write that
// fails leaves no kept selection behind, not even when only the folder's
// sync failed after the rename, and a removal is synced as well: a selection
// is put back only for the run that kept it, never after that run has put
// it back itself.
class KeptSelection {
public:
    struct Item {
        bool isAlbum = false;
        std::int64_t id = 0;
        bool operator==(const Item&) const = default;
    };

    // A file that cannot be written, read or removed, or that holds no kept
    // selection.
    class Failure : public platform::NamedException {
    public:
        using NamedException::NamedException;
    };

    QString libraryPath;
    std::vector<Item> items;

    bool operator==(const KeptSelection&) const = default;

    static QString filePath();
    // Throws Failure.
    static void write(const KeptSelection& kept);
    // nullopt when there is no file. Throws Failure for a file that cannot be
    // read or is not a kept selection.
    static std::optional<KeptSelection> read();
    // Removes the file, and syncs its folder so that the removal lasts;
    // nothing when there is none. Throws Failure.
    static void remove();
};

}  // namespace zul
