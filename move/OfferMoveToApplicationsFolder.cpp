#include "move/OfferMoveToApplicationsFolder.h"

#include "move/DiskImageDevice.h"
#include "move/MoveTarget.h"
#include "move/MoveTexts.h"
#include "move/MoveToApplicationsFolder.h"
#include "platform/AlertPresenter.h"
#include "platform/Bundle.h"
#include "platform/FileManager.h"
#include "platform/SearchPaths.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace zul {

const QString kMoveToApplicationsFolderAlertSuppressKey =
    QStringLiteral("moveToApplicationsFolderAlertSuppress");

namespace {

using platform::FileManager;
using platform::SearchPaths;

QStringList applicationsFolders(unsigned domains) {
    return SearchPaths::forDirectoryInDomains(SearchPaths::Directory::Applications, domains);
}

bool beginsWithOneOf(const QString& path, const QStringList& folders) {
    for (const QString& folder : folders) {
        if (path.startsWith(folder)) {
            return true;
        }
    }
    return false;
}

// A path that does not resolve (nothing there) stays as it is, never empty.
QString resolvingSymlinks(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

QStringList resolvingSymlinks(const QStringList& paths) {
    QStringList resolved;
    for (const QString& path : paths) {
        resolved.append(resolvingSymlinks(path));
    }
    return resolved;
}

// A plain prefix test, so a sibling folder whose name only begins with an
// Applications folder's name counts as inside too.
bool isInApplicationsFolder(const QString& bundlePath, const QStringList& folders) {
    return beginsWithOneOf(bundlePath, folders) ||
           bundlePath.split(QLatin1Char('/')).contains(QStringLiteral("Applications"));
}

// The paths as they are given, and then with links resolved on both sides:
// a move puts the copy in the resolved install directory, and the running
// bundle's path comes resolved from the system, so the copy started there
// must count as inside an Applications folder that is a link.
bool isInApplicationsFolder(const QString& bundlePath) {
    const QStringList folders = applicationsFolders(SearchPaths::AllDomains);
    return isInApplicationsFolder(bundlePath, folders) ||
           isInApplicationsFolder(resolvingSymlinks(bundlePath), resolvingSymlinks(folders));
}

// Entries are only listed: an unreadable folder holds no application.
bool holdsApplication(const QString& folder) {
    if (!QFileInfo(folder).isDir()) {
        return false;
    }
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (QFileInfo(entry).suffix() == QStringLiteral("app")) {
            return true;
        }
    }
    return false;
}

void chooseInstallDirectory(MoveTarget& target) {
    const QStringList user = applicationsFolders(SearchPaths::UserDomain);
    if (!user.isEmpty() && holdsApplication(user.first())) {
        target.installDirectory = resolvingSymlinks(user.first());
        target.inHomeFolder = true;
    } else {
        target.installDirectory =
            resolvingSymlinks(applicationsFolders(SearchPaths::LocalDomain).last());
        target.inHomeFolder = false;
    }
    target.destinationPath =
        target.installDirectory + QLatin1Char('/') + QFileInfo(target.bundlePath).fileName();
    target.needsAuthorization = !FileManager::isWritableFileAtPath(target.installDirectory) ||
                                (FileManager::fileExistsAtPath(target.destinationPath) &&
                                 !FileManager::isWritableFileAtPath(target.destinationPath));
}

platform::Alert offerAlert(const MoveTarget& target) {
    platform::Alert alert;
    alert.messageText =
        MoveTexts::localized(target.inHomeFolder ? MoveTexts::kHomeMessage : MoveTexts::kMessage);
    alert.informativeText = MoveTexts::localized(MoveTexts::kInformative);
    if (target.needsAuthorization) {
        alert.informativeText += QLatin1Char(' ') + MoveTexts::localized(MoveTexts::kAdministrator);
    } else if (beginsWithOneOf(target.bundlePath,
                               SearchPaths::forDirectoryInDomains(SearchPaths::Directory::Downloads,
                                                                  SearchPaths::AllDomains))) {
        alert.informativeText += QLatin1Char(' ') + MoveTexts::localized(MoveTexts::kDownloads);
    }
    // The first button is the default; Escape answers the second.
    alert.buttons = {MoveTexts::localized(MoveTexts::kMoveButton),
                     MoveTexts::localized(MoveTexts::kDoNotMoveButton)};
    alert.showsSuppressionButton = true;
    return alert;
}

}  // namespace

void OfferMoveToApplicationsFolder(platform::UserDefaults& defaults) {
    if (defaults.boolForKey(kMoveToApplicationsFolderAlertSuppressKey)) {
        return;
    }
    MoveTarget target;
    target.bundlePath = platform::Bundle::main().bundlePath();
    // Not started from a bundle: there is nothing to move.
    if (target.bundlePath.isEmpty() || isInApplicationsFolder(target.bundlePath)) {
        return;
    }
    target.diskImageDevice = DiskImageDevice::forFolder(QFileInfo(target.bundlePath).path());
    chooseInstallDirectory(target);

    const platform::ModalAnswer answer =
        platform::AlertPresenter::current().runModalWithSuppression(offerAlert(target));
    if (answer.code != platform::kAlertFirstButtonReturn) {
        if (answer.suppressionButtonOn) {
            defaults.setBool(kMoveToApplicationsFolderAlertSuppressKey, true);
        }
        return;
    }
    MoveToApplicationsFolder(target);
}

}  // namespace zul
