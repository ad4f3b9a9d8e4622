#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace zul::test {

// The folders a move works in, all inside one temporary folder: a home of its
// own (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME point into it, so Trash and
// settings stay there), "~/Downloads", "~/Applications" (made on demand) and
// a local Applications folder "opt" in place of /opt. While it lives the
// bundle made with makeBundle() can be the main bundle. Stand-in pkexec and
// losetup (see StandInTools) lie on PATH. When it ends it clears every
// immutable attribute in it (see ImmutableFolder) and removes it all.
class MoveSandbox {
public:
    MoveSandbox();
    ~MoveSandbox();
    MoveSandbox(const MoveSandbox&) = delete;
    MoveSandbox& operator=(const MoveSandbox&) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString downloads() const { return home() + QStringLiteral("/Downloads"); }
    QString userApplications() const { return home() + QStringLiteral("/Applications"); }
    QString localApplications() const { return root() + QStringLiteral("/opt"); }
    QString trash() const { return home() + QStringLiteral("/.local/share/Trash/files"); }
    // Where the bundles' executables note that they were started.
    QString startedMarker() const { return root() + QStringLiteral("/started"); }

    // A bundle at `path` (NAME.app) whose executable, a shell script, adds
    // its own path to startedMarker() and ends. A file "payload" inside
    // holds `payload`.
    void makeBundle(const QString& path, const QByteArray& payload = "payload") const;
    // Makes the bundle at `path` the main bundle until the sandbox ends.
    void useAsMainBundle(const QString& path) const;
    // The lines of startedMarker(), or none yet.
    QStringList started() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedHome, m_savedConfig, m_savedData;
};

// Stand-ins for pkexec and losetup in a folder of the test process that is
// put first on PATH once (pkexec is looked up once per process).
//   pkexec: records its arguments and then, as set with setPkexec(), exits
//   with the dialog-dismissed status 126, fails with 1, runs them, or exits
//   with 0 without running them (it pretends).
//   losetup: counts its runs and runs the real losetup.
class StandInTools {
public:
    enum class Pkexec { Dismissed, Fails, Runs, Pretends };

    static void install();
    static void setPkexec(Pkexec behaviour);
    // The arguments of the last pkexec run, none when it did not run.
    static QStringList pkexecArguments();
    static int losetupRuns();
    static void reset();
};

// A file system image attached to a loop device and mounted, for tests run
// as root where loop devices work. Everything is undone when it ends.
class MountedImage {
public:
    // Empty when it could be made; otherwise why not.
    static QString unavailableReason();
    // The image "image.ext4" in `folder`, mounted at "Volume" there.
    explicit MountedImage(const QString& folder);
    // The image file `imageFile` (made here) of `size` bytes, mounted at
    // `mountPoint`.
    MountedImage(const QString& imageFile, const QString& mountPoint, qint64 size = kDefaultSize);
    static constexpr qint64 kDefaultSize = 96 * 1024 * 1024;
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    bool ok() const { return m_mounted; }
    QString error() const { return m_error; }
    QString device() const { return m_device; }
    QString mountPoint() const { return m_mountPoint; }
    // Whether the loop device is still attached to the image.
    bool attached() const;

private:
    QString m_image, m_device, m_mountPoint, m_error;
    bool m_mounted = false;
};

// A folder at `path` (made here) in which items can be made immutable
// (chattr +i), for tests run as root: on the file system that holds `path`
// when that allows it, else on an ext4 image mounted at `path`. The sandbox
// clears the attributes when it ends; declare this after it, so that an
// image is unmounted first.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const QString& path);
    // Empty when items in the folder can be made immutable; otherwise why not.
    QString unavailableReason() const { return m_reason; }

private:
    std::unique_ptr<MountedImage> m_image;
    QString m_reason;
};

// chattr +i on the item at `path`; whether it took.
bool makeImmutable(const QString& path);

// Mode 0555: as root the folder is still writable unless the thread does
// without the override capabilities (UnreadableFile::ThreadScope).
void makeReadOnly(const QString& path);
// The payload file of a bundle made with makeBundle(), or none.
QByteArray payloadOf(const QString& bundle);
// Polls `condition` until it holds or `seconds` have gone by.
bool waitFor(const std::function<bool()>& condition, int seconds = 180);

// Runs a command to its end; its exit code, or -1 when it did not run or
// did not end within three minutes (it is then killed, and the test fails).
int runCommand(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

}  // namespace zul::test
