#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Runs a program as the administrator through polkit's pkexec, which asks
// the user to authenticate. pkexec is looked up on PATH once, at the first
// run, and kept for the rest of the process. The program gets its arguments
// as a vector; nothing goes through a shell that the caller did not name.
class PrivilegedTask {
public:
    enum class Outcome {
        Succeeded,  // ran and exited with status 0
        Cancelled,  // the user dismissed the authentication dialog
        Failed,     // no pkexec, not authorised, or the program failed
    };
    // pkexec's exit status when the authentication dialog was dismissed.
    static constexpr int kDismissedStatus = 126;

    // `program` is an absolute path. Blocks until the program has ended.
    // When it failed, `error` (if given) says why: the first line the
    // program (or pkexec) wrote to its standard error, else how it ended.
    static Outcome run(const QString& program, const QStringList& arguments,
                       QString* error = nullptr);
};

}  // namespace platform
