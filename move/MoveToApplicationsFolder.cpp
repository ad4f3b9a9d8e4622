#include "move/MoveToApplicationsFolder.h"

#include "move/CopyBeside.h"
#include "move/MoveTexts.h"
#include "move/QuoteForShell.h"
#include "move/TrashItemAtPath.h"
#include "platform/AlertPresenter.h"
#include "platform/DiskImages.h"
#include "platform/FileManager.h"
#include "platform/Log.h"
#include "platform/PrivilegedTask.h"
#include "platform/RunningApplications.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace zul {

// The new copy is made under a free name beside the destination ("$3"), so
// that nothing there is touched unless it is made whole; a copy that fails is
// removed. Only then does the item there step aside under another free name
// ("$4"), in one rename, and the copy take its place; should that fail the
// item goes back. The item that stepped aside is removed last: an immutable
// file in it stays, and the new copy is in place all the same. A rename, not
// a removal, is the first thing done to the item there, so an item that
// cannot go (immutable, or in a folder that is) is left whole. The copy
// names its destination itself (-T), so it is never put inside a folder.
// The script exits 0 when the copy is in place, 1 otherwise: never the
// dialog-dismissed status of pkexec.
const QString kPrivilegedCopyScript = QStringLiteral(
    "for free in \"$3\" \"$4\"; do\n"
    "  if [ -e \"$free\" ] || [ -L \"$free\" ]; then echo \"'$free' is taken\" >&2; exit 1; fi\n"
    "done\n"
    "/bin/cp -pRT -- \"$2\" \"$3\" || { /bin/rm -rf -- \"$3\"; exit 1; }\n"
    "if [ -e \"$1\" ] || [ -L \"$1\" ]; then\n"
    "  /bin/mv -T -- \"$1\" \"$4\" || { /bin/rm -rf -- \"$3\"; exit 1; }\n"
    "  if ! /bin/mv -T -- \"$3\" \"$1\"; then\n"
    "    /bin/mv -T -- \"$4\" \"$1\"; /bin/rm -rf -- \"$3\"; exit 1\n"
    "  fi\n"
    "  /bin/rm -rf -- \"$4\"\n"
    "elif ! /bin/mv -T -- \"$3\" \"$1\"; then\n"
    "  /bin/rm -rf -- \"$3\"; exit 1\n"
    "fi\n"
    "exit 0\n");

namespace {

using platform::FileManager;
using platform::log;

enum class CopyOutcome { Copied, Cancelled, Failed };

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

void logCopyFailure(const MoveTarget& target, const QString& why) {
    log(QStringLiteral("ERROR -- Could not copy '%1' to '%2' (%3)")
            .arg(target.bundlePath, target.destinationPath, why));
}

// Copies with administrator rights; `why` tells what failed.
CopyOutcome copyWithAuthorization(const MoveTarget& target, QString* why) {
    const QString& source = target.bundlePath;
    const QString& destination = target.destinationPath;
    if (!destination.endsWith(QStringLiteral(".app")) || isBlank(destination) || isBlank(source)) {
        return CopyOutcome::Failed;
    }
    const QString oldCopy = CopyBeside::freeName(destination, QStringLiteral("old"));
    switch (platform::PrivilegedTask::run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), kPrivilegedCopyScript, QStringLiteral("sh"), destination, source,
         CopyBeside::freeName(destination, QStringLiteral("new")), oldCopy},
        why)) {
        case platform::PrivilegedTask::Outcome::Succeeded:
            break;
        case platform::PrivilegedTask::Outcome::Cancelled:
            return CopyOutcome::Cancelled;
        case platform::PrivilegedTask::Outcome::Failed:
            logCopyFailure(target, *why);
            return CopyOutcome::Failed;
    }
    // The step says it copied; the source goes only when the copy is there, whole.
    QString difference;
    if (!FileManager::contentsEqualAtPath(source, destination, &difference)) {
        logCopyFailure(target, QStringLiteral("the copy is not whole: ") + difference);
        return CopyOutcome::Failed;
    }
    if (QFileInfo(oldCopy).exists() || QFileInfo(oldCopy).isSymLink()) {
        log(QStringLiteral("WARNING -- Could not delete '%1': %2")
                .arg(oldCopy,
                     QStringLiteral("part of what was at the destination could not be removed")));
    }
    return CopyOutcome::Copied;
}

// A plain prefix test: the executable of a copy lies inside its bundle.
bool isRunning(const QString& destination) {
    for (const QString& executable : platform::RunningApplications::executablePaths()) {
        if (executable.startsWith(destination)) {
            return true;
        }
    }
    return false;
}

void showFailureAlert() {
    platform::Alert alert;
    alert.messageText = MoveTexts::localized(MoveTexts::kCouldNotMove);
    platform::AlertPresenter::current().runModal(alert);
}

// Ends at once with status 0: the application's own termination sequence
// does not run, and neither do the destructors of static objects while the
// application object still lives.
[[noreturn]] void endProcess() {
    std::fflush(nullptr);
    std::_Exit(0);
}

void startShell(const QString& script) {
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments({QStringLiteral("-c"), script});
    shell.setStandardInputFile(QProcess::nullDevice());
    // Nothing of the shell's keeps the folder it was started from busy.
    shell.setWorkingDirectory(QDir::homePath());
    shell.startDetached();
}

// The source bundle goes; when it cannot be removed it goes to the Trash.
void removeSource(const QString& bundlePath) {
    QString error;
    if (FileManager::removeItemAtPath(bundlePath, &error)) {
        return;
    }
    log(QStringLiteral("WARNING -- Could not delete '%1': %2").arg(bundlePath, error));
    if (!TrashItemAtPath(bundlePath)) {
        log(QStringLiteral(
            "WARNING -- Could not delete application after moving it to Applications folder"));
    }
}

// The copy beside the destination goes before the user hears of it.
void failPlainCopy(const MoveTarget& target, CopyBeside& copy, const QString& why) {
    logCopyFailure(target, why);
    log(QStringLiteral("ERROR -- Could not copy myself to %1").arg(target.destinationPath));
    copy.discard();
    showFailureAlert();
}

// Returns whether a copy now lies at the destination. A copy already running
// there is switched to instead, which ends the process.
//
// The item at the destination is moved to the Trash only once the copy
// beside it is whole, and stays when the copy fails (no space, no
// permission).
bool copyWithoutAuthorization(const MoveTarget& target) {
    const QString& destination = target.destinationPath;
    const bool itemThere = FileManager::fileExistsAtPath(destination);
    if (itemThere && isRunning(destination)) {
        log(QStringLiteral("INFO -- Switching to an already running version"));
        platform::Workspace::openApplication(destination);
        endProcess();
    }
    CopyBeside copy(destination);
    QString error;
    if (!FileManager::copyItemAtPath(target.bundlePath, copy.path(), &error)) {
        failPlainCopy(target, copy, error);
        return false;
    }
    if (!FileManager::contentsEqualAtPath(target.bundlePath, copy.path(), &error)) {
        failPlainCopy(target, copy, QStringLiteral("the copy is not whole: ") + error);
        return false;
    }
    if (itemThere && !TrashItemAtPath(destination)) {
        copy.discard();
        showFailureAlert();
        return false;
    }
    if (!FileManager::moveItemAtPath(copy.path(), destination, &error)) {
        failPlainCopy(target, copy, error);
        return false;
    }
    copy.placed();
    return true;
}

}  // namespace

QString relaunchScript(qint64 processId, const QString& destinationPath) {
    const QString quoted = QuoteForShell(destinationPath);
    // The download attributes a browser leaves, from the copy and all in it.
    const QString clearDownloadAttributes =
        QStringLiteral(
            "find %1 -exec setfattr -h -x user.xdg.origin.url {} \\; >/dev/null 2>&1; "
            "find %1 -exec setfattr -h -x user.xdg.referrer.url {} \\; >/dev/null 2>&1")
            .arg(quoted);
    QString executable = platform::Workspace::executableOfBundle(destinationPath);
    if (executable.isEmpty()) {
        executable = destinationPath + QStringLiteral("/Contents/MacOS/") +
                     QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    }
    return QStringLiteral("(while kill -0 %1 >/dev/null 2>&1; do sleep 0.1; done; %2; %3) &")
        .arg(QString::number(processId), clearDownloadAttributes,
             platform::Workspace::openCommand(QuoteForShell(executable)));
}

QString detachScript(const QString& device) {
    return QStringLiteral("(sleep 5 && %1) &")
        .arg(platform::DiskImages::detachCommand(QuoteForShell(device)));
}

void MoveToApplicationsFolder(const MoveTarget& target) {
    log(QStringLiteral("INFO -- Moving myself to the Applications folder"));
    if (target.needsAuthorization) {
        QString why;
        switch (copyWithAuthorization(target, &why)) {
            case CopyOutcome::Copied:
                break;
            case CopyOutcome::Cancelled:
                log(QStringLiteral("INFO -- Not moving because user canceled authorization"));
                return;
            case CopyOutcome::Failed:
                log(QStringLiteral(
                    "ERROR -- Could not copy myself to /Applications with authorization"));
                showFailureAlert();
                return;
        }
    } else if (!copyWithoutAuthorization(target)) {
        return;
    }

    if (!target.diskImageDevice) {
        removeSource(target.bundlePath);
    }
    startShell(relaunchScript(QCoreApplication::applicationPid(), target.destinationPath));
    if (target.diskImageDevice) {
        startShell(detachScript(*target.diskImageDevice));
    }
    endProcess();
}

}  // namespace zul
