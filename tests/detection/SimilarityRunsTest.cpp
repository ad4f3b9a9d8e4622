// Both similarity runs on one varied library: Find Similar over the whole
// selection and the scan's similarity pass over its name and date duplicates.
// Their keywords are checked against a plain walk over every pair, and what
// each run thread sends to the run controller against the sequence the runs
// sent before their work moved into one engine (with repeated similar counts
// left out: a count is now sent only when it changes), also when the run is
// paused where it polls.
#include "detection/VozarEZ.h"
#include "detection/VozarEZRunner.h"
#include "detection/comprehensiveMode.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "tests/detection/ExampleRates.h"
#include "tests/support/RunKeywords.h"
#include "tests/support/RunServingEvents.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"
#include "tests/support/UnreadableFile.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zul {
namespace {

using photoapp::PhotoLibrary;
using photoapp::PhotoRow;
using test::ScriptedRunController;
using test::useExampleRates;

// How long a run of the small library may take on a busy machine before the
// test fails instead of waiting on.
constexpr std::chrono::minutes kRunDeadline{2};

// A 64 x 64 picture of 8 x 8 black and white blocks, block i (row-major)
// white when bit i of `pattern` is set: its visual hash is the pattern (or 1
// for a picture of one colour).
QByteArray blockPicture(std::uint64_t pattern) {
    const int side = 64;
    const int rowBytes = side * 3;
    QByteArray bmp;
    const auto put = [&bmp](std::uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            bmp.append(static_cast<char>(value >> (8 * b) & 0xff));
        }
    };
    bmp.append("BM");
    put(54 + rowBytes * side, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(side, 4);
    put(side, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(rowBytes * side, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int y = side - 1; y >= 0; --y) {  // bottom row first
        for (int x = 0; x < side; ++x) {
            const int block = (y / 8) * 8 + x / 8;
            const char grey = (pattern >> block & 1U) != 0 ? char(0xff) : char(0);
            bmp.append(3, grey);
        }
    }
    return bmp;
}

constexpr std::uint64_t kA = 0x5a3c96e10ff0c38bULL;
constexpr std::uint64_t kB = 0x13579bdf2468ace0ULL;

QDateTime sameMoment() {
    return QDateTime(QDate(2021, 3, 4), QTime(9, 30), QTimeZone::utc());
}

struct TestPhoto {
    const char* name;
    std::optional<std::uint64_t> pattern;  // none: no file is written
    std::optional<std::int64_t> height;
    int dayOffset;  // 0: the moment every other photo shares
    enum class File { Picture, Missing, Unreadable, Broken } file;
};

// Similar at several distances (a turned copy among them), pictures of one
// colour, a height of 0 and none, movie names, a missing, an unreadable and
// a broken file, and a similar picture the scan does not compare (its name
// and date are its own).
const TestPhoto kPhotos[] = {
    {"a.bmp", kA, 64, 0, TestPhoto::File::Picture},
    {"a-turned.bmp", VozarEZ::rotateLeft(kA), 64, 0, TestPhoto::File::Picture},
    {"a2.bmp", kA ^ 0x3ULL, 64, 0, TestPhoto::File::Picture},
    {"a5.bmp", kA ^ 0x1fULL, 64, 0, TestPhoto::File::Picture},
    {"a8.bmp", kA ^ 0xffULL, 64, 0, TestPhoto::File::Picture},
    {"a9.bmp", kA ^ 0x1ffULL, 64, 0, TestPhoto::File::Picture},
    {"b.bmp", kB, 64, 0, TestPhoto::File::Picture},
    {"b1.bmp", kB ^ (1ULL << 40), 64, 0, TestPhoto::File::Picture},
    {"black.bmp", 0, 64, 0, TestPhoto::File::Picture},
    {"white.bmp", ~0ULL, 64, 0, TestPhoto::File::Picture},
    {"zero-height.bmp", kA, 0, 0, TestPhoto::File::Picture},
    {"no-height.bmp", kA ^ 0x1ULL, std::nullopt, 0, TestPhoto::File::Picture},
    {"clip.MOV", kA, 64, 0, TestPhoto::File::Picture},
    {"clip.mov", kB, 64, 0, TestPhoto::File::Picture},
    {"missing.bmp", std::nullopt, 64, 0, TestPhoto::File::Missing},
    {"locked.bmp", kA, 64, 0, TestPhoto::File::Unreadable},
    {"broken.bmp", std::nullopt, 64, 0, TestPhoto::File::Broken},
    {"far.bmp", kA ^ 0x100ULL, 64, 9, TestPhoto::File::Picture},
};

class SimilarityRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AlertPresenter::setCurrent(&m_alerts);
        // Table cases call SetUp again: each gets a library of its own.
        m_ids.clear();
        m_controller.clearEvents();
        m_controller.flagCancelled = false;
        m_controller.flagPaused = false;
        m_files = test::testHome() + QStringLiteral("/files%1").arg(s_libraries);
        QDir().mkpath(m_files);
        m_library.emplace(PhotoLibrary::create(
            test::testHome() + QStringLiteral("/Runs%1.photolibrary").arg(s_libraries++)));
        m_library->setVersion(QStringLiteral("9.6.1"));
        m_library->addKeywords(test::runKeywords());
        for (const TestPhoto& photo : kPhotos) {
            addPhoto(photo);
        }
        photoapp::StandInApplication::open(m_library->path());
        forgetRates();
    }
    void TearDown() override {
        if (photoapp::StandInApplication::isRunning()) {
            photoapp::StandInApplication::quit();
        }
        platform::AlertPresenter::setCurrent(nullptr);
    }

    void addPhoto(const TestPhoto& photo) {
        const QString path = m_files + QLatin1Char('/') + QLatin1String(photo.name);
        switch (photo.file) {
            case TestPhoto::File::Picture:
                test::TestPictures::writeBytes(path, blockPicture(*photo.pattern));
                break;
            case TestPhoto::File::Missing:
                break;
            case TestPhoto::File::Unreadable:
                m_locked.emplace(path, blockPicture(*photo.pattern));
                break;
            case TestPhoto::File::Broken:
                test::TestPictures::writeBytes(path, "not a picture at all");
                break;
        }
        PhotoRow row;
        row.imageFilename = QLatin1String(photo.name);
        row.imagePath = path;
        row.originalPath = path;
        row.date = sameMoment().addDays(photo.dayOffset);
        row.height = photo.height;
        row.width = 64;
        m_ids.push_back(m_library->addPhotoRow(row));
    }

    static void forgetRates() {
        for (const char* key :
             {"estStartupRate", "estDataLoadingRate", "estScanRate", "estHashRate",
              "estTaggingRate", "estIqRate", "estFinalizingRate"}) {
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        }
    }

    // Runs `work` on a thread of its own, which cannot read the locked file,
    // while this thread serves the main thread's events. Returns what the
    // run thread sent while `recording` said yes, the folder of the files
    // written as "FILES".
    QStringList runThread(const std::function<void()>& work, const std::atomic<bool>& recording) {
        {
            std::lock_guard lock(m_eventsMutex);
            m_events.clear();
        }
        m_controller.onEvent = [&](const QString& line) {
            if (std::this_thread::get_id() == m_runThread.load() && recording) {
                {
                    std::lock_guard lock(m_eventsMutex);
                    QString normal = line;
                    m_events.append(normal.replace(m_files, QStringLiteral("FILES")));
                }
                if (m_onRunEvent) {
                    m_onRunEvent(line);
                }
            }
        };
        test::runServingEvents(
            [&] {
                m_runThread = std::this_thread::get_id();
                const test::UnreadableFile::ThreadScope unreadable;
                work();
            },
            "the run", [this] { m_controller.cancelRun(); }, kRunDeadline);
        m_controller.onEvent = nullptr;
        std::lock_guard lock(m_eventsMutex);
        return m_events;
    }
    qsizetype sentSoFar() const {
        std::lock_guard lock(m_eventsMutex);
        return m_events.size();
    }

    void clearKeywords() {
        for (std::int64_t id : m_ids) {
            m_library->setPhotoKeywords(id, {});
        }
    }

    QStringList findSimilar(unsigned threads) {
        std::atomic<bool> recording{true};
        QStringList events = runThread(
            [&] {
                VozarEZRunner runner;
                runner.setThreads(threads);
                runner.estimator().setClock([] { return 1000.0; });
                useExampleRates(runner.estimator(), EtaEstimator::Kind::VozarEZ);
                runner.vozarEZ(&m_controller);
            },
            recording);
        events.removeIf([](const QString& line) {
            return line.startsWith(QLatin1String("setFileAText:Started loading Data at "));
        });
        return events;
    }

    // What the scan sends in its similarity pass.
    QStringList scanWithSimilarityPass() {
        m_controller.optAutoVozarEZ = true;
        std::atomic<bool> recording{false};
        return runThread(
            [&] {
                comprehensiveMode mode;
                mode.estimator().setClock([] { return 1000.0; });
                useExampleRates(mode.estimator(), EtaEstimator::Kind::Scan);
                mode.onStage = [&](std::string_view stage) {
                    recording = stage == "similarity pass";
                };
                mode.comprehensive(&m_controller);
            },
            recording);
    }

    // The "ZUL Similar" keywords of each photo, in the order of kPhotos.
    std::vector<QStringList> similarTags() const {
        std::vector<QStringList> tags;
        for (std::int64_t id : m_ids) {
            QStringList similar;
            const QStringList keywords = m_library->photo(id)->keywords;
            for (const QString& keyword : keywords) {
                if (keyword.startsWith(QLatin1String("ZUL Similar"))) {
                    similar.append(keyword);
                }
            }
            similar.sort();
            tags.push_back(similar);
        }
        return tags;
    }

    // Every pair of `hashes` (0: none) within distance 8, walked one by one.
    static std::vector<QStringList> plainWalk(const std::vector<std::uint64_t>& hashes) {
        std::vector<QStringList> tags(hashes.size());
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            for (std::size_t j = i + 1; j < hashes.size(); ++j) {
                if (hashes[i] == 0 || hashes[j] == 0) {
                    continue;
                }
                const std::int64_t d = VozarEZ::hammingDistance(hashes[i], hashes[j], true);
                if (d <= 8) {
                    const QString keyword = QStringLiteral("ZUL Similar %1").arg(d);
                    for (std::size_t x : {i, j}) {
                        if (!tags[x].contains(keyword)) {
                            tags[x].append(keyword);
                        }
                    }
                }
            }
        }
        for (QStringList& list : tags) {
            list.sort();
        }
        return tags;
    }

    // The hash each photo should get from a run: `read` says whether the run
    // reads its file at all.
    std::vector<std::uint64_t> hashes(const std::function<bool(const TestPhoto&)>& read) const {
        VozarEZ vozar;
        std::vector<std::uint64_t> result;
        for (const TestPhoto& photo : kPhotos) {
            const QString path = m_files + QLatin1Char('/') + QLatin1String(photo.name);
            const bool readable =
                photo.file == TestPhoto::File::Picture || photo.file == TestPhoto::File::Broken;
            result.push_back(
                read(photo) && readable ? vozar.visualHash(QUrl::fromLocalFile(path), false) : 0);
        }
        return result;
    }

    QString m_files;
    static inline int s_libraries = 0;
    std::optional<PhotoLibrary> m_library;
    std::optional<test::UnreadableFile> m_locked;
    std::vector<std::int64_t> m_ids;
    platform::ScriptedAlertPresenter m_alerts;
    ScriptedRunController m_controller;
    // What the run thread sent, while recording; told to m_onRunEvent too.
    mutable std::mutex m_eventsMutex;
    QStringList m_events;
    std::function<void(const QString&)> m_onRunEvent;
    std::atomic<std::thread::id> m_runThread;
};

// What the run thread of each run sent, one line an event (the time-left
// estimate on a stopped clock, from the example rates), as the runs sent it
// before they shared the engine, without the repeated similar counts they
// sent then (a count once per pair).
const QString kFindSimilarEvents = QStringLiteral(R"(setEta:29.04
setTotalText:18
setEta:25.44
setEta:25.44
setIndeterminate:0
setProcessingText:Loading
setCurrentText:Data
cfgInfoText:WARNING: Do not use iPhoto while a scan is in progress except to respond to iPhoto dialog messages.
setIndeterminate:0
setProcessingText:Processing
setEta:24
cfgProgressBarMaxValue:17
cfgProgressBarCurrentValue:0
cfgFileAText:Analyzing
setEta:24
cfgProgressBarCurrentValue:1
cfgCurrentText:1
cfgFileBText:a.bmp
setEta:23
cfgProgressBarCurrentValue:2
cfgCurrentText:2
cfgFileBText:a-turned.bmp
setEta:22
cfgProgressBarCurrentValue:3
cfgCurrentText:3
cfgFileBText:a2.bmp
setEta:21
cfgProgressBarCurrentValue:4
cfgCurrentText:4
cfgFileBText:a5.bmp
setEta:20
cfgProgressBarCurrentValue:5
cfgCurrentText:5
cfgFileBText:a8.bmp
setEta:19
cfgProgressBarCurrentValue:6
cfgCurrentText:6
cfgFileBText:a9.bmp
setEta:18
cfgProgressBarCurrentValue:7
cfgCurrentText:7
cfgFileBText:b.bmp
setEta:17
cfgProgressBarCurrentValue:8
cfgCurrentText:8
cfgFileBText:b1.bmp
setEta:16
cfgProgressBarCurrentValue:9
cfgCurrentText:9
cfgFileBText:black.bmp
setEta:15
cfgProgressBarCurrentValue:10
cfgCurrentText:10
cfgFileBText:white.bmp
setEta:14
cfgProgressBarCurrentValue:11
cfgCurrentText:11
cfgFileBText:zero-height.bmp
setEta:13
cfgProgressBarCurrentValue:12
cfgCurrentText:12
cfgFileBText:no-height.bmp
setEta:12
cfgProgressBarCurrentValue:13
cfgCurrentText:13
cfgFileBText:clip.MOV
setEta:11
cfgProgressBarCurrentValue:14
cfgCurrentText:14
cfgFileBText:clip.mov
setEta:10
cfgProgressBarCurrentValue:15
cfgCurrentText:15
cfgFileBText:missing.bmp
setEta:9
cfgProgressBarCurrentValue:16
cfgCurrentText:16
cfgFileBText:locked.bmp
setEta:8
cfgProgressBarCurrentValue:17
cfgCurrentText:17
cfgFileBText:broken.bmp
setEta:7
cfgProgressBarCurrentValue:18
cfgCurrentText:18
cfgFileBText:far.bmp
setEta:6
cfgProgressBarCurrentValue:0
cfgFileAText:Detecting Similarities
cfgFileBText:
cfgProgressBarCurrentValue:1
setSimilarCount:2
setSimilarCount:3
setSimilarCount:4
setSimilarCount:5
setSimilarCount:6
cfgProgressBarCurrentValue:2
cfgProgressBarCurrentValue:3
setSimilarCount:7
cfgProgressBarCurrentValue:4
cfgProgressBarCurrentValue:5
cfgProgressBarCurrentValue:6
cfgProgressBarCurrentValue:7
setSimilarCount:9
cfgProgressBarCurrentValue:8
cfgProgressBarCurrentValue:9
setSimilarCount:11
cfgProgressBarCurrentValue:10
cfgProgressBarCurrentValue:11
cfgProgressBarCurrentValue:12
cfgProgressBarCurrentValue:13
cfgProgressBarCurrentValue:14
cfgProgressBarCurrentValue:15
cfgProgressBarCurrentValue:16
cfgProgressBarCurrentValue:17
setEta:3.66666666667
setEta:3.66666666667
cfgFileAText:Tagging
cfgProgressBarMaxValue:11
cfgProgressBarCurrentValue:0
cfgProgressBarCurrentValue:1
cfgProgressBarCurrentValue:2
cfgProgressBarCurrentValue:3
cfgProgressBarCurrentValue:4
cfgProgressBarCurrentValue:5
cfgProgressBarCurrentValue:6
cfgProgressBarCurrentValue:7
cfgProgressBarCurrentValue:8
cfgProgressBarCurrentValue:9
cfgProgressBarCurrentValue:10
cfgProgressBarCurrentValue:11
setEta:0
setEta:0
setEta:0
showAlert:All Done|ZUL VozarEZ finished processing. - Check your keywords for ZUL Similar tags.)");

const QString kFindSimilarOfOnePhotoEvents = QStringLiteral(R"(setEta:1.61333333333
setTotalText:1
setEta:1.41333333333
setEta:1.41333333333
setIndeterminate:0
setProcessingText:Loading
setCurrentText:Data
cfgInfoText:WARNING: Do not use iPhoto while a scan is in progress except to respond to iPhoto dialog messages.
setIndeterminate:0
setProcessingText:Processing
setEta:1.33333333333
cfgProgressBarMaxValue:0
cfgProgressBarCurrentValue:0
cfgFileAText:Analyzing
setEta:1.33333333333
cfgProgressBarCurrentValue:1
cfgCurrentText:1
cfgFileBText:a.bmp
setEta:0.333333333333
cfgProgressBarCurrentValue:0
cfgFileAText:Detecting Similarities
cfgFileBText:
setEta:0
setEta:0
cfgFileAText:Tagging
cfgProgressBarMaxValue:0
cfgProgressBarCurrentValue:0
setEta:0
setEta:0
setEta:0
showAlert:All Done|ZUL VozarEZ finished processing. - Check your keywords for ZUL Similar tags.)");

// The scan's events from the start of its similarity pass to the start of
// the next stage.
const QString kScanPassEvents = QStringLiteral(R"(setProcessingText:Auto-VozarEZ
setCurrentText:17
cfgProgressBarMaxValue:17
cfgProgressBarCurrentValue:0
cfgFileBText:Analysing
setEta:3.43436143434
cfgProgressBarCurrentValue:1
setEta:3.32325032323
cfgFileAText:a.bmp
cfgProgressBarCurrentValue:2
setEta:3.21213921212
cfgFileAText:a-turned.bmp
cfgProgressBarCurrentValue:3
setEta:2.32325032323
cfgFileAText:a2.bmp
cfgProgressBarCurrentValue:4
setEta:2.02695402694
cfgFileAText:a5.bmp
cfgProgressBarCurrentValue:5
setEta:1.87880587879
cfgFileAText:a8.bmp
cfgProgressBarCurrentValue:6
setEta:1.7899169899
cfgFileAText:a9.bmp
cfgProgressBarCurrentValue:7
setEta:1.73065773064
cfgFileAText:b.bmp
cfgProgressBarCurrentValue:8
setEta:1.68832968831
cfgFileAText:b1.bmp
cfgProgressBarCurrentValue:9
setEta:1.65658365657
cfgFileAText:black.bmp
cfgProgressBarCurrentValue:10
setEta:1.63189229854
cfgFileAText:white.bmp
cfgProgressBarCurrentValue:11
setEta:1.61213921212
cfgFileAText:zero-height.bmp
cfgProgressBarCurrentValue:12
setEta:1.59597759596
cfgFileAText:no-height.bmp
cfgProgressBarCurrentValue:13
setEta:1.58250958249
cfgFileAText:clip.MOV
cfgProgressBarCurrentValue:14
setEta:1.5711135711
cfgFileAText:clip.mov
cfgProgressBarCurrentValue:15
setEta:1.56134556133
cfgFileAText:missing.bmp
cfgProgressBarCurrentValue:16
setEta:1.55287995286
cfgFileAText:locked.bmp
cfgProgressBarCurrentValue:17
setEta:1.54547254545
cfgFileAText:broken.bmp
cfgFileBText:Detecting
setSimilarCount:2
setSimilarCount:3
setSimilarCount:4
setSimilarCount:5
setSimilarCount:6
setSimilarCount:7
setSimilarCount:8
setSimilarCount:10
setSimilarCount:12
setEta:1.09092709091
setEta:1.09092709091
cfgFileAText:VozarEZ
cfgFileBText:Tagging
cfgProgressBarMaxValue:12
cfgProgressBarCurrentValue:0
cfgProgressBarCurrentValue:1
cfgProgressBarCurrentValue:2
cfgProgressBarCurrentValue:3
cfgProgressBarCurrentValue:4
setEta:0.818199818182
cfgProgressBarCurrentValue:5
cfgProgressBarCurrentValue:6
setEta:0.636381636364
cfgProgressBarCurrentValue:7
cfgProgressBarCurrentValue:8
cfgProgressBarCurrentValue:9
setEta:0.363654363636
cfgProgressBarCurrentValue:10
cfgProgressBarCurrentValue:11
setEta:0.181836181818
cfgProgressBarCurrentValue:12
cfgFileAText:
cfgFileBText:
setEta:1.8e-05
setIndeterminate:1
startAnimation
setEta:1.8e-05)");

QStringList lines(const QString& text) {
    return text.trimmed().split(QLatin1Char('\n'));
}

TEST_F(SimilarityRunsTest, FindSimilarKeepsItsKeywordsAndProgress) {
    const auto expected = plainWalk(hashes([](const TestPhoto& photo) {
        return photo.height.value_or(0) != 0;  // a height of 0 (or none) is never read
    }));
    ASSERT_EQ(expected[0], QStringList({"ZUL Similar 0", "ZUL Similar 1", "ZUL Similar 2",
                                        "ZUL Similar 5", "ZUL Similar 8"}));
    for (unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        clearKeywords();
        m_library->selectAll();
        forgetRates();
        const int asked = m_controller.userSelectedFilesCount();
        EXPECT_EQ(findSimilar(threads), lines(kFindSimilarEvents));
        EXPECT_EQ(similarTags(), expected);
        // The locked file: the user is asked once for read access.
        EXPECT_EQ(m_controller.userSelectedFilesCount(), asked + 1);
    }
}

TEST_F(SimilarityRunsTest, FindSimilarOfOnePhoto) {
    m_library->selectPhotos({m_ids[0]});
    EXPECT_EQ(findSimilar(0), lines(kFindSimilarOfOnePhotoEvents));
    EXPECT_EQ(similarTags(), std::vector<QStringList>(std::size(kPhotos)));
}

TEST_F(SimilarityRunsTest, TheScansPassKeepsItsKeywordsAndProgress) {
    const auto expected = plainWalk(hashes([](const TestPhoto& photo) {
        // Name and date duplicates only; a .MOV name is never read.
        return photo.dayOffset == 0 &&
               !QString::fromLatin1(photo.name).endsWith(QLatin1String(".MOV"));
    }));
    ASSERT_EQ(expected[11],
              QStringList({"ZUL Similar 1", "ZUL Similar 4", "ZUL Similar 7", "ZUL Similar 8"}));
    EXPECT_EQ(scanWithSimilarityPass(), lines(kScanPassEvents));
    EXPECT_EQ(similarTags(), expected);
}

// A pause holds the run where it polls, and the run then goes on as if it
// had not been paused; a cancel ends it at the next poll without a keyword.
TEST_F(SimilarityRunsTest, PauseAndCancelWhereTheRunsPoll) {
    enum class Run { FindSimilar, Scan };
    const struct {
        const char* name;
        Run run;
        bool cancel;
        const char* after;  // the event after which `at` counts
        const char* at;     // the event at which the user acts
        const char* never;  // an event a cancelled run must not send
    } cases[] = {
        {"find similar, analysis", Run::FindSimilar, false, "cfgFileAText:Analyzing",
         "cfgCurrentText:5", nullptr},
        {"find similar, detection", Run::FindSimilar, false, "cfgFileAText:Detecting Similarities",
         "cfgProgressBarCurrentValue:5", nullptr},
        {"scan, analysis", Run::Scan, false, "setProcessingText:Auto-VozarEZ",
         "cfgProgressBarCurrentValue:5", nullptr},
        {"find similar, analysis", Run::FindSimilar, true, "cfgFileAText:Analyzing",
         "cfgCurrentText:5", "cfgCurrentText:6"},
        {"find similar, detection", Run::FindSimilar, true, "cfgFileAText:Detecting Similarities",
         "cfgProgressBarCurrentValue:5", "cfgProgressBarCurrentValue:6"},
        {"scan, analysis", Run::Scan, true, "setProcessingText:Auto-VozarEZ",
         "cfgProgressBarCurrentValue:5", "cfgProgressBarCurrentValue:6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cancel ? "cancel in " : "pause in ") + c.name);
        TearDown();
        SetUp();
        m_library->selectAll();
        std::atomic<bool> reached{false};
        std::atomic<int> pausedReads{0};
        std::atomic<int> sentWhilePaused{-1};
        m_onRunEvent = [&, after = QString::fromLatin1(c.after),
                        at = QString::fromLatin1(c.at)](const QString& line) {
            if (line == after) {
                reached = true;
            } else if (reached && line == at) {
                reached = false;
                (c.cancel ? m_controller.flagCancelled : m_controller.flagPaused) = true;
            }
        };
        m_controller.onPausedRead = [&](bool paused) {
            if (paused && std::this_thread::get_id() == m_runThread.load()) {
                ++pausedReads;
            }
        };
        // The user ends the pause once the run has looked at it twice,
        // having sent nothing in between.
        std::thread user([&] {
            if (c.cancel) {
                return;
            }
            const auto lookedAtThePause = [&](int times) {
                return test::waitUntil(
                    [&] { return pausedReads >= times; },
                    "the run to look at the pause " + std::to_string(times) + " times");
            };
            const ::testing::AssertionResult once = lookedAtThePause(1);
            const qsizetype seen = sentSoFar();
            const ::testing::AssertionResult twice = once ? lookedAtThePause(2) : once;
            EXPECT_TRUE(twice);
            if (twice) {
                sentWhilePaused = static_cast<int>(sentSoFar() - seen);
            }
            m_controller.flagPaused = false;
        });
        const QStringList events =
            c.run == Run::FindSimilar ? findSimilar(0) : scanWithSimilarityPass();
        user.join();
        m_controller.onPausedRead = nullptr;
        m_onRunEvent = nullptr;

        const QStringList golden =
            lines(c.run == Run::FindSimilar ? kFindSimilarEvents : kScanPassEvents);
        if (c.cancel) {
            EXPECT_EQ(events, golden.mid(0, events.size()));
            EXPECT_TRUE(events.contains(QString::fromLatin1(c.at)));
            EXPECT_FALSE(events.mid(events.lastIndexOf(QString::fromLatin1(c.at)))
                             .contains(QString::fromLatin1(c.never)));
            EXPECT_EQ(similarTags(), std::vector<QStringList>(std::size(kPhotos)));
        } else {
            EXPECT_EQ(sentWhilePaused.load(), 0);
            EXPECT_EQ(events, golden);
        }
        EXPECT_EQ(m_controller.count(QStringLiteral("runComplete")), 1);
    }
}

}  // namespace
}  // namespace zul
