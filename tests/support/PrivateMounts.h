#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace zul::test {

// Runs programs where folders are mounted otherwise than on the machine:
// read-only, or on a small file system of their own (a full disk). The
// mounts live in a mount namespace made for one run with unshare(1): as
// root directly, otherwise inside a user namespace of the user's own, where
// the system allows one. Nothing outside the run sees them, and a small file
// system is gone with its run.
//
// A run is a list of steps in order, mounts and commands: each command (a
// program found on PATH and its arguments) runs once the mounts before it
// are made, and its exit status and output are kept.
class PrivateMounts {
public:
    struct Outcome {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Empty when this machine lets a test make such mounts; otherwise why
    // not (for GTEST_SKIP).
    static QString unavailable();

    // `folder` (which exists) is seen read-only from here on.
    void readOnly(const QString& folder);
    // `folder` (which exists) is an empty file system of `bytes` from here on.
    void smallFileSystem(const QString& folder, qint64 bytes);
    void command(const QStringList& programAndArguments);

    // Makes the mounts and runs the commands; their outcomes, in order.
    std::vector<Outcome> run() const;

private:
    QStringList m_steps;  // shell lines
    int m_commands = 0;
};

}  // namespace zul::test
