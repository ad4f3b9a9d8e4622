// Kills `photolibrary import` (a real process, SIGKILL) at many moments and
// checks what it leaves: after the library is next opened, Masters/ holds
// exactly the files of committed photos, each complete, and the database is
// intact. The moments are random; the checks hold whatever the moment.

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
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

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
        m_library = zul::test::testHome() + QStringLiteral("/Killed.photolibrary");
        m_pictures = zul::test::testHome() + QStringLiteral("/pictures");
        QDir().mkpath(m_pictures);
        for (int i = 0; i < kPictures; ++i) {
            const QString path = m_pictures + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QChar('0'));
            zul::test::TestPictures::writePattern(path, 400 + 8 * i, 300, i % 7 + 1);
            m_originals.insert(QFileInfo(path).absoluteFilePath(), digest(path));
        }
        run({QStringLiteral("create"), m_library});
        run({QStringLiteral("open"), m_library});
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
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        if (import.state() != QProcess::NotRunning) {
            import.kill();
            ASSERT_TRUE(import.waitForFinished(60000));
        }
    }

    void expectOnlyCommittedCompleteFiles() {
        QSet<QString> committed;
        for (const QStringList& flags :
             {QStringList{QStringLiteral("--json")},
              QStringList{QStringLiteral("--json"), QStringLiteral("--trash")}}) {
            const QJsonArray photos =
                QJsonDocument::fromJson(run(QStringList{QStringLiteral("list")} + flags).toUtf8())
                    .array();
            for (const QJsonValue& value : photos) {
                const QJsonObject photo = value.toObject();
                const QString file = photo[QStringLiteral("imagePath")].toString();
                committed.insert(QFileInfo(file).fileName());
                EXPECT_EQ(digest(file),
                          m_originals.value(photo[QStringLiteral("originalPath")].toString()))
                    << file.toStdString();
            }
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
    }

    static constexpr int kPictures = 16;
    QString m_library;
    QString m_pictures;
    QHash<QString, QByteArray> m_originals;
};

TEST_F(PhotoImportKillTest, NoOrphanAndAnIntactLibraryWheneverTheImportIsKilled) {
    for (int round = 0; round < 24; ++round) {
        const int already = mastersEntries();
        const int entries = already + int(QRandomGenerator::global()->bounded(kPictures + 1));
        SCOPED_TRACE(QStringLiteral("round %1, killed at %2 files in Masters/")
                         .arg(round)
                         .arg(entries)
                         .toStdString());
        killImportAt(entries);
        expectOnlyCommittedCompleteFiles();
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
