#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The standard folders of each domain, tildes expanded:
//   Applications: user ~/Applications, local /opt
//   Downloads:    user the XDG download folder (XDG_DOWNLOAD_DIR of
//                 $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Downloads)
//   Library:      user $XDG_DATA_HOME (else ~/.local/share), local /var/lib
// The home folder is $HOME. Thread-safe.
class SearchPaths {
public:
    enum class Directory { Applications, Downloads, Library };
    enum Domain : unsigned { UserDomain = 1u, LocalDomain = 2u, AllDomains = 0xffffu };

    // The folders of `directory` in the domains of `domains`, user domain
    // first; a domain without such a folder adds nothing.
    static QStringList forDirectoryInDomains(Directory directory, unsigned domains);

    // Tests put the local Applications folder elsewhere; an empty path
    // gives /opt back.
    static void setLocalApplicationsFolder(const QString& path);
    // The same for the local Library folder (/var/lib).
    static void setLocalLibraryFolder(const QString& path);
};

}  // namespace platform
