#include "move/MoveToApplicationsFolder.h"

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

// rm's own status is not judged, only whether it could run and was not
// killed, and then whether anything is left at the destination: rm removes
// what it can and an immutable file, a read-only mount or a squashed root
// keeps the rest. The copy names the destination itself (-T), so it is
// never put inside a folder that is still there. No status of the script
// is the dialog-dismissed status of pkexec.
const QString kPrivilegedCopyScript = QStringLiteral(
    "/bin/rm -rf -- \"$1\"; [ $? -lt 126 ] || exit 1; "
    "if [ -e \"$1\" ] || [ -L \"$1\" ]; then exit 1; fi; "
    "/bin/cp -pRT -- \"$2\" \"$1\" || exit 1");

namespace {

using platform::FileManager;
using platform::log;

enum class CopyOutcome { Copied, Cancelled, Failed };

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

CopyOutcome copyWithAuthorization(const QString& source, const QString& destination) {
    if (!destination.endsWith(QStringLiteral(".app")) || isBlank(destination) || isBlank(source)) {
        return CopyOutcome::Failed;
    }
    switch (platform::PrivilegedTask::run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), kPrivilegedCopyScript, QStringLiteral("sh"), destination, source})) {
        case platform::PrivilegedTask::Outcome::Succeeded:
            return CopyOutcome::Copied;
        case platform::PrivilegedTask::Outcome::Cancelled:
            return CopyOutcome::Cancelled;
        case platform::PrivilegedTask::Outcome::Failed:
            break;
    }
    return CopyOutcome::Failed;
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

// Returns whether a copy now lies at the destination. A copy already running
// there is switched to instead, which ends the process.
bool copyWithoutAuthorization(const MoveTarget& target) {
    const QString& destination = target.destinationPath;
    if (FileManager::fileExistsAtPath(destination)) {
        if (isRunning(destination)) {
            log(QStringLiteral("INFO -- Switching to an already running version"));
            platform::Workspace::openApplication(destination);
            endProcess();
        }
        if (!TrashItemAtPath(destination)) {
            showFailureAlert();
            return false;
        }
    }
    QString error;
    if (!FileManager::copyItemAtPath(target.bundlePath, destination, &error)) {
        log(QStringLiteral("ERROR -- Could not copy '%1' to '%2' (%3)")
                .arg(target.bundlePath, destination, error));
        log(QStringLiteral("ERROR -- Could not copy myself to %1").arg(destination));
        showFailureAlert();
        return false;
    }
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
        switch (copyWithAuthorization(target.bundlePath, target.destinationPath)) {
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
