// A library scan killed (SIGKILL) while it has the user's selection changed
// to tag photos, and the next start of the real ZUL, which puts the selection
// back. Both are real processes sharing this test's settings, stand-in photo
// application and data folder.
#include "library/KeptSelection.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace zul {
namespace {

constexpr int kPatience = 120000;

std::vector<std::int64_t> selectionIds() {
    return photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"))
        ->selectionIds();
}

class UnfinishedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString home = test::testHome();
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/run")));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        // A UserDefaults opened on the standard settings file's path, the same file the children
        // read.
        platform::UserDefaults(platform::UserDefaults::standard().filePath())
            .setBool(QStringLiteral("moveToApplicationsFolderAlertSuppress"), true);
        makeLibrary(home);
    }

    void TearDown() override {
        // Kills whichever process is still running, e.g. the run when an assertion stops the test
        // before the SIGKILL.
        for (QProcess* process : {&m_run, &m_nextStart}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kPatience);
            }
        }
    }

    // Two photos taken at the same moment (a date duplicate, tagged by the
    // scan), the second one's file unreadable, so the scan's similarity pass
    // asks for read access after tagging; and two more photos, which the
    // user has selected.
    void makeLibrary(const QString& home) {
        photoapp::PhotoLibrary library =
            photoapp::PhotoLibrary::create(home + QStringLiteral("/Family.photolibrary"));
        const QDateTime moment(QDate(2011, 5, 1), QTime(10, 30));
        const QString readable = home + QStringLiteral("/a.jpg");
        const QString unreadable = home + QStringLiteral("/b.jpg");
        test::TestPictures::writePattern(readable, 64, 48, 1);
        test::TestPictures::writePattern(unreadable, 80, 60, 2);
        // Mode 0 makes b.jpg unreadable to the scan; the run program's UnreadableFile scope keeps
        // that so when run as root.
        ASSERT_EQ(::chmod(QFile::encodeName(unreadable).constData(), 0), 0);
        const struct {
            const char* name;
            QString path;
            QDateTime date;
        } photos[] = {
            {"a.jpg", readable, moment},
            {"b.jpg", unreadable, moment},
            {"c.jpg", QStringLiteral("/nowhere/c.jpg"), moment.addDays(1)},
            {"d.jpg", QStringLiteral("/nowhere/d.jpg"), moment.addDays(2)},
        };
        // Ids follow the order of photos, so ids[2] is c.jpg and ids[3] is d.jpg.
        std::vector<std::int64_t> ids;
        for (const auto& photo : photos) {
            photoapp::PhotoRow row;
            row.imageFilename = QString::fromLatin1(photo.name);
            row.imagePath = photo.path;
            row.date = photo.date;
            row.height = 48;
            row.width = 64;
            ids.push_back(library.addPhotoRow(row));
        }
        // Twelve keywords: the three duplicate kinds and ZUL Similar 0 through 8.
        QStringList keywords{QStringLiteral("Hash Duplicate"), QStringLiteral("Filename Duplicate"),
                             QStringLiteral("Date Duplicate")};
        for (int d = 0; d <= 8; ++d) {
            keywords.append(QStringLiteral("ZUL Similar %1").arg(d));
        }
        library.addKeywords(keywords);
        // The selection is d then c; the final check compares whole vectors, so this order has to
        // come back.
        m_userSelection = {ids[3], ids[2]};
        library.selectPhotos(m_userSelection);
        m_libraryPath = library.path();
        photoapp::StandInApplication::open(m_libraryPath);
    }

    void start(QProcess& process, const QString& program) {
        process.setProcessEnvironment(m_environment);
        // Separate channels, so the next start's stderr can be read for its log line.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(kPatience)) << process.errorString().toStdString();
    }

    QProcessEnvironment m_environment;
    QString m_libraryPath;
    std::vector<std::int64_t> m_userSelection;
    QProcess m_run;
    QProcess m_nextStart;
};

TEST_F(UnfinishedRunTest, TheNextStartPutsBackTheSelectionThatAKilledRunChanged) {
    start(m_run, QStringLiteral(ZUL_TEST_UNFINISHED_RUN_PROGRAM));
    // The scan is tagging, or waits after tagging: it cannot end by itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_run.state() != QProcess::Running || selectionIds() != m_userSelection; },
        kPatience));
    // If the run ended before changing the selection, its stderr tells why.
    ASSERT_EQ(m_run.state(), QProcess::Running) << m_run.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(m_run.processId()), SIGKILL);
    ASSERT_TRUE(m_run.waitForFinished(kPatience));
    EXPECT_EQ(m_run.exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(selectionIds().size(), 1u) << "one photo, or the library album";
    // The record the killed run left: the library path and both user-selected ids, in selection
    // order.
    const KeptSelection kept{m_libraryPath,
                             {{false, m_userSelection[0]}, {false, m_userSelection[1]}}};
    EXPECT_EQ(KeptSelection::read(), kept);

    start(m_nextStart,
          platform::Bundle::main().bundlePath() + QStringLiteral("/Contents/MacOS/ZUL"));
    QString log;
    const QString putBack = QStringLiteral(
                                "The selection in %1 that an unfinished run changed was "
                                "put back: 2 of its 2 items")
                                .arg(m_libraryPath);
    // readAllStandardError drains what has arrived, so the log is accumulated; the wait stops
    // early if the next start exits.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            log += QString::fromUtf8(m_nextStart.readAllStandardError());
            return log.contains(putBack) || m_nextStart.state() != QProcess::Running;
        },
        kPatience))
        << log.toStdString();
    // Checked again, since the wait also ends when the process stops without the message.
    EXPECT_TRUE(log.contains(putBack)) << log.toStdString();
    // The message must appear exactly once, so the selection is put back only once.
    EXPECT_EQ(log.count(QStringLiteral("unfinished run")), 1) << log.toStdString();
    // The selection is back in its original order and the kept record is gone, so a further start
    // has nothing to put back.
    EXPECT_EQ(selectionIds(), m_userSelection);
    EXPECT_EQ(KeptSelection::read(), std::nullopt);
}

}  // namespace
}  // namespace zul
