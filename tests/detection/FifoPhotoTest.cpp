// A photo whose file is a FIFO: every run ends, the FIFO counts as a missing
// file, and a cancel is obeyed. Should a run block on the FIFO again, the
// guard fails the test and then opens the FIFO for writing, which releases
// the blocked reader, so the test fails instead of hanging.
#include "detection/HashPrefetch.h"
#include "detection/VozarEZ.h"
#include "detection/VozarEZRunner.h"
#include "detection/comprehensiveMode.h"
#include "library/Hash.h"
#include "library/helpers.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserNotificationCenter.h"
#include "tests/support/RunKeywords.h"
#include "tests/support/RunServingEvents.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {
namespace {

using photoapp::PhotoLibrary;
using KeywordSet = std::set<QString>;

// A run of the small library is done long before this on a busy machine.
constexpr std::chrono::minutes kDeadline{2};

void makeFifo(const QString& path) {
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
}

// Opens the FIFO for writing and closes it again: a reader blocked in
// opening it goes on and reads the end of the file.
void releaseReaders(const QString& fifo) {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Runs `work` on a thread of its own while this thread serves the main
// thread's events; fails the test when `work` has not ended by the deadline,
// and then releases the FIFO's readers until it has.
void runGuarded(const std::function<void()>& work, const QString& fifo) {
    test::runServingEvents(
        work, "the run (blocked on the FIFO?)", [&fifo] { releaseReaders(fifo); }, kDeadline);
}

QDateTime day(int n) {
    return QDateTime(QDate(2021, 3, 1).addDays(n), QTime(9, 0), QTimeZone::utc());
}

class FifoPhotoTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_files = test::testHome() + QStringLiteral("/fifo-files%1").arg(s_libraries);
        QDir().mkpath(m_files);
        const QString path =
            test::testHome() + QStringLiteral("/Fifo%1.photolibrary").arg(s_libraries++);
        m_ids.clear();
        m_app.clearEvents();
        m_app.flagCancelled = false;
        m_app.onEvent = nullptr;
        m_library.emplace(PhotoLibrary::create(path));
        m_library->addKeywords(test::runKeywords());
        m_library->setVersion(QStringLiteral("9.6.1"));
        photoapp::StandInApplication::open(path);
        platform::AlertPresenter::setCurrent(&m_alerts);
        platform::UserNotificationCenter::defaultCenter().clearDelivered();
    }
    void TearDown() override { platform::AlertPresenter::setCurrent(nullptr); }

    QString file(const QString& name) const { return m_files + QLatin1Char('/') + name; }

    void addRow(const QString& name, const QString& path, const QDateTime& date) {
        photoapp::PhotoRow row;
        row.imageFilename = name;
        row.imagePath = path;
        row.originalPath = path;
        row.date = date;
        row.height = 96;
        row.width = 128;
        m_ids.push_back(m_library->addPhotoRow(row));
    }

    KeywordSet keywords(std::size_t index) const {
        const QStringList list = m_library->photo(m_ids.at(index))->keywords;
        return KeywordSet(list.begin(), list.end());
    }

    void scan(const QString& fifo) {
        runGuarded(
            [this] {
                comprehensiveMode mode;
                mode.comprehensive(&m_app);
            },
            fifo);
    }

    void findSimilar(const QString& fifo) {
        runGuarded(
            [this] {
                VozarEZRunner runner;
                runner.vozarEZ(&m_app);
            },
            fifo);
    }

    QString m_files;
    static inline int s_libraries = 0;
    std::optional<PhotoLibrary> m_library;
    std::vector<std::int64_t> m_ids;
    platform::ScriptedAlertPresenter m_alerts;
    test::ScriptedRunController m_app;
};

TEST_F(FifoPhotoTest, FileOperationsTakeAFifoForNoFile) {
    const QString fifo = file("pipe.png");
    makeFifo(fifo);
    const QString picture = file("picture.png");
    test::TestPictures::writePattern(picture, 64, 48, 2);
    runGuarded(
        [&] {
            EXPECT_FALSE(helpers::fileExists(fifo, &m_app));
            EXPECT_FALSE(helpers::compareFiles(fifo, fifo));
            EXPECT_EQ(helpers::identicalFiles({fifo, picture}), (std::vector<std::int64_t>{-1, 1}));
            EXPECT_EQ(Hash::createFileHash(fifo, 0), QString());
            VozarEZ vozarEZ;
            EXPECT_EQ(vozarEZ.visualHash(QUrl::fromLocalFile(fifo), false), 0u);
            EXPECT_EQ(vozarEZ.visualHashPro(QUrl::fromLocalFile(fifo)), 0u);
            HashPrefetch ahead({fifo, picture}, 2, [] { return true; });
            EXPECT_EQ(ahead.visualHash(0, QUrl::fromLocalFile(fifo), vozarEZ), 0u);
            EXPECT_NE(ahead.visualHash(1, QUrl::fromLocalFile(picture), vozarEZ), 0u);
        },
        fifo);
    EXPECT_TRUE(m_app.events("userSelectedFiles").isEmpty());
}

TEST_F(FifoPhotoTest, ExactPassTakesAFifoSwappedInForNoFile) {
    // The FIFO replaces the file once the sizes are known, so it lands in
    // the size group of the other two.
    for (std::int64_t option : {1, 5}) {
        SCOPED_TRACE(option);
        SetUp();
        m_app.optHashOption = option;
        const QString swapped = file("swapped.jpg");
        test::TestPictures::writeBytes(file("a.jpg"), "same");
        test::TestPictures::writeBytes(file("b.jpg"), "same");
        test::TestPictures::writeBytes(swapped, "same");
        addRow("a.jpg", file("a.jpg"), day(1));
        addRow("swapped.jpg", swapped, day(2));
        addRow("b.jpg", file("b.jpg"), day(3));
        m_app.onEvent = [&](const QString& line) {
            if (line == QLatin1String("setFileBText:Detecting Exact Duplicates")) {
                makeFifo(swapped);
            }
        };
        scan(swapped);
        m_app.onEvent = nullptr;
        EXPECT_EQ(m_app.count("runComplete"), 1);
        EXPECT_TRUE(keywords(0).count("Hash Duplicate"));
        EXPECT_EQ(keywords(1), KeywordSet());
        EXPECT_TRUE(keywords(2).count("Hash Duplicate"));
    }
}

TEST_F(FifoPhotoTest, SimilarityPassOfTheScanSkipsAFifo) {
    const QString fifo = file("clip.png");
    makeFifo(fifo);
    const QString picture = file("clip-picture.png");
    test::TestPictures::writePattern(picture, 128, 96, 3);
    m_app.optAutoVozarEZ = true;
    addRow("clip.png", fifo, day(1));
    addRow("clip.jpg", picture, day(2));
    addRow("clip.PNG", picture, day(3));
    scan(fifo);
    EXPECT_EQ(m_app.count("runComplete"), 1);
    EXPECT_EQ(m_app.events("showAlert").size(), 1);
    EXPECT_FALSE(keywords(0).count("ZUL Similar 0"));
    EXPECT_TRUE(keywords(1).count("ZUL Similar 0"));
}

TEST_F(FifoPhotoTest, FindSimilarSkipsAFifoAndObeysACancel) {
    const struct {
        const char* what;
        const char* cancelAt;  // nullptr: no cancel
        KeywordSet similar;    // of the two pictures
    } cases[] = {
        {"the run ends", nullptr, {"ZUL Similar 0"}},
        {"the user cancels as the run reaches the FIFO", "cfgCurrentText:2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const QString fifo = file("pipe.png");
        makeFifo(fifo);
        const QString picture = file("picture.png");
        test::TestPictures::writePattern(picture, 128, 96, 3);
        addRow("picture.png", picture, day(1));
        addRow("pipe.png", fifo, day(2));
        addRow("again.png", picture, day(3));
        m_library->selectAll();
        m_app.onEvent = [this, at = QString::fromLatin1(c.cancelAt)](const QString& line) {
            if (!at.isEmpty() && line == at) {
                m_app.flagCancelled = true;
            }
        };
        findSimilar(fifo);
        m_app.onEvent = nullptr;
        EXPECT_EQ(m_app.count("runComplete"), 1);
        EXPECT_EQ(m_app.events("showAlert").size(), c.cancelAt == nullptr ? 1 : 0);
        EXPECT_EQ(keywords(0), c.similar);
        EXPECT_EQ(keywords(1), KeywordSet());
        EXPECT_EQ(keywords(2), c.similar);
    }
}

}  // namespace
}  // namespace zul
