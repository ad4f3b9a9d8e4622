#include "platform/PrivilegedTask.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform {
namespace {

const QString& pkexecPath() {
    static const QString path = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    return path;
}

}  // namespace

PrivilegedTask::Outcome PrivilegedTask::run(const QString& program, const QStringList& arguments) {
    const QString& pkexec = pkexecPath();
    if (pkexec.isEmpty()) {
        return Outcome::Failed;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(pkexec, QStringList{program} + arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1) ||
        process.exitStatus() != QProcess::NormalExit) {
        return Outcome::Failed;
    }
    switch (process.exitCode()) {
        case 0:
            return Outcome::Succeeded;
        case kDismissedStatus:
            return Outcome::Cancelled;
        default:
            return Outcome::Failed;
    }
}

}  // namespace platform
