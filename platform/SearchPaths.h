#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Where the standard folders of each domain lie on this system:
//
//   folder     user domain                               local domain
//   Library    $XDG_DATA_HOME (default ~/.local/share)   /var/lib
//
// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
// Thread-safe.
class SearchPaths {
public:
    enum class Directory { Library };
    enum Domain : unsigned { UserDomain = 1u, LocalDomain = 2u };

    // The folders of `directory` in the domains of `domains` (an or of
    // Domain values), the user domain's first. A folder is named whether it
    // exists or not. `expandTilde` is kept for the callers' sake: the folders
    // are always absolute.
    static QStringList searchPathForDirectoriesInDomains(Directory directory, unsigned domains,
                                                         bool expandTilde = true);

    // Tests put a domain's folder elsewhere; an empty path goes back to the
    // system's own.
    static void setFolder(Directory directory, Domain domain, const QString& path);
};

}  // namespace platform
