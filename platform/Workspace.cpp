/*
 * Starts an application bundle's executable detached from the caller by running it through setsid
 * -f. It also builds the same start as a shell command line for scripts.
 */
#include "platform/Workspace.h"

#include "platform/Bundle.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform {

QString Workspace::executableOfBundle(const QString& bundlePath) {
    return Bundle(bundlePath).executablePath();
}

bool Workspace::openApplication(const QString& bundlePath) {
    const QString executable = executableOfBundle(bundlePath);
    const QString setsid = QStandardPaths::findExecutable(QStringLiteral("setsid"));
    // Nothing is started unless both the executable and setsid are found.
    if (executable.isEmpty() || setsid.isEmpty()) {
        return false;
    }
    // setsid -f forks the program into a new session and returns at once.
    QProcess starter;
    // The null device is used for all three streams, so the started program holds no pipe to this
    // process.
    starter.setStandardInputFile(QProcess::nullDevice());
    starter.setStandardOutputFile(QProcess::nullDevice());
    starter.setStandardErrorFile(QProcess::nullDevice());
    starter.start(setsid, {QStringLiteral("-f"), executable});
    // Only setsid is awaited, and it returns once it has forked; the result is setsid's exit, not
    // the application's.
    return starter.waitForFinished(-1) && starter.exitStatus() == QProcess::NormalExit &&
           starter.exitCode() == 0;
}

QString Workspace::openCommand(const QString& quotedExecutable) {
    return QStringLiteral("setsid -f %1 </dev/null >/dev/null 2>&1").arg(quotedExecutable);
}

}  // namespace platform
