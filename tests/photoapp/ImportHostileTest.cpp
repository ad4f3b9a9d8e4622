// Runs the real `photolibrary import` over one folder that holds every
// hostile picture of the test table beside a few good photos, and checks
// what the user sees: the import ends with its usual status, what a sound
// decoder decodes is imported and then hashed, each refused file costs its
// own line of the report and nothing more, a picture that brings more
// keywords than a photo takes is imported with the first ones and one line,
// and the importing process never holds more memory than the decode budget,
// whatever mix of bombs it meets.

#include "photoapp/PictureMetadata.h"
#include "platform/DecodeBudget.h"
#include "platform/PictureDecoder.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using zul::test::HostilePicture;
using zul::test::HostilePictures;
using zul::test::TestPictures;

// Time after which a run is taken for a hang: killed, and the test fails.
constexpr int kHangMilliseconds = 120'000;

const std::vector<int> kHashSides(platform::PictureDecoder::kHashSides.begin(),
                                  platform::PictureDecoder::kHashSides.end());

// A finished run of the tool.
struct Ended {
    bool hung = false;  // killed at the deadline
    int status = 0;     // as wait4 gives it
    long peakKib = 0;   // the largest resident set the process had (VmHWM)
    QString out;
    QString err;
};

QString contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Waits for the child behind `pidfd` to end, up to the hang deadline.
bool endsInTime(int pidfd) {
    pollfd ended{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&ended, 1, kHangMilliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Runs the tool found on PATH with `arguments`, its output in files under
// `scratch`, and reaps it with wait4 for its own resource use.
Ended measured(const QStringList& arguments, const QString& scratch) {
    const QByteArray outPath = QFile::encodeName(scratch + QStringLiteral("/out.txt"));
    const QByteArray errPath = QFile::encodeName(scratch + QStringLiteral("/err.txt"));
    std::vector<QByteArray> words{QByteArrayLiteral("photolibrary")};
    for (const QString& argument : arguments) {
        words.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> argv;
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Ended run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start photolibrary: " << std::strerror(spawned);
        return run;
    }
    // Through syscall: the C library's wrapper is declared without C linkage.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    EXPECT_GE(pidfd, 0) << std::strerror(errno);
    if (pidfd >= 0) {
        run.hung = !endsInTime(pidfd);
        ::close(pidfd);
    }
    if (run.hung) {
        ::kill(pid, SIGKILL);
    }
    rusage usage{};
    EXPECT_EQ(::wait4(pid, &run.status, 0, &usage), pid) << std::strerror(errno);
    run.peakKib = usage.ru_maxrss;
    run.out = contents(QFile::decodeName(outPath));
    run.err = contents(QFile::decodeName(errPath));
    return run;
}

// The paths one to a line, in order, for a readable comparison.
std::string sorted(const QSet<QString>& paths) {
    QStringList list(paths.begin(), paths.end());
    list.sort();
    return list.join(QLatin1Char('\n')).toStdString();
}

// Runs the tool and expects it to succeed quietly; answers its output.
QString ok(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("photolibrary"), arguments);
    EXPECT_TRUE(process.waitForFinished(kHangMilliseconds)) << arguments.join(' ').toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(ImportHostileTest, EachHostilePictureCostsItsOwnLineAndTheRestIsImported) {
    const QString home = zul::test::testHome();
    const QString library = home + QStringLiteral("/Hostile.photolibrary");
    const QString folder = home + QStringLiteral("/pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    ok({QStringLiteral("create"), library});
    ok({QStringLiteral("open"), library});

    QSet<QString> imported;  // the paths that must be imported
    QSet<QString> refused;
    std::map<QString, int> dropsKeywords;
    for (const HostilePicture& picture : HostilePictures::all()) {
        const QString path = folder + QLatin1Char('/') + picture.name;
        TestPictures::writeBytes(path, picture.bytes);
        (picture.decodes ? imported : refused).insert(path);
        if (picture.droppedKeywords > 0) {
            dropsKeywords[path] = picture.droppedKeywords;
        }
    }
    const struct {
        const char* name;
        int variant;
    } good[] = {{"good.jpg", 1}, {"good.png", 2}, {"good.tif", 3}};
    for (const auto& picture : good) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(picture.name);
        TestPictures::writePattern(path, 640, 480, picture.variant);
        imported.insert(path);
    }

    const Ended run = measured({QStringLiteral("import"), folder}, home);

    ASSERT_FALSE(run.hung) << "the import was still running after " << kHangMilliseconds << " ms:\n"
                           << run.out.toStdString();
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.err.toStdString();
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("Imported %1 photos.").arg(imported.size()))
        << run.out.toStdString();
    std::map<QString, int> linesNaming;
    const QString skipped = QStringLiteral("Skipped ");
    const QString noted = QStringLiteral("Imported ");
    for (const QString& line : lines) {
        const auto pathAfter = [&](const QString& start) {
            return line.mid(start.size()).section(QStringLiteral(": "), 0, 0);
        };
        if (line.startsWith(noted)) {
            const QString path = pathAfter(noted);
            EXPECT_EQ(line.section(QStringLiteral(": "), 1).toStdString(),
                      QStringLiteral("%1 of its keywords dropped (a photo takes at most %2 "
                                     "keywords, each of at most %3 characters)")
                          .arg(dropsKeywords[path])
                          .arg(photoapp::PictureMetadata::kMaxKeywords)
                          .arg(photoapp::PictureMetadata::kMaxKeywordLength)
                          .toStdString());
            ++linesNaming[path];
            continue;
        }
        const QString path = line.startsWith(skipped) ? pathAfter(skipped) : QString();
        EXPECT_TRUE(refused.contains(path))
            << "a line that names no refused file: " << line.toStdString();
        ++linesNaming[path];
    }
    for (const QString& path : refused) {
        EXPECT_EQ(linesNaming[path], 1) << path.toStdString();
    }
    for (const auto& [path, dropped] : dropsKeywords) {
        EXPECT_EQ(linesNaming[path], 1) << path.toStdString();
    }

    QSet<QString> listed;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(ok({QStringLiteral("list"), QStringLiteral("--json")}).toUtf8())
             .array()) {
        const QJsonObject photo = value.toObject();
        const QString path = photo[QStringLiteral("originalPath")].toString();
        SCOPED_TRACE(path.toStdString());
        listed.insert(path);
        QString note;
        EXPECT_EQ(platform::PictureDecoder::thumbnails(
                      photo[QStringLiteral("imagePath")].toString(), kHashSides, {}, note)
                      .size(),
                  kHashSides.size())
            << "imported, and the hash cannot read it: " << note.toStdString();
        if (dropsKeywords.count(path) != 0) {
            const QJsonArray keywords = photo[QStringLiteral("keywords")].toArray();
            ASSERT_EQ(keywords.size(), photoapp::PictureMetadata::kMaxKeywords);
            EXPECT_EQ(keywords.first().toString(), QStringLiteral("k0"));
            EXPECT_EQ(keywords.last().toString(), QStringLiteral("k999"));
        }
    }
    EXPECT_EQ(sorted(listed), sorted(imported)) << "imported, and what should have been";
    const std::int64_t peak = std::int64_t{run.peakKib} * 1024;
    EXPECT_LT(peak, platform::DecodeBudget::kSharedBytes)
        << "the import held " << peak / (1024 * 1024) << " MiB at its peak";
}

}  // namespace
