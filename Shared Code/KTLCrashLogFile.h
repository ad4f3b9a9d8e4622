#pragma once

#include <QByteArray>
#include <QString>

namespace zul {

// A crash log as the reporter offers and sends it: a regular file of the
// user's own, reached without following a symbolic link.
//
// Whatever else lies among the logs under a log's name is left alone: a
// symbolic link (sending it would send whatever it points to), a named pipe,
// a device or a socket (opening one may wait for ever or read without end),
// a file of another user. The log is looked at again when it is read, on the
// open file itself, so an item swapped for a link after it was offered is
// not followed either.
class KTLCrashLogFile {
public:
    enum class Kind {
        Log,      // a crash log
        Folder,   // no log itself; the logs in it are items of their own
        Missing,  // gone, or cannot be looked at
        Refused,  // anything else: left alone
    };
    struct Item {
        Kind kind = Kind::Missing;
        QString what;  // for Refused: what it is, e.g. "a symbolic link"
    };

    // What lies at `path`, the last step of the path not followed.
    static Item itemAtPath(const QString& path);

    // The whole content of the log at `path`. Throws KTLCrashReporterException
    // ("Unreadable crash log") whose reason tells the user why, when the log
    // cannot be opened or read, or is not a crash log once open.
    static QByteArray readContents(const QString& path);
};

}  // namespace zul
