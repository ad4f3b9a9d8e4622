#include "detection/VozarEZRunner.h"

#include "detection/VozarEZ.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/Log.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "tests/support/RunKeywords.h"
#include "tests/support/RunServingEvents.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/TestPictures.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zul {
namespace {

using photoapp::PhotoLibrary;
using photoapp::StandInApplication;
using test::ScriptedRunController;
using test::TestPictures;

// An event line is the command, a colon, then its arguments, and an alert joins its title and
// message with '|'. A finished run must send this alert exactly once.
const QString kAllDone = QStringLiteral(
    "showAlert:All Done|ZUL VozarEZ finished processing. - Check your keywords for ZUL Similar "
    "tags.");
// Sent when no photo, or only an album, is selected.
const QString kUnableToProcess = QStringLiteral(
    "showAlert:Unable To Process|You need to select the photos you want me to process");
// Sent when the application is found not running, whether before the run or just after the version
// check.
const QString kNotRunning = QStringLiteral(
    "showAlert:Unable To Process|The photo application is not running. Open a library with "
    "\"photolibrary open LIBRARY\", then try again.");
// Title of the notification delivered when a run completes; cancelled or refused runs deliver
// none.
const QString kNotificationTitle = QStringLiteral("VozarEZ Processing Complete!");

// A small library of synthesised pictures, open in the stand-in application:
// a picture and its turned copy, a picture and its re-encoded copy, two
// unrelated pictures, two pictures of one colour each, a photo whose height
// the library reports as 0 (its file equals the first picture) and a photo
// whose file is named as a movie.
class VozarEZRunnerTest : public ::testing::Test {
protected:
    // Routes application-modal alerts to m_presenter, whose shown() list the tests read. Also
    // clears notifications and stored rates that earlier tests may have left behind.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        platform::AlertPresenter::setCurrent(&m_presenter);
        platform::UserNotificationCenter::defaultCenter().clearDelivered();
        forgetRates();

        const QString pictures = m_dir.filePath(QStringLiteral("pictures"));
        QDir().mkpath(pictures);
        const auto picture = [&](const char* name) {
            return pictures + QLatin1Char('/') + QString::fromLatin1(name);
        };
        TestPictures::writePattern(picture("turn.png"), 320, 240, 4);
        // turned.png is turn.png turned one quarter, so with rotations the two hash at distance 0.
        TestPictures::writeRotated(picture("turn.png"), picture("turned.png"), 1);
        TestPictures::writePattern(picture("kept.jpg"), 400, 300, 2, 95);
        // The same picture saved again at quality 50. Its pixels differ slightly, yet it is still
        // expected within the similarity threshold of its original.
        TestPictures::reencode(picture("kept.jpg"), picture("reencoded.jpg"), 50);
        TestPictures::writePattern(picture("other-a.jpg"), 300, 200, 3);
        // Two unrelated patterns, one wide and one tall, expected to match nothing.
        TestPictures::writePattern(picture("other-b.jpg"), 200, 300, 5);
        // Two flat pictures of different colours. Any flat picture hashes to 1, so grey and red
        // match each other at distance 0.
        TestPictures::writeUniform(picture("grey.jpg"), 120, 80, 128, 128, 128);
        TestPictures::writeUniform(picture("red.jpg"), 90, 90, 200, 20, 20);

        m_library = PhotoLibrary::create(m_dir.filePath(QStringLiteral("Test.photolibrary")));
        m_library->setVersion(QStringLiteral("9.6.1"));
        m_library->addKeywords(test::similarKeywords());
        const auto result = m_library->importPaths({pictures});
        // Eight pictures are imported here; the two loose rows added afterwards bring the library
        // to ten photos.
        ASSERT_EQ(result.imported.size(), 8u);

        // Rows whose files lie outside the library.
        const QString loose = m_dir.filePath(QStringLiteral("loose"));
        QDir().mkpath(loose);
        // Same bytes as turn.png, so if it were read it would match turn.png and turned.png at 0.
        // Only its reported height of 0 must keep it out.
        ASSERT_TRUE(QFile::copy(picture("turn.png"), loose + QStringLiteral("/zero-height.png")));
        // JPEG bytes under a movie suffix. visualHash refuses the file by its extension, so it
        // stays untagged although its content equals kept.jpg.
        ASSERT_TRUE(QFile::copy(picture("kept.jpg"), loose + QStringLiteral("/clip.MOV")));
        addRow(QStringLiteral("zero-height.png"), loose + QStringLiteral("/zero-height.png"), 0);
        addRow(QStringLiteral("clip.MOV"), loose + QStringLiteral("/clip.MOV"), 300);

        // The run asks whether the application is running, and WaysOutBeforeLoading quits it to
        // test the refusal.
        StandInApplication::open(m_library->path());
    }

    void TearDown() override {
        // Some cases quit the application themselves, so quit is called only when it still runs.
        if (StandInApplication::isRunning()) {
            StandInApplication::quit();
        }
        // Clears the presenter pointer before m_presenter is destroyed with the fixture.
        platform::AlertPresenter::setCurrent(nullptr);
    }

    // Every run starts from the class's default rates.
    static void forgetRates() {
        for (const char* key : {"estStartupRate", "estDataLoadingRate", "estScanRate",
                                "estTaggingRate", "estIqRate", "estFinalizingRate"}) {
            platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
        }
    }

    // Adds a row straight to the library, without import, so its height and file can be set
    // freely. imagePath and originalPath both name the loose file.
    void addRow(const QString& name, const QString& path, std::int64_t height) {
        photoapp::PhotoRow row;
        row.imageFilename = name;
        row.imagePath = path;
        row.originalPath = path;
        row.date = QDateTime(QDate(2012, 5, 1), QTime(10, 0));
        row.height = height;
        row.width = 400;
        m_library->addPhotoRow(row);
    }

    // Id of the first photo with that file name, or nullopt if no photo has it.
    std::optional<std::int64_t> idOf(const QString& name) const {
        for (const auto& photo : m_library->list()) {
            if (photo.imageFilename == name) {
                return photo.id;
            }
        }
        return std::nullopt;
    }

    // Runs the worker on a thread of its own, as the application does, while
    // this (main) thread serves what the worker carries to it.
    // `threads` 0: one per core. A stopped clock makes the estimates depend
    // on the run's counts only.
    void runVozarEZ(unsigned threads = 0, bool stoppedClock = false) {
        VozarEZRunner runner;
        runner.setThreads(threads);
        if (stoppedClock) {
            runner.estimator().setClock([] { return 1000.0; });
        }
        // The first lambda is the work done on the run thread; the last one cancels the run
        // through the controller.
        test::runServingEvents([&] { runner.vozarEZ(&m_controller); }, "Find Similar",
                               [this] { m_controller.cancelRun(); });
    }

    // The user pauses the run as it shows its second photo; the run thread
    // is told by its own reading of the pause.
    // What the run thread sends from then on is counted; what the loading
    // queued to the main thread before may still arrive meanwhile.
    void pauseAtTheSecondPhoto() {
        // The thread that sends cfgCurrentText:2 is taken as the run thread, and the pause is set
        // at once, so the run meets the pause before its next photo.
        m_controller.onEvent = [this](const QString& line) {
            if (line == QStringLiteral("cfgCurrentText:2")) {
                m_runThread = std::this_thread::get_id();
                m_controller.flagPaused = true;
            }
            // Counts every later line the run thread sends, including the line that set the pause.
            // Lines served on other threads are not counted.
            if (std::this_thread::get_id() == m_runThread.load()) {
                ++m_sentByTheRun;
            }
        };
        // Counts only reads that find the pause set and come from the run thread; reads before the
        // pause, or from other threads, do not count.
        m_controller.onPausedRead = [this](bool paused) {
            if (paused && std::this_thread::get_id() == m_runThread.load()) {
                ++m_pausedReads;
            }
        };
    }
    // Until the run thread has found itself paused `times` times, whatever
    // the machine's load.
    ::testing::AssertionResult waitUntilTheRunWaitsInItsPause(int times = 1) const {
        // The failure is also recorded here, so callers on the user thread can simply test the
        // returned result.
        const ::testing::AssertionResult waited =
            test::waitUntil([this, times] { return m_pausedReads >= times; },
                            "the run to find itself paused " + std::to_string(times) + " times");
        EXPECT_TRUE(waited);
        return waited;
    }

    // The "ZUL Similar" keywords of every photo, by file name.
    QMap<QString, QStringList> similarTags() const {
        QMap<QString, QStringList> tags;
        for (const auto& photo : m_library->list()) {
            QStringList similar;
            for (const QString& keyword : photo.keywords) {
                if (keyword.startsWith(QStringLiteral("ZUL Similar"))) {
                    similar.append(keyword);
                }
            }
            // Sorted, with photos that have no keyword kept as empty lists, so the map compares
            // equal to expectedTags key for key.
            similar.sort();
            tags.insert(photo.imageFilename, similar);
        }
        return tags;
    }

    // What the run should find, worked out pair by pair from the hashes of
    // the photos it may read.
    QMap<QString, QStringList> expectedTags() const {
        VozarEZ vozar;
        const auto photos = m_library->list();
        std::vector<std::uint64_t> hashes;
        for (const auto& photo : photos) {
            // A photo with height 0 or an unsupported suffix gets hash 0, which pairs with nothing
            // below. So zero-height.png and clip.MOV end with empty lists.
            const bool readable = photo.height != 0 && vozar.supportedImageType(photo.imagePath);
            hashes.push_back(
                readable ? vozar.visualHash(QUrl::fromLocalFile(photo.imagePath), false) : 0);
        }
        QMap<QString, QStringList> tags;
        for (const auto& photo : photos) {
            // Every photo gets an entry, even if it matches nothing.
            tags.insert(photo.imageFilename, {});
        }
        // Each unordered pair is looked at once, with j always after i.
        for (size_t i = 0; i < photos.size(); ++i) {
            for (size_t j = i + 1; j < photos.size(); ++j) {
                if (hashes[i] == 0 || hashes[j] == 0) {
                    continue;
                }
                const auto d = VozarEZ::hammingDistance(hashes[i], hashes[j], true);
                // Distances of 8 or less count as similar. With rotations turn.png and turned.png
                // give 0, so each gets "ZUL Similar 0".
                if (d <= 8) {
                    // Both photos of a pair get the keyword. A photo near two others at different
                    // distances gets two keywords, and a repeated distance is added only once.
                    for (const auto& photo : {photos[i], photos[j]}) {
                        const QString keyword = QStringLiteral("ZUL Similar %1").arg(d);
                        if (!tags[photo.imageFilename].contains(keyword)) {
                            tags[photo.imageFilename].append(keyword);
                        }
                    }
                }
            }
        }
        // Sorted the same way similarTags sorts, so the two maps compare equal when they hold the
        // same keywords.
        for (auto& list : tags) {
            list.sort();
        }
        return tags;
    }

    // Titles of all notifications delivered since the centre was last cleared.
    QStringList notificationTitles() const {
        QStringList titles;
        for (const auto& n :
             platform::UserNotificationCenter::defaultCenter().deliveredNotifications()) {
            titles.append(n.title);
        }
        return titles;
    }

    // estIqRate stands for all six rates: a completed run stores them, while a cancelled or
    // refused run does not.
    bool ratesStored() const {
        return platform::UserDefaults::standard().containsKey(QStringLiteral("estIqRate"));
    }

    QTemporaryDir m_dir;
    platform::ScriptedAlertPresenter m_presenter;
    ScriptedRunController m_controller;
    // Empty until SetUp creates the library.
    std::optional<PhotoLibrary> m_library;
    // Set on the run thread and read on the user thread, hence atomic; the same holds for the two
    // counters.
    std::atomic<std::thread::id> m_runThread;
    std::atomic<int> m_pausedReads{0};
    std::atomic<int> m_sentByTheRun{0};
};

TEST_F(VozarEZRunnerTest, TagsEveryPhotoThatMatchesAnother) {
    // All ten photos, including the two loose rows.
    m_library->selectAll();
    runVozarEZ();

    const auto tags = similarTags();
    // turn and turned meet at 0 through rotation, and grey and red because both are flat.
    const QStringList zero = {QStringLiteral("ZUL Similar 0")};
    // What the pictures were made to show.
    EXPECT_EQ(tags.value(QStringLiteral("turn.png")), zero);
    EXPECT_EQ(tags.value(QStringLiteral("turned.png")), zero);
    EXPECT_EQ(tags.value(QStringLiteral("grey.jpg")), zero);
    EXPECT_EQ(tags.value(QStringLiteral("red.jpg")), zero);
    // The distance of kept.jpg to its re-encoded copy is not fixed here; the test checks only that
    // both carry the same single keyword.
    EXPECT_EQ(tags.value(QStringLiteral("kept.jpg")).size(), 1);
    EXPECT_EQ(tags.value(QStringLiteral("reencoded.jpg")), tags.value(QStringLiteral("kept.jpg")));
    // The unrelated, zero-height and movie-named photos get no keyword.
    for (const char* untouched : {"other-a.jpg", "other-b.jpg", "zero-height.png", "clip.MOV"}) {
        EXPECT_EQ(tags.value(QString::fromLatin1(untouched)), QStringList()) << untouched;
    }
    // And nothing else: the pairs worked out one by one.
    EXPECT_EQ(tags, expectedTags());

    // The photos' files are all still there.
    for (const auto& photo : m_library->list()) {
        // Tagging must neither remove nor move any photo's file.
        EXPECT_TRUE(QFileInfo::exists(photo.imagePath)) << photo.imagePath.toStdString();
    }

    EXPECT_EQ(m_controller.count(kAllDone), 1);
    EXPECT_EQ(m_controller.count(QStringLiteral("runComplete")), 1);
    // runComplete is always the last event, after the alert.
    EXPECT_EQ(m_controller.events().constLast(), QStringLiteral("runComplete"));
    EXPECT_EQ(notificationTitles(), QStringList{kNotificationTitle});
    const auto notification =
        platform::UserNotificationCenter::defaultCenter().deliveredNotifications().value(0);
    EXPECT_EQ(notification.informativeText,
              QStringLiteral("ZUL finished processing your images with VozarEZ"));
    EXPECT_EQ(notification.soundName, platform::kUserNotificationDefaultSoundName);
    EXPECT_TRUE(ratesStored());
    // The last time estimate sent is 0.
    EXPECT_EQ(m_controller.etas().back(), 0.0);

    const auto events = m_controller.events();
    // The three stages, in this order, each sent once.
    EXPECT_EQ(m_controller.events(QStringLiteral("cfgFileAText")),
              QStringList({QStringLiteral("cfgFileAText:Analyzing"),
                           QStringLiteral("cfgFileAText:Detecting Similarities"),
                           QStringLiteral("cfgFileAText:Tagging")}));
    EXPECT_EQ(m_controller.events(QStringLiteral("setProcessingText")),
              QStringList({QStringLiteral("setProcessingText:Loading"),
                           QStringLiteral("setProcessingText:Processing")}));
    // Ten photos are counted: the current text reaches 10, while the progress bar's maximum is 9,
    // one less than the count.
    EXPECT_TRUE(events.contains(QStringLiteral("setTotalText:10")));
    EXPECT_TRUE(events.contains(QStringLiteral("cfgProgressBarMaxValue:9")));
    EXPECT_TRUE(events.contains(QStringLiteral("cfgCurrentText:10")));
    EXPECT_TRUE(events.contains(QStringLiteral("setIndeterminate:0")));
    // The loading start line carries a time, so only its prefix is matched; it is sent once.
    EXPECT_EQ(m_controller.events(QStringLiteral("setFileAText:Started loading Data at ")).size(),
              1);
    // Six photos carry a keyword; the last count sent says so.
    EXPECT_EQ(m_controller.events(QStringLiteral("setSimilarCount")).constLast(),
              QStringLiteral("setSimilarCount:6"));
}

TEST_F(VozarEZRunnerTest, CancelWritesNoKeyword) {
    // The event after which the user cancels, and one that must not follow.
    const struct {
        const char* point;
        const char* notAfter;
    } cases[] = {{"cfgCurrentText:3", "cfgCurrentText:4"},
                 {"cfgFileAText:Detecting Similarities", "cfgFileAText:Tagging"}};
    m_library->selectAll();
    // Both cases share the fixture, so the events, the cancel flag and the notifications are reset
    // before each run.
    for (const auto& [point, notAfter] : cases) {
        m_controller.clearEvents();
        m_controller.flagCancelled = false;
        platform::UserNotificationCenter::defaultCenter().clearDelivered();
        const QString at = QString::fromLatin1(point);
        // Cancels when the named event is sent; the run must then end without writing any keyword.
        m_controller.onEvent = [this, at](const QString& line) {
            if (line == at) {
                m_controller.flagCancelled = true;
            }
        };
        runVozarEZ();
        // Removed so that the hook, which holds this case's point, does not fire in a later run.
        m_controller.onEvent = nullptr;

        for (const auto& [name, keywords] : similarTags().asKeyValueRange()) {
            EXPECT_TRUE(keywords.isEmpty()) << point << ": " << name.toStdString();
        }
        EXPECT_EQ(m_controller.count(QStringLiteral("runComplete")), 1) << point;
        EXPECT_EQ(m_controller.events().constLast(), QStringLiteral("runComplete")) << point;
        EXPECT_TRUE(m_controller.events(QStringLiteral("showAlert")).isEmpty()) << point;
        EXPECT_TRUE(notificationTitles().isEmpty()) << point;
        // A cancelled run stores no estimated rates.
        EXPECT_FALSE(ratesStored()) << point;
        // Cancelled at photo 3, the run never shows photo 4; cancelled at the comparison stage, it
        // never starts tagging.
        EXPECT_FALSE(m_controller.events().contains(QString::fromLatin1(notAfter))) << point;
    }
}

TEST_F(VozarEZRunnerTest, CancelDuringAPauseIsSeenAtTheNextPhoto) {
    m_library->selectAll();
    pauseAtTheSecondPhoto();
    // The user cancels while the run waits: cancelling also ends the pause.
    std::thread user([this] {
        // Waits until the run has read the pause at least once while it was set.
        waitUntilTheRunWaitsInItsPause();
        // The user thread lifts the pause before setting the cancel, both while the run waits.
        m_controller.flagPaused = false;
        m_controller.flagCancelled = true;
    });
    runVozarEZ();
    // Joined after the run ends; the user thread finishes on its own once it has set the flags.
    user.join();
    m_controller.onEvent = nullptr;
    m_controller.onPausedRead = nullptr;

    // The photo the run waited at is still analysed; the next one is not.
    const QStringList events = m_controller.events();
    EXPECT_TRUE(events.contains(QStringLiteral("cfgCurrentText:3")));
    EXPECT_FALSE(events.contains(QStringLiteral("cfgCurrentText:4")));
    // Cancelled during the analysis, the run never reaches the comparison stage.
    EXPECT_FALSE(events.contains(QStringLiteral("cfgFileAText:Detecting Similarities")));
    EXPECT_EQ(m_controller.count(QStringLiteral("runComplete")), 1);
    // A cancelled run delivers no notification.
    EXPECT_TRUE(notificationTitles().isEmpty());
}

TEST_F(VozarEZRunnerTest, OneSelectedPhotoCompletesWithoutComparisons) {
    // Only turn.png is selected, so there is no pair to compare.
    m_library->selectPhotos({*idOf(QStringLiteral("turn.png"))});
    runVozarEZ();
    for (const auto& [name, keywords] : similarTags().asKeyValueRange()) {
        EXPECT_TRUE(keywords.isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(m_controller.events().contains(QStringLiteral("cfgCurrentText:1")));
    // With no comparison, no similar count is ever sent.
    EXPECT_TRUE(m_controller.events(QStringLiteral("setSimilarCount")).isEmpty());
    // A run of one photo still ends as a completed run, with All Done and the notification.
    EXPECT_EQ(m_controller.count(kAllDone), 1);
    EXPECT_EQ(m_controller.count(QStringLiteral("runComplete")), 1);
    EXPECT_EQ(notificationTitles(), QStringList{kNotificationTitle});
}

TEST_F(VozarEZRunnerTest, WaysOutBeforeLoading) {
    const struct {
        const char* name;
        // Changes the library or the application before the run.
        std::function<void(PhotoLibrary&)> arrange;
        QString alert;       // the run controller's alert, if any
        QString modalTitle;  // the application-modal alert, if any
        bool completes;      // notification, "All Done" and the rates stored
    } cases[] = {
        {"nothing selected",
         [](PhotoLibrary& lib) { lib.selectNone(); },
         kUnableToProcess,
         {},
         false},
        {"one album selected",
         [](PhotoLibrary& lib) { lib.selectLibraryAlbum(); },
         kUnableToProcess,
         {},
         false},
        {"unsupported version",
         [](PhotoLibrary& lib) {
             lib.selectAll();
             // A version the run does not support, so it shows the modal "Unsupported Version"
             // alert instead of the controller's alert.
             lib.setVersion(QStringLiteral("8.1.2"));
         },
         {},
         QStringLiteral("Unsupported Version"),
         false},
        // The version is answered while the application does not run; the
        // run then tells the user so and ends, with nothing done or stored.
        {"not running",
         [](PhotoLibrary& lib) {
             lib.selectAll();
             // Quit before the run, so the application is not running from the start.
             StandInApplication::quit();
         },
         kNotRunning,
         {},
         false},
        // Quit between the version check and the question whether it runs.
        {"quit after the version check",
         [](PhotoLibrary& lib) {
             lib.selectAll();
             // The sink fires when the version line is logged and quits the application at that
             // moment. It is cleared after the run below.
             platform::setLogSink([](const QString& line) {
                 if (line.startsWith(QStringLiteral("iPhoto Version"))) {
                     StandInApplication::quit();
                 }
             });
         },
         kNotRunning,
         {},
         false},
    };
    // Each case reopens the application, restores the supported version and starts with empty
    // records, since earlier cases quit the application or changed the version.
    for (const auto& c : cases) {
        m_controller.clearEvents();
        m_presenter.clear();
        platform::UserNotificationCenter::defaultCenter().clearDelivered();
        StandInApplication::open(m_library->path());
        m_library->setVersion(QStringLiteral("9.6.1"));
        c.arrange(*m_library);

        runVozarEZ();
        platform::setLogSink(nullptr);

        const QStringList alerts = m_controller.events(QStringLiteral("showAlert"));
        // At most one controller alert, and exactly the expected one.
        EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert}) << c.name;
        QStringList modalTitles;
        for (const auto& shown : m_presenter.shown()) {
            modalTitles.append(shown.alert.messageText);
        }
        EXPECT_EQ(modalTitles, c.modalTitle.isEmpty() ? QStringList() : QStringList{c.modalTitle})
            << c.name;
        // Every way out still ends with a single runComplete, sent last.
        EXPECT_EQ(m_controller.count(QStringLiteral("runComplete")), 1) << c.name;
        EXPECT_EQ(m_controller.events().constLast(), QStringLiteral("runComplete")) << c.name;
        EXPECT_EQ(notificationTitles(),
                  c.completes ? QStringList{kNotificationTitle} : QStringList())
            << c.name;
        // No case completes, so no rates are stored.
        EXPECT_EQ(ratesStored(), c.completes) << c.name;
        // None of these cases reaches loading.
        EXPECT_TRUE(m_controller.events(QStringLiteral("setProcessingText")).isEmpty()) << c.name;
    }
    // After all cases, no photo has any keyword.
    for (const auto& [name, keywords] : similarTags().asKeyValueRange()) {
        EXPECT_TRUE(keywords.isEmpty()) << name.toStdString();
    }
}

TEST_F(VozarEZRunnerTest, LibraryVanishingMidRunEndsWithTheErrorAlert) {
    m_library->selectAll();
    const QString libraryPath = m_library->path();
    // Deleting the library directory while the second photo is shown makes the run's later reads
    // fail in the middle of the run.
    m_controller.onEvent = [&libraryPath](const QString& line) {
        if (line == QStringLiteral("cfgCurrentText:2")) {
            QDir(libraryPath).removeRecursively();
        }
    };
    runVozarEZ();
    m_controller.onEvent = nullptr;

    const QStringList alerts = m_controller.events(QStringLiteral("showAlert"));
    ASSERT_EQ(alerts.size(), 1);
    // The alert is the error alert; its first line is fixed, and the rest is not checked here.
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral(
        "showAlert:Error|A serious error has occurred in communicating with iPhoto.\n")))
        << alerts[0].toStdString();
    // Two newlines mean three lines in all.
    EXPECT_EQ(alerts[0].count(QLatin1Char('\n')), 2);
    EXPECT_EQ(m_controller.count(QStringLiteral("runComplete")), 1);
    EXPECT_EQ(m_controller.events().constLast(), QStringLiteral("runComplete"));
    // A run ended by the error delivers no notification.
    EXPECT_TRUE(notificationTitles().isEmpty());
}

TEST_F(VozarEZRunnerTest, APoolOfThreadsGivesWhatOneThreadGives) {
    // More pictures than the pool works on at once, of several types and
    // sizes, with similar and dissimilar ones among them.
    const QString more = m_dir.filePath(QStringLiteral("more"));
    QDir().mkpath(more);
    // Thirty pictures, their suffixes taking turns among five types, with sizes and variants taken
    // from i. For example, i = 8 gives p8.webp, 127 x 129, variant 8.
    for (int i = 0; i < 30; ++i) {
        const char* types[] = {"jpg", "png", "gif", "webp", "tif"};
        const QString name = QStringLiteral("%1/p%2.%3").arg(more).arg(i).arg(types[i % 5]);
        TestPictures::writePattern(name, 90 + 37 * (i % 7), 60 + 23 * (i % 5), i % 12);
    }
    // All thirty must be imported, which makes forty photos together with SetUp's ten.
    ASSERT_EQ(m_library->importPaths({more}).imported.size(), 30u);
    m_library->selectAll();

    const auto runWith = [this](unsigned threads) {
        for (const auto& photo : m_library->list()) {
            // Keywords from the previous run are cleared so that each run starts untagged.
            m_library->setPhotoKeywords(photo.id, {});
        }
        m_library->selectAll();  // tagging leaves one photo selected
        // Rates stored by the previous run are forgotten too, so the estimates start alike.
        forgetRates();
        // What the run thread sends, in its order (the loading's progress
        // reaches the controller through this thread, at times of its own).
        const std::thread::id testThread = std::this_thread::get_id();
        std::mutex mutex;
        QStringList events;
        m_controller.onEvent = [&](const QString& line) {
            // Only lines from threads other than the test thread count. The loading start line,
            // which carries a time, is left out.
            if (std::this_thread::get_id() != testThread &&
                !line.startsWith(QStringLiteral("setFileAText:Started loading Data at "))) {
                // Guarded because lines may arrive from several threads.
                std::lock_guard lock(mutex);
                events.append(line);
            }
        };
        // The stopped clock makes the estimates, and so the event lines, the same for every pool
        // size.
        runVozarEZ(threads, true);
        m_controller.onEvent = nullptr;
        return std::pair{events, similarTags()};
    };
    const auto [oneEvents, oneTags] = runWith(1);
    // The one-thread result is first checked against the pairs worked out by hand.
    EXPECT_EQ(oneTags, expectedTags());
    EXPECT_EQ(oneEvents.count(kAllDone), 1);
    // Forty photos: SetUp's ten plus the thirty written here.
    EXPECT_EQ(oneEvents.count(QStringLiteral("cfgCurrentText:40")), 1);
    for (unsigned threads : {2u, 8u}) {
        const auto [events, tags] = runWith(threads);
        EXPECT_EQ(tags, oneTags) << threads << " threads";
        // The same events in the same order, whatever the number of threads.
        EXPECT_EQ(events, oneEvents) << threads << " threads";
    }
}

TEST_F(VozarEZRunnerTest, APauseDuringThePooledAnalysisHoldsTheRun) {
    m_library->selectAll();
    pauseAtTheSecondPhoto();
    // Set if the run thread sent anything between two of its reads of the pause.
    std::atomic<bool> advancedWhilePaused{false};
    std::thread user([&] {
        // The run waits before its next photo: between two looks at the
        // pause it sends nothing.
        if (waitUntilTheRunWaitsInItsPause(1)) {
            // The run thread's line count at its first read of the set pause.
            const int seen = m_sentByTheRun;
            if (waitUntilTheRunWaitsInItsPause(2)) {
                // Compared at the second read: any change means the run went on while paused.
                advancedWhilePaused = m_sentByTheRun != seen;
            }
        }
        // Always released, even when a wait fails, so the run can finish.
        m_controller.flagPaused = false;
    });
    runVozarEZ();
    user.join();
    m_controller.onEvent = nullptr;
    m_controller.onPausedRead = nullptr;

    // The run did not advance while it was paused.
    EXPECT_FALSE(advancedWhilePaused.load());
    // Once resumed, the run still finds every pair.
    EXPECT_EQ(similarTags(), expectedTags());
    EXPECT_EQ(m_controller.count(kAllDone), 1);
    EXPECT_EQ(m_controller.count(QStringLiteral("runComplete")), 1);
}

}  // namespace
}  // namespace zul
