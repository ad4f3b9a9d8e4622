/*
 * Gives the copy made beside a destination its name and removes it when it is not kept. freeName
 * builds a hidden name in the destination's folder and draws a new random part while anything
 * holds that name; discard removes whatever lies there once, and the destructor calls it, so a
 * copy that was never marked placed() is gone when the object ends.
 */
#include "move/CopyBeside.h"

#include "platform/FileManager.h"
#include "platform/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace zul {
namespace {

bool somethingAt(const QString& path) {
    // A link whose target is missing reports false from exists(), so isSymLink() is asked too:
    // such a link still takes the name.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

void makeWritableForOwner(const QString& folder) {
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadOwner |
                                      QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

CopyBeside::CopyBeside(const QString& destination)
    : m_path(freeName(destination, QStringLiteral("new"))) {}

CopyBeside::~CopyBeside() {
    discard();
}

QString CopyBeside::freeName(const QString& destination, const QString& what) {
    const QFileInfo info(destination);
    QString name;
    do {
        // For "/Applications/ZUL.app" and "new" this gives "/Applications/.ZUL.app-new-" followed
        // by the random number in base 36.
        name = QStringLiteral("%1/.%2-%3-%4")
                   .arg(info.path(), info.fileName(), what,
                        QString::number(QRandomGenerator::system()->generate64(), 36));
    } while (somethingAt(name));
    return name;
}

// The folders of a bundle may be read-only: each is made writable for its
// owner before what is in it goes.
void CopyBeside::discard() {
    if (m_settled) {
        return;
    }
    // Set before any removal, so the destructor after an explicit discard, or after a failed
    // removal, does not try again.
    m_settled = true;
    if (!somethingAt(m_path)) {
        return;
    }
    if (QFileInfo(m_path).isDir() && !QFileInfo(m_path).isSymLink()) {
        makeWritableForOwner(m_path);
        QDirIterator folders(m_path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const QString folder = folders.next();
            // Links are skipped, so only the copy's own folders have their permissions changed.
            if (!QFileInfo(folder).isSymLink()) {
                makeWritableForOwner(folder);
            }
        }
    }
    QString error;
    // A failed removal is only logged: the object still counts as settled.
    if (!platform::FileManager::removeItemAtPath(m_path, &error)) {
        platform::log(QStringLiteral("WARNING -- Could not delete '%1': %2").arg(m_path, error));
    }
}

}  // namespace zul
