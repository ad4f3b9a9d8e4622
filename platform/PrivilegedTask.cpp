/*
 * Runs a program through pkexec with standard input from the null device, standard output
 * forwarded to this process's own, and standard error read until it closes, keeping at most its
 * first 4096 bytes. Exit status 0 gives Succeeded and kDismissedStatus gives Cancelled; a signal
 * or any other status gives Failed, with the reason taken from standard error or from how the
 * process ended.
 */
#include "platform/PrivilegedTask.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace platform {
namespace {

// Of what the program writes to its standard error, only the start is kept.
constexpr qsizetype kErrorKept = 4096;

const QString& pkexecPath() {
    // The function-local static looks pkexec up only at the first call; an empty path means it was
    // not found on PATH.
    static const QString path = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    return path;
}

void keep(QByteArray& kept, const QByteArray& more) {
    // For example, with 4000 bytes kept and 200 more arriving, only the first 96 are added; once
    // 4096 are kept, nothing more is added.
    kept += more.left(std::max<qsizetype>(0, kErrorKept - kept.size()));
}

// Why the finished process failed.
QString failure(const QProcess& process, const QByteArray& errorOutput) {
    // Trimming first skips leading blank lines, so the first line with text is the one reported.
    const QString firstLine =
        QString::fromLocal8Bit(errorOutput).trimmed().section(u'\n', 0, 0).trimmed();
    if (!firstLine.isEmpty()) {
        return firstLine;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("the program was ended by a signal");
    }
    return QStringLiteral("the program ended with status %1").arg(process.exitCode());
}

}  // namespace

PrivilegedTask::Outcome PrivilegedTask::run(const QString& program, const QStringList& arguments,
                                            QString* error) {
    const auto fail = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return Outcome::Failed;
    };
    const QString& pkexec = pkexecPath();
    if (pkexec.isEmpty()) {
        return fail(QStringLiteral("pkexec is not installed"));
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setReadChannel(QProcess::StandardError);
    process.start(pkexec, QStringList{program} + arguments);
    if (!process.waitForStarted(-1)) {
        return fail(process.errorString());
    }
    QByteArray errorOutput;
    // Reading standard error while the program runs keeps its pipe drained; the loop ends when no
    // more data can come.
    while (process.waitForReadyRead(-1)) {
        keep(errorOutput, process.readAllStandardError());
    }
    process.waitForFinished(-1);
    // Takes whatever arrived between the last read and the end of the process.
    keep(errorOutput, process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit) {
        return fail(failure(process, errorOutput));
    }
    switch (process.exitCode()) {
        case 0:
            return Outcome::Succeeded;
        case kDismissedStatus:
            return Outcome::Cancelled;
        default:
            return fail(failure(process, errorOutput));
    }
}

}  // namespace platform
