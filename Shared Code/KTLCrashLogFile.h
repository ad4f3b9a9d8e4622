#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <sys/stat.h>

namespace zul {

// A crash log as the reporter offers, sends and deletes it: a regular file
// of the user's own, reached without following a symbolic link.
//
// Whatever else lies among the logs under a log's name is left alone: a
// symbolic link (sending it would send whatever it points to), a named pipe,
// a device or a socket (opening one may wait for ever or read without end),
// a file of another user. The log is looked at again when it is read, on the
// open file itself, so an item swapped for a link after it was offered is
// not followed either.
//
// A log is read once, through a descriptor of its folder that is kept, and
// no further than kReadLimit: what is sent of a longer one ends with a line
// that says it was cut. It is deleted, through the same folder, only while it
// is still the file that was read, unchanged since (device, inode, size and
// modification time as they were when the reading began): a log that was
// written to, or replaced, meanwhile stays, and nothing it gained is lost.
class KTLCrashLogFile {
public:
    enum class Kind {
        Log,      // a crash log
        Folder,   // no log
        Missing,  // gone, or cannot be looked at
        Refused,  // anything else: left alone
    };
    struct Item {
        Kind kind = Kind::Missing;
        QString what;  // for Refused: what it is, e.g. "a symbolic link"
    };

    // The most of a log that is read and sent: 4 MiB, a hundred times what a
    // crash log of ZUL holds.
    static constexpr qint64 kReadLimit = 4 * 1024 * 1024;

    // What lies at `path`, the last step of the path not followed.
    static Item itemAtPath(const QString& path);

    // Reads the log at `path`. Throws KTLCrashReporterException ("Unreadable
    // crash log") whose reason tells the user why, when the log cannot be
    // opened or read, or is not a crash log once open.
    static KTLCrashLogFile read(const QString& path);

    KTLCrashLogFile(KTLCrashLogFile&& other) noexcept;
    KTLCrashLogFile& operator=(KTLCrashLogFile&& other) noexcept;
    KTLCrashLogFile(const KTLCrashLogFile&) = delete;
    KTLCrashLogFile& operator=(const KTLCrashLogFile&) = delete;
    ~KTLCrashLogFile();

    const QString& path() const { return m_path; }
    QString fileName() const;
    // What is sent: the log as read, and the line that tells it was cut.
    const QByteArray& contents() const { return m_contents; }
    bool wasCut() const { return m_cut; }
    // The modification date when the reading began.
    QDateTime modificationDate() const;

    // Deletes the log when it is still the file read, unchanged. Otherwise,
    // or when it cannot be deleted, it stays and `error` says why.
    bool removeIfUnchanged(QString* error) const;

private:
    KTLCrashLogFile(int folder, const QString& path);

    int m_folder = -1;
    QString m_path;
    QByteArray m_contents;
    bool m_cut = false;
    struct stat m_facts {};
};

}  // namespace zul
