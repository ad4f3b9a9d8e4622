#pragma once

// A symbolic link that gives a file the extension of another name: for a
// reader that tells a file's type by its name's extension but is to read a
// file this process holds open, through the descriptor's path (under
// /proc/self/fd), which has no extension. The links are made in a folder of
// the process's own, under the temporary folder, made at the first link and
// removed when the process exits normally (a killed process leaves it, with
// links that point nowhere); each link goes with its object.

#include <QByteArray>
#include <QString>

namespace photoapp {

class ExtensionLink {
public:
    // A link to `target` whose name ends in ".extension".
    ExtensionLink(const QByteArray& target, const QString& extension);
    ~ExtensionLink();
    ExtensionLink(const ExtensionLink&) = delete;
    ExtensionLink& operator=(const ExtensionLink&) = delete;

    // The link's path; empty when it could not be made.
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

}  // namespace photoapp
