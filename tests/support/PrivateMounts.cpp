/*
 * Builds one shell script of mount steps and command steps, then runs it once under unshare, so
 * the mounts exist only in a private mount namespace. readOnly and smallFileSystem append mount
 * lines that end the script with 125 when they fail. command appends a line that writes its
 * output, its error and its status to files named by its index under $OUT. run sets OUT to a
 * temporary folder and reads those files back in order, so a command the script never reached is
 * reported as not run. unavailable tries one such script once per process.
 */
#include "tests/support/PrivateMounts.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace zul::test {
namespace {

// Two minutes, used both for unshare to start and for the whole script to finish.
constexpr int kDeadlineMs = 120000;

// Wraps text in single quotes for sh and turns each quote inside into '\'' (close, escaped quote,
// reopen), so no character in a path or argument is interpreted by the shell.
QString quoted(const QString& text) {
    QString inner = text;
    return QLatin1Char('\'') + inner.replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

// unshare's arguments for a namespace whose root may mount.
QStringList unshareArguments() {
    QStringList arguments;
    // Without root, a user namespace that maps the caller to root gives the new mount namespace
    // the right to mount. A caller that is already root does not need it.
    if (::geteuid() != 0) {
        arguments << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    }
    // Private propagation keeps mounts made inside the namespace from reaching the machine's own
    // mount table.
    arguments << QStringLiteral("--mount") << QStringLiteral("--propagation")
              << QStringLiteral("private");
    return arguments;
}

// Runs `script` with sh in a namespace of its own; its exit status, or -1
// with `why` when it did not run to its end.
int runInNamespace(const QString& script, QString* why) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("unshare"),
                  unshareArguments() << QStringLiteral("sh") << QStringLiteral("-c") << script);
    if (!process.waitForStarted(kDeadlineMs)) {
        *why = QStringLiteral("unshare cannot be started: %1").arg(process.errorString());
        return -1;
    }
    if (!process.waitForFinished(kDeadlineMs)) {
        *why = QStringLiteral("unshare did not end within %1 s: %2")
                   .arg(kDeadlineMs / 1000)
                   .arg(process.errorString());
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // A crash or a signal also counts as not running to the end: the result is -1, and stderr is
    // the reason.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

QString PrivateMounts::unavailable() {
    static const QString reason = [] {
        // The trial makes the same kinds of mounts a test would, first a 1 MiB tmpfs and then a
        // read-only bind, on a throwaway folder. Any nonzero status means one of them failed.
        QTemporaryDir scratch;
        const QString folder = scratch.path();
        PrivateMounts trial;
        trial.smallFileSystem(folder, 1 << 20);
        trial.readOnly(folder);
        QString why;
        if (runInNamespace(trial.m_steps.join(QLatin1Char('\n')), &why) != 0) {
            return QStringLiteral("no mount namespace can be made here (%1)").arg(why);
        }
        return QString();
    }();
    return reason;
}

void PrivateMounts::readOnly(const QString& folder) {
    // Binds the folder onto itself, then remounts that bind read-only. If either step fails, the
    // whole script exits with 125, so no later command runs on the wrong mounts.
    m_steps << QStringLiteral("mount --bind %1 %1 && mount -o remount,bind,ro %1 || exit 125")
                   .arg(quoted(folder));
}

void PrivateMounts::smallFileSystem(const QString& folder, qint64 bytes) {
    m_steps << QStringLiteral("mount -t tmpfs -o size=%1 tmpfs %2 || exit 125")
                   .arg(bytes)
                   .arg(quoted(folder));
}

void PrivateMounts::command(const QStringList& programAndArguments) {
    QStringList words;
    for (const QString& word : programAndArguments) {
        words << quoted(word);
    }
    // Each command gets files named by its index, so the third command writes 2.out, 2.err and
    // 2.status.
    const QString output = QStringLiteral("\"$OUT\"/%1").arg(m_commands++);
    // The status is written even when the command fails, and the script goes on to the next step.
    // Only a failed mount stops the run.
    m_steps << QStringLiteral("%1 </dev/null >%2.out 2>%2.err; echo $? >%2.status")
                   .arg(words.join(QLatin1Char(' ')), output);
}

std::vector<PrivateMounts::Outcome> PrivateMounts::run() const {
    QTemporaryDir outputs;
    const QString script =
        QStringLiteral("OUT=%1\n").arg(quoted(outputs.path())) + m_steps.join(QLatin1Char('\n'));
    QString why;
    const int status = runInNamespace(script, &why);
    std::vector<Outcome> outcomes(static_cast<std::size_t>(m_commands));
    for (int i = 0; i < m_commands; ++i) {
        const QString base = outputs.path() + QLatin1Char('/') + QString::number(i);
        Outcome& outcome = outcomes[std::size_t(i)];
        bool ok = false;
        // A missing or unparsable .status file means the script stopped before this command, for
        // example because a mount exited with 125. The namespace's own status and stderr then give
        // the reason.
        outcome.exitCode = readText(base + QStringLiteral(".status")).trimmed().toInt(&ok);
        if (!ok) {
            outcome.exitCode = -1;
            outcome.err =
                QStringLiteral("not run (the namespace ended with %1: %2)").arg(status).arg(why);
            continue;
        }
        outcome.out = readText(base + QStringLiteral(".out"));
        outcome.err = readText(base + QStringLiteral(".err"));
    }
    return outcomes;
}

}  // namespace zul::test
