// Kills `photolibrary import` (a real process, SIGKILL) at many moments and
// checks what it leaves: after the library is next opened, Masters/ holds
// exactly the files of committed photos, each complete, and the database is
// intact. The moments are random (the random start is printed, and given
// again as ZUL_RANDOM_START replays them); the checks hold whatever the moment. A
// folder of a few large pictures makes an import of one batch; one of many
// small pictures, an import of several, whose photos are committed in the
// walk's order, so a killed one leaves the folder's first files.

#include "tests/support/RandomStart.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>

namespace {

QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

QString run(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("photolibrary"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString integrityCheck(const QString& database) {
    sqlite3* db = nullptr;
    QString answer;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            answer =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

class PhotoImportKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder for each test: the tests of one process share its home.
        const QString home =
            zul::test::testHome() + QLatin1Char('/') +
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_library = home + QStringLiteral("/Killed.photolibrary");
        m_pictures = home + QStringLiteral("/pictures");
        QDir().mkpath(m_pictures);
        run({QStringLiteral("create"), m_library});
        run({QStringLiteral("open"), m_library});
    }

    // `count` pictures p0000.jpg, p0001.jpg, ... each of its own size.
    void makePictures(int count, int width, int height, int widthStep) {
        m_count = count;
        for (int i = 0; i < count; ++i) {
            const QString path = m_pictures + QStringLiteral("/p%1.jpg").arg(i, 4, 10, QChar('0'));
            zul::test::TestPictures::writePattern(path, width + widthStep * i, height, i % 7 + 1);
            m_originals.insert(QFileInfo(path).absoluteFilePath(), digest(path));
        }
    }

    // The number of entries in Masters/, temporary copies included.
    int mastersEntries() const {
        return int(QDir(m_library + QStringLiteral("/Masters"))
                       .entryList(QDir::Files | QDir::Hidden | QDir::System)
                       .size());
    }

    // Starts an import and kills it once `entries` files are in Masters/
    // (or when it ends first), a few random milliseconds later.
    void killImportAt(int entries) {
        QProcess import;
        import.start(QStringLiteral("photolibrary"), {QStringLiteral("import"), m_pictures});
        ASSERT_TRUE(import.waitForStarted(60000));
        const QDeadlineTimer deadline(120000);
        while (import.state() == QProcess::Running && mastersEntries() < entries &&
               !deadline.hasExpired()) {
            import.waitForFinished(1);
        }
        QThread::usleep(std::uniform_int_distribution<unsigned long>(0, 19999)(m_random));
        if (import.state() != QProcess::NotRunning) {
            import.kill();
            ASSERT_TRUE(import.waitForFinished(60000));
        }
    }

    // The library's photos, the trash's too, as `list --json` gives them.
    QJsonArray photos() {
        QJsonArray all;
        for (const QStringList& flags :
             {QStringList{QStringLiteral("--json")},
              QStringList{QStringLiteral("--json"), QStringLiteral("--trash")}}) {
            for (const QJsonValue& photo :
                 QJsonDocument::fromJson(run(QStringList{QStringLiteral("list")} + flags).toUtf8())
                     .array()) {
                all.append(photo);
            }
        }
        return all;
    }

    // Opens the library (which clears what the import left) and checks it.
    // Answers the photos in id order.
    QJsonArray expectOnlyCommittedCompleteFiles() {
        const QJsonArray all = photos();
        QSet<QString> committed;
        for (const QJsonValue& value : all) {
            const QJsonObject photo = value.toObject();
            const QString file = photo[QStringLiteral("imagePath")].toString();
            committed.insert(QFileInfo(file).fileName());
            EXPECT_EQ(digest(file),
                      m_originals.value(photo[QStringLiteral("originalPath")].toString()))
                << file.toStdString();
        }
        const QStringList inMasters =
            QDir(m_library + QStringLiteral("/Masters"))
                .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        QStringList committedNames(committed.begin(), committed.end());
        committedNames.sort();
        EXPECT_EQ(inMasters.join(QLatin1Char(' ')).toStdString(),
                  committedNames.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(integrityCheck(m_library + QStringLiteral("/Library.sqlite")),
                  QStringLiteral("ok"));
        return all;
    }

    // Kills `rounds` imports of the folder at random moments, each into the
    // library the ones before left, and checks the library after each.
    // `check` gets the photos the round committed, in id order.
    void killImports(int rounds, const std::function<void(const QStringList&)>& check) {
        SCOPED_TRACE(::testing::Message() << "random start " << m_start);
        qsizetype photosBefore = 0;
        for (int round = 0; round < rounds; ++round) {
            // A photo's copy has a temporary name and its own while its
            // batch is committed: up to two entries a picture.
            const int already = mastersEntries();
            const int entries =
                already + std::uniform_int_distribution<int>(0, 2 * m_count)(m_random);
            SCOPED_TRACE(QStringLiteral("round %1, killed at %2 files in Masters/")
                             .arg(round)
                             .arg(entries)
                             .toStdString());
            killImportAt(entries);
            const QJsonArray all = expectOnlyCommittedCompleteFiles();
            QStringList committed;
            for (qsizetype i = photosBefore; i < all.size(); ++i) {
                committed.append(all[i].toObject()[QStringLiteral("originalPath")].toString());
            }
            photosBefore = all.size();
            check(committed);
            if (HasFailure()) {
                return;
            }
        }
    }

    const unsigned m_start = zul::test::randomStart();
    std::mt19937 m_random{m_start};
    QString m_library;
    QString m_pictures;
    int m_count = 0;
    QHash<QString, QByteArray> m_originals;
};

TEST_F(PhotoImportKillTest, NoOrphanAndAnIntactLibraryWheneverTheImportIsKilled) {
    makePictures(16, 400, 300, 8);
    killImports(24, [](const QStringList&) {});
}

TEST_F(PhotoImportKillTest, AKilledImportOfManyBatchesKeepsTheFoldersFirstFilesWhole) {
    // Small pictures: several batches of the most photos a batch may hold.
    makePictures(700, 16, 12, 1);
    QStringList inWalkOrder = m_originals.keys();
    inWalkOrder.sort();
    killImports(12, [&](const QStringList& committed) {
        EXPECT_EQ(committed, inWalkOrder.first(committed.size()))
            << "a killed import leaves the folder's first files, in order";
    });
}

}  // namespace
