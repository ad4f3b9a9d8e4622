/*
 * Implements the helpers the move tests build on. These are a sandbox that points HOME and the XDG
 * folders into a temporary folder, shell scripts put first on PATH, a loop-mounted ext4 image, a
 * folder where chattr +i works, and small file and polling helpers. Nearly every system action
 * goes through runCommand(), which looks the program up on PATH first. The pkexec and losetup
 * scripts written by StandInTools::install() therefore take the place of the real tools for the
 * tests, and for processes started with the test's environment. The scripts share state with the
 * test process only through files in toolsFolder(). setPkexec() writes the behaviour word, the
 * scripts record arguments and runs, and reset() clears them.
 */
#include "tests/move/MoveSandbox.h"

#include "platform/Bundle.h"
#include "platform/SearchPaths.h"
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

#include <unistd.h>

namespace zul::test {
namespace {

// Makes the parent folders, then writes everything or throws. Permissions are set after closing,
// so a mode without write access does not block the write. The default mode is 0644.
void writeFile(const QString& path, const QByteArray& contents,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(contents) != contents.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    file.close();
    file.setPermissions(permissions);
}

// How long a command (mkfs, mount, cp, ...) may take on a busy machine.
constexpr int kCommandWaitMs = 180000;
// Mode 0755, for the generated shell scripts.
constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther;

QString toolsFolder() {
    // One folder under testHome() serves every sandbox in the process, matching the single PATH
    // change made by install().
    return testHome() + QStringLiteral("/stand-in-tools");
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// ---------------------------------------------------------------- sandbox

MoveSandbox::MoveSandbox()
    : m_dir(QDir::tempPath() + QStringLiteral("/zul-move-XXXXXX")),
      m_savedHome(qgetenv("HOME")),
      m_savedConfig(qgetenv("XDG_CONFIG_HOME")),
      m_savedData(qgetenv("XDG_DATA_HOME")) {
    // install() works only once per process. reset() drops what an earlier test recorded and sets
    // pkexec back to dismissed.
    StandInTools::install();
    StandInTools::reset();
    for (const QString& folder : {home() + QStringLiteral("/.config"),
                                  home() + QStringLiteral("/.local/share"), downloads()}) {
        QDir().mkpath(folder);
    }
    // The earlier values were saved in the initialiser list and are put back by the destructor.
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home() + QStringLiteral("/.local/share")));
    platform::SearchPaths::setLocalApplicationsFolder(localApplications());
}

MoveSandbox::~MoveSandbox() {
    platform::SearchPaths::setLocalApplicationsFolder(QString());
    // Puts the main bundle back to the built bundle in case useAsMainBundle() changed it.
    platform::Bundle::setMainBundlePath(QStringLiteral(ZUL_TEST_BUNDLE_PATH));
    qputenv("HOME", m_savedHome);
    qputenv("XDG_CONFIG_HOME", m_savedConfig);
    qputenv("XDG_DATA_HOME", m_savedData);
    // Items a test left immutable or unwritable must not keep the sandbox
    // alive. chattr -f is quiet where a file system keeps no such attribute.
    runCommand(QStringLiteral("chattr"),
               {QStringLiteral("-R"), QStringLiteral("-f"), QStringLiteral("-i"), root()});
    // Gives the owner full access to everything left, so the temporary folder, removed when m_dir
    // is destroyed after this body, can be deleted.
    runCommand(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), root()});
}

void MoveSandbox::makeBundle(const QString& path, const QByteArray& payload) const {
    writeFile(path + QStringLiteral("/Contents/Info.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\"><dict>"
              "<key>CFBundleName</key><string>ZUL</string>"
              "<key>CFBundleExecutable</key><string>ZUL</string>"
              "<key>CFBundleIdentifier</key><string>org.zul.ZUL</string>"
              "</dict></plist>\n");
    // The script appends "$0", the path it was started by, and one newline to startedMarker(), so
    // each start adds one line that started() reads back.
    writeFile(path + QStringLiteral("/Contents/MacOS/ZUL"),
              "#!/bin/sh\nprintf '%s\\n' \"$0\" >> '" + QFile::encodeName(startedMarker()) + "'\n",
              kExecutable);
    writeFile(path + QStringLiteral("/Contents/Resources/payload"), payload);
}

void MoveSandbox::useAsMainBundle(const QString& path) const {
    platform::Bundle::setMainBundlePath(path);
}

QStringList MoveSandbox::started() const {
    const QString text = QString::fromUtf8(readAll(startedMarker()));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// ------------------------------------------------------------ stand-in tools

void StandInTools::install() {
    // The static flag keeps repeated sandboxes from writing the scripts again and stacking the
    // folder on PATH.
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    const QString folder = toolsFolder();
    // Single quotes keep a folder path with spaces in it as one word inside the scripts.
    const QByteArray quoted = "'" + QFile::encodeName(folder) + "'";
    // Each argument is written followed by a NUL, so pkexecArguments() can split them back
    // exactly. "exec" replaces the script with the command, so that command's exit status is what
    // the caller sees.
    writeFile(folder + QStringLiteral("/pkexec"),
              "#!/bin/sh\n"
              "printf '%s\\0' \"$@\" > " +
                  quoted +
                  "/pkexec-arguments\n"
                  "case \"$(cat " +
                  quoted +
                  "/pkexec-behaviour)\" in\n"
                  "  dismissed) exit 126 ;;\n"
                  "  fails) exit 1 ;;\n"
                  "  pretends) exit 0 ;;\n"
                  "  *) exec \"$@\" ;;\n"
                  "esac\n",
              kExecutable);
    // The real losetup is looked up before the folder goes on PATH, which would otherwise find the
    // script itself. /usr/sbin and /sbin are tried when PATH lacks them.
    QString losetup = QStandardPaths::findExecutable(QStringLiteral("losetup"));
    if (losetup.isEmpty()) {
        losetup = QStandardPaths::findExecutable(
            QStringLiteral("losetup"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    writeFile(folder + QStringLiteral("/losetup"),
              "#!/bin/sh\necho run >> " + quoted + "/losetup-runs\nexec '" +
                  QFile::encodeName(losetup) + "' \"$@\"\n",
              kExecutable);
    qputenv("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
}

void StandInTools::setPkexec(Pkexec behaviour) {
    // Pkexec::Runs maps to "runs", a word the script does not name, so its catch-all case runs the
    // command.
    const char* word = behaviour == Pkexec::Dismissed  ? "dismissed"
                       : behaviour == Pkexec::Fails    ? "fails"
                       : behaviour == Pkexec::Pretends ? "pretends"
                                                       : "runs";
    writeFile(toolsFolder() + QStringLiteral("/pkexec-behaviour"), word);
}

QStringList StandInTools::pkexecArguments() {
    const QString path = toolsFolder() + QStringLiteral("/pkexec-arguments");
    if (!QFile::exists(path)) {
        return {};
    }
    QStringList arguments;
    for (const QByteArray& argument : readAll(path).split('\0')) {
        arguments.append(QFile::decodeName(argument));
    }
    // For arguments a and b the file holds "a\0b\0". Splitting gives a, b and an empty last piece,
    // which is dropped here.
    arguments.removeLast();  // after the last terminator
    return arguments;
}

int StandInTools::losetupRuns() {
    // Each run appends one line, so the newline count is the run count; a missing file gives 0.
    return static_cast<int>(readAll(toolsFolder() + QStringLiteral("/losetup-runs")).count('\n'));
}

void StandInTools::reset() {
    QFile::remove(toolsFolder() + QStringLiteral("/pkexec-arguments"));
    QFile::remove(toolsFolder() + QStringLiteral("/losetup-runs"));
    setPkexec(Pkexec::Dismissed);
}

// ------------------------------------------------------------ mounted image

QString MountedImage::unavailableReason() {
    // Checked in order of cost: root, then loop device support, then the mkfs tool.
    if (::geteuid() != 0) {
        return QStringLiteral("mounting a disk image needs root");
    }
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) {
        return QStringLiteral("this machine has no loop devices (/dev/loop-control is missing)");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"),
                                       {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
            .isEmpty()) {
        return QStringLiteral("mkfs.ext4 is not installed");
    }
    return {};
}

MountedImage::MountedImage(const QString& folder)
    : MountedImage(folder + QStringLiteral("/image.ext4"), folder + QStringLiteral("/Volume")) {}

MountedImage::MountedImage(const QString& imageFile, const QString& mountPoint, qint64 size)
    : m_image(imageFile), m_mountPoint(mountPoint) {
    QFile image(m_image);
    // resize() gives the new file its full size, 96 MiB by default.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(size)) {
        m_error = QStringLiteral("cannot make the image file");
        return;
    }
    image.close();
    QByteArray output;
    // -F lets mkfs work on a regular file without asking and -q keeps it quiet. The merged output
    // is kept only for the error message.
    if (runCommand(QStringLiteral("mkfs.ext4"),
                   {QStringLiteral("-q"), QStringLiteral("-F"), m_image}, &output) != 0) {
        m_error = QStringLiteral("mkfs.ext4 failed: ") + QString::fromLocal8Bit(output);
        return;
    }
    // -f takes the first free loop device and --show prints its name, such as /dev/loop3. Trimming
    // the trailing newline makes that name m_device.
    if (runCommand(QStringLiteral("losetup"),
                   {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &output) != 0) {
        m_error =
            QStringLiteral("no loop device could be attached: ") + QString::fromLocal8Bit(output);
        return;
    }
    m_device = QString::fromLocal8Bit(output).trimmed();
    QDir().mkpath(m_mountPoint);
    if (runCommand(QStringLiteral("mount"), {m_device, m_mountPoint}, &output) != 0) {
        m_error =
            QStringLiteral("the image could not be mounted: ") + QString::fromLocal8Bit(output);
        return;
    }
    // Set only when every step succeeded, so ok() means the mount point is usable. Steps done
    // before a failure are undone by the destructor.
    m_mounted = true;
}

MountedImage::~MountedImage() {
    // The move may have detached it already; each step may fail harmlessly.
    QByteArray mounts;
    // findmnt -n prints a line only while something is mounted there, so umount runs only then.
    runCommand(QStringLiteral("findmnt"), {QStringLiteral("-n"), m_mountPoint}, &mounts);
    if (!mounts.trimmed().isEmpty()) {
        runCommand(QStringLiteral("umount"), {m_mountPoint});
    }
    if (attached()) {
        runCommand(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    }
}

bool MountedImage::attached() const {
    if (m_device.isEmpty()) {
        return false;
    }
    QByteArray output;
    // The device may have been detached or given to another file, so the image's file name must
    // appear as its backing file.
    runCommand(QStringLiteral("losetup"),
               {QStringLiteral("--list"), QStringLiteral("--noheadings"),
                QStringLiteral("--output"), QStringLiteral("BACK-FILE"), m_device},
               &output);
    return output.contains(QFile::encodeName(QFileInfo(m_image).fileName()));
}

// --------------------------------------------------------- immutable folder

namespace {

// Whether an item made in `folder` can be made immutable (and then is not).
bool immutableWorksIn(const QString& folder) {
    // The folder is left as it was: the attribute is cleared and the probe removed whether or not
    // chattr took.
    const QString probe = folder + QStringLiteral("/.immutable-probe");
    writeFile(probe, "probe");
    const bool works = makeImmutable(probe);
    // The attribute is cleared first, because an immutable file cannot be removed.
    runCommand(QStringLiteral("chattr"), {QStringLiteral("-i"), probe});
    QFile::remove(probe);
    return works;
}

}  // namespace

ImmutableFolder::ImmutableFolder(const QString& path) {
    // Each failure leaves a reason and stops. An empty m_reason means items in the folder can be
    // made immutable.
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("making an item immutable (chattr +i) needs root");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("chattr")).isEmpty()) {
        m_reason = QStringLiteral("chattr is not installed (e2fsprogs)");
        return;
    }
    QDir().mkpath(path);
    if (immutableWorksIn(path)) {
        return;
    }
    const QString here =
        QStringLiteral("the file system of %1 keeps no immutable attribute").arg(path);
    const QString noImage = MountedImage::unavailableReason();
    if (!noImage.isEmpty()) {
        m_reason = here + QStringLiteral(", and no ext4 image can be mounted: ") + noImage;
        return;
    }
    // The image file lies beside the folder as path.ext4 and is mounted on the folder itself,
    // which hides anything already in it until unmount.
    m_image = std::make_unique<MountedImage>(path + QStringLiteral(".ext4"), path);
    if (!m_image->ok()) {
        m_reason = here + QStringLiteral(", and no ext4 image could be mounted there: ") +
                   m_image->error();
        return;
    }
    // The mounted image is probed too; an empty reason is kept only if chattr +i works there.
    if (!immutableWorksIn(path)) {
        m_reason = QStringLiteral("chattr +i fails on an ext4 image mounted at %1").arg(path);
    }
}

bool makeImmutable(const QString& path) {
    // Any nonzero status, or -1 when chattr cannot be run, counts as not taken.
    return runCommand(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
}

// ------------------------------------------------------------------ helpers

void makeReadOnly(const QString& path) {
    // Mode 0555: read and search for everyone, no write bit.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QByteArray payloadOf(const QString& bundle) {
    return readAll(bundle + QStringLiteral("/Contents/Resources/payload"));
}

bool waitFor(const std::function<bool()>& condition, int seconds) {
    const QDeadlineTimer deadline(seconds * 1000);
    // The condition is checked before the deadline, so one that already holds returns true even
    // with seconds 0. Between checks it sleeps 50 ms, at most about 3600 polls for the default 180
    // s.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

// ------------------------------------------------------------------ command

int runCommand(const QString& program, const QStringList& arguments, QByteArray* output) {
    // PATH comes first, so the scripts put there by StandInTools are found before the real tools;
    // /usr/sbin and /sbin catch tools outside PATH.
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(
            program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    if (path.isEmpty()) {
        return -1;
    }
    QProcess process;
    // Merged channels make output hold stdout and stderr together, the text the error messages
    // quote.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so a command that reads input gets end of file.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForStarted(kCommandWaitMs)) {
        return -1;
    }
    if (!process.waitForFinished(kCommandWaitMs)) {
        ADD_FAILURE() << program.toStdString() << " did not end within " << kCommandWaitMs / 1000
                      << " s; it is killed";
        process.kill();
        // The killed command is waited for once more so that it does not outlive the call.
        process.waitForFinished(kCommandWaitMs);
        return -1;
    }
    if (output != nullptr) {
        *output = process.readAll();
    }
    // A crash or kill gives -1, so a killed command never counts as exit code 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace zul::test
