/*
 * Tests SBUtils, held as m_bridge, against a PhotoLibrary created in a temporary folder and opened
 * in the application through StandInApplication. The fixture sends alerts to a
 * ScriptedAlertPresenter, log lines to a mutex-guarded list, and run events such as progress
 * values and file access requests to a ScriptedRunController set as the bridge's app delegate, so
 * each test compares what a user would see. Cases cover the version and keyword checks, the
 * per-photo lists a load fills, keyword assignment through the application's selection, the
 * selection kept on disk through KeptSelection and put back by restoreSelection or
 * restoreKeptSelection, and, in SBUtilsFileTest, photos backed by real files. Some tests load on a
 * worker thread while the main thread or another thread delivers events or answers an alert.
 */
#include "library/SBUtils-iPhoto.h"

#include "library/Hash.h"
#include "library/KeptSelection.h"
#include "photoapp/LibraryStore.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NullPlaceholder.h"
#include "platform/ScriptedAlertPresenter.h"
#include "tests/library/WorkerThread.h"
#include "tests/support/FailingFolderSync.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/SelectionMeddler.h"
#include "tests/support/TestPictures.h"
#include "tests/support/UnreadableFile.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace zul {
namespace {

using photoapp::ItemRef;
using photoapp::PhotoLibrary;
using photoapp::PhotoRow;
using photoapp::StandInApplication;

// The load sends this text as cfgInfoText before any progress event, and scanCleanup later
// replaces it with empty text, so tests compare whole event lists against it.
const QString kWarning = QStringLiteral(
    "WARNING: Do not use iPhoto while a scan is in progress except to respond to iPhoto dialog "
    "messages.");

// Every fixed keyword that the bundle picture carries.
const QStringList kFixedKeywords = {
    QStringLiteral("Hash Duplicate"),     QStringLiteral("Hash Original"),
    QStringLiteral("Filename Duplicate"), QStringLiteral("Date Duplicate"),
    QStringLiteral("ZUL Processed"),      QStringLiteral("ZUL Unique"),
    QStringLiteral("ZUL Similar 0"),      QStringLiteral("ZUL Similar 1"),
    QStringLiteral("ZUL Similar 2"),      QStringLiteral("ZUL Similar 3"),
    QStringLiteral("ZUL Similar 4"),      QStringLiteral("ZUL Similar 5"),
    QStringLiteral("ZUL Similar 6"),      QStringLiteral("ZUL Similar 7"),
    QStringLiteral("ZUL Similar 8")};

// Builds the informative text of the Missing Keywords alert around a list the caller formats: each
// missing name is a tab, the name and a newline, so two names stand one per line and, with the
// message's own newline after the list, a blank line falls before the instructions.
QString missingKeywordsMessage(const QString& list) {
    return QStringLiteral(
               "iPhoto is missing the following keywords:\n\n%1\nTo add keywords in iPhoto use the "
               "menu item Window->Manage My Keywords.  Then click \"Edit Keywords\".  There is a + "
               "button on the lower left which adds new keywords.\n\nYou may not continue without "
               "adding these keywords. Once you have, click on okay and ZUL will check that they "
               "have been entered correctly.")
        .arg(list);
}

// Gives a row with every property the load reads set to a valid value, so a test can break just
// one of them by resetting or nulling a single field; the fixed date is what dateList entries are
// compared with later.
PhotoRow fullRow(const QString& name, const QString& path) {
    PhotoRow row;
    row.imageFilename = name;
    row.imagePath = path;
    row.originalPath = QStringLiteral("/Users/someone/Pictures/") + name;
    row.date = QDateTime(QDate(2011, 5, 1), QTime(10, 30));
    row.height = 480;
    row.width = 640;
    return row;
}

// Each test gets a fresh temporary folder, a new library opened in the application, and a bridge
// whose alerts, log lines and run events land in members the tests read back.
class SBUtilsTest : public ::testing::Test {
protected:
    // The presenter and log sink go in before the library is made, so nothing shown or logged
    // during setup escapes; the application is opened on the new library before the bridge is
    // used, because the bridge's counts and selection come from whatever library the application
    // has open.
    void SetUp() override {
        platform::AlertPresenter::setCurrent(&m_alerts);
        // The sink may be called from a worker thread during a load run through runOnWorkerThread,
        // so appends share m_logMutex with logged().
        platform::setLogSink([this](const QString& line) {
            std::lock_guard lock(m_logMutex);
            m_log.append(line);
        });
        // PhotoLibrary comes from the create factory, so the optional lets it be built here, once
        // m_dir exists, and still live in the fixture.
        m_library.emplace(
            PhotoLibrary::create(m_dir.filePath(QStringLiteral("Family.photolibrary"))));
        StandInApplication::open(m_library->path());
        m_bridge.setAppDelegate(&m_controller);
        KeptSelection::remove();  // left by an earlier test's unfinished run
    }

    void TearDown() override {
        // Delivers events a worker queued for the main thread while the controller and presenter
        // they reach still exist.
        QCoreApplication::processEvents();
        platform::setLogSink(nullptr);
        // Both globals point at fixture members, so they are cleared before those members go away.
        platform::AlertPresenter::setCurrent(nullptr);
        // Reset because one test points the main bundle at an empty bundle that holds no picture.
        platform::Bundle::setMainBundlePath(QStringLiteral(ZUL_TEST_BUNDLE_PATH));
    }

    PhotoLibrary& library() { return *m_library; }

    // Adds count complete rows named IMG_0.JPG, IMG_1.JPG and so on, with paths under /nowhere/ so
    // no file exists behind them; ids come back in insertion order, which tests use as positions
    // in the loaded lists.
    std::vector<std::int64_t> addRows(int count) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("IMG_%1.JPG").arg(i);
            ids.push_back(library().addPhotoRow(fullRow(name, QStringLiteral("/nowhere/") + name)));
        }
        return ids;
    }

    // Writes bytes to a path inside the temporary folder, making parent folders first; EXPECT
    // rather than ASSERT because the helper returns a value, and the file is flushed and closed
    // when QFile is destroyed on return.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The modal alerts shown so far, as "title|message".
    QStringList modalAlerts() const {
        QStringList alerts;
        for (const auto& shown : m_alerts.shown()) {
            // Alerts of other kinds are skipped, so only those that block for an answer are
            // compared.
            if (shown.kind == platform::ScriptedAlertPresenter::Shown::Kind::Modal) {
                alerts.append(shown.alert.messageText + QLatin1Char('|') +
                              shown.alert.informativeText);
            }
        }
        return alerts;
    }

    // Returns the captured lines that start with prefix, in logging order; the lock matters
    // because a worker thread may still be appending.
    QStringList logged(const QString& prefix) {
        std::lock_guard lock(m_logMutex);
        QStringList lines;
        for (const QString& line : m_log) {
            if (line.startsWith(prefix)) {
                lines.append(line);
            }
        }
        return lines;
    }

    // The loaded photo with this id.
    ItemRef loadedPhoto(std::int64_t id) {
        // Searches the list the last load produced, so a test must load before it picks photos
        // this way.
        for (const ItemRef& photo : m_bridge.selectionList()) {
            if (photo->id() == id) {
                return photo;
            }
        }
        // A missing photo fails the test but returns a null ref, since an ASSERT cannot return a
        // value.
        ADD_FAILURE() << "photo " << id << " was not loaded";
        return nullptr;
    }

    // Declared first so it is built before and destroyed after the library and bridge, which hold
    // paths inside it; members go away in reverse order, the bridge before the library and
    // controller.
    QTemporaryDir m_dir;
    platform::ScriptedAlertPresenter m_alerts;
    // Receives the bridge's run events (info text, progress bar values, file access requests) once
    // SetUp makes it the app delegate; some tests swap in their own controller.
    test::ScriptedRunController m_controller;
    std::optional<PhotoLibrary> m_library;
    // One bridge serves all cases of a test, so the lists of the last load stay until the next
    // load replaces them.
    SBUtils m_bridge;
    std::mutex m_logMutex;
    QStringList m_log;
};

// ---- version check -------------------------------------------------------------

TEST_F(SBUtilsTest, OnlyMajorVersion9Runs) {
    // Each case gives the version text the library reports and whether versionCheck refuses it,
    // shown by a true return plus one Unsupported Version alert. Only a major version of exactly 9
    // passes: "90.1" and "-9.1" fail, so it is no prefix test, while " 9.0" and the bare "9" pass.
    struct Case {
        const char* version;
        bool refuses;
    };
    const Case cases[] = {{"9.5.1", false}, {"9.6.1", false}, {"9", false}, {" 9.0", false},
                          {"10.0", true},   {"8.1.2", true},  {"", true},   {"v9.1", true},
                          {"90.1", true},   {"-9.1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        library().setVersion(QString::fromLatin1(c.version));
        // Cleared per case so the comparison sees only this version's alert.
        m_alerts.clear();
        EXPECT_EQ(m_bridge.versionCheck(false), c.refuses);
        const QStringList expected =
            c.refuses
                ? QStringList{QStringLiteral("Unsupported Version|This version of ZUL is "
                                             "compatible with iPhoto '11 Versions 9.x.x only.")}
                : QStringList{};
        EXPECT_EQ(modalAlerts(), expected);
    }
}

TEST_F(SBUtilsTest, AFailedVersionReadShowsTheFailureAndRefuses) {
    // With the library folder gone the application throws on a version query; the test takes that
    // error's name and reason first so it can expect the Error alert to repeat them, each on its
    // own line after the fixed text.
    ASSERT_TRUE(QDir(library().path()).removeRecursively());
    QString name;
    QString reason;
    try {
        photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"))->version();
        // FAIL returns from the test body, so the catch must run for the test to go on.
        FAIL() << "the application answered without its library";
    } catch (const photoapp::ScriptingError& e) {
        name = e.name();
        reason = e.reason();
    }
    EXPECT_TRUE(m_bridge.versionCheck(false));
    EXPECT_EQ(modalAlerts(),
              QStringList{QStringLiteral("Error|A serious error has occurred in communicating with "
                                         "iPhoto.\n") +
                          name + QLatin1Char('\n') + reason});
}

// ---- keyword check -------------------------------------------------------------

TEST_F(SBUtilsTest, KeywordsInOtherLetterCaseArePresent) {
    // The check compares keywords ignoring letter case: with every fixed keyword present in lower
    // case no alert shows, and the empty photo list shows the bundle picture was not imported.
    QStringList lower;
    for (const QString& keyword : kFixedKeywords) {
        lower.append(keyword.toLower());
    }
    library().addKeywords(lower);
    EXPECT_FALSE(m_bridge.verifyKeywords(kFixedKeywords, QStringLiteral("ZUL")));
    EXPECT_TRUE(modalAlerts().isEmpty());
    EXPECT_TRUE(library().list().empty()) << "nothing may be imported";
}

TEST_F(SBUtilsTest, TheBundlePictureSuppliesMissingFixedKeywords) {
    // Only one fixed keyword exists; the bundle picture, the single photo in the list afterwards,
    // brings in every fixed keyword, so the check passes without an alert.
    library().addKeywords({QStringLiteral("Hash Duplicate")});
    EXPECT_FALSE(m_bridge.verifyKeywords(kFixedKeywords, QStringLiteral("ZUL")));
    EXPECT_TRUE(modalAlerts().isEmpty());
    EXPECT_EQ(library().list().size(), 1u);
    for (const QString& keyword : kFixedKeywords) {
        EXPECT_TRUE(library().keywords().contains(keyword)) << keyword.toStdString();
    }
}

TEST_F(SBUtilsTest, KeywordsStillMissingAreListedAndTheCheckGivesUpAfterThreeAlerts) {
    // Holiday Pick and Zeta Set are not fixed keywords, so the bundle picture cannot supply them
    // and the alert lists only these two. The scripted presenter answers at once and nothing adds
    // them, so the same alert repeats kMissingKeywordAlertLimit times before verifyKeywords
    // returns true.
    const QStringList required = {
        QStringLiteral("Hash Duplicate"), QStringLiteral("Holiday Pick"),
        QStringLiteral("Hash Original"),  QStringLiteral("ZUL Unique"),
        QStringLiteral("ZUL Similar 0"),  QStringLiteral("Zeta Set"),
        QStringLiteral("ZUL Similar 3"),  QStringLiteral("Date Duplicate"),
        QStringLiteral("ZUL Processed")};
    EXPECT_TRUE(m_bridge.verifyKeywords(required, QStringLiteral("ZUL")));
    const QString alert = QStringLiteral("Missing Keywords|") +
                          missingKeywordsMessage(QStringLiteral("\tHoliday Pick\n\tZeta Set\n"));
    // QStringList(n, alert) makes n equal copies, so any count other than the limit fails.
    EXPECT_EQ(modalAlerts(), QStringList(SBUtils::kMissingKeywordAlertLimit, alert));
}

TEST_F(SBUtilsTest, KeywordsAddedWhileTheAlertIsUpEndTheCheck) {
    const QStringList required = {QStringLiteral("ZUL Unique"), QStringLiteral("Holiday Pick")};
    // Alerts now stay up until answered, letting the user thread act while one is shown.
    m_alerts.setAnswerAtOnce(false);
    // Plays the user: waits until the alert is up, adds the missing keyword through a second
    // handle opened on the same library path, then presses the first button; the check after that
    // answer finds the keyword, so one alert and a false return.
    std::thread user([&] {
        ASSERT_TRUE(test::waitUntil([&] { return m_alerts.modalWaiting() > 0; },
                                    "the missing keywords' alert"));
        PhotoLibrary::open(library().path()).addKeywords({QStringLiteral("Holiday Pick")});
        m_alerts.answerModal(platform::kAlertFirstButtonReturn);
    });
    bool refused = true;
    // runOnWorkerThread returns once the check has ended; the user thread is joined only
    // afterwards.
    test::runOnWorkerThread(
        [&] { refused = m_bridge.verifyKeywords(required, QStringLiteral("ZUL")); });
    user.join();
    EXPECT_FALSE(refused);
    EXPECT_EQ(modalAlerts().size(), 1);
}

TEST_F(SBUtilsTest, WithoutTheBundlePictureNothingIsImportedAndTheUserIsAsked) {
    // A bundle whose Resources folder is empty holds no picture to import, so the missing fixed
    // keyword stays missing and the user is shown the alert naming it.
    const QString emptyBundle = m_dir.filePath(QStringLiteral("Empty.app"));
    QDir().mkpath(emptyBundle + QStringLiteral("/Contents/Resources"));
    platform::Bundle::setMainBundlePath(emptyBundle);

    EXPECT_TRUE(m_bridge.verifyKeywords({QStringLiteral("Hash Duplicate")}, QStringLiteral("ZUL")));
    EXPECT_TRUE(library().list().empty());
    ASSERT_FALSE(modalAlerts().isEmpty());
    EXPECT_EQ(modalAlerts().first(),
              QStringLiteral("Missing Keywords|") +
                  missingKeywordsMessage(QStringLiteral("\tHash Duplicate\n")));
}

// ---- class counts and the album test ------------------------------------------------

TEST_F(SBUtilsTest, SelectionAndLibraryCounts) {
    // The same three rows serve cases that run in order; the last one quits the application, so it
    // must stay last, and then both counts read 0.
    const std::vector<std::int64_t> ids = addRows(3);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::int64_t selection;
        std::int64_t libraryCount;
        bool albumSelected;
    };
    const Case cases[] = {
        {"nothing selected", [&] { library().selectNone(); }, 0, 3, false},
        {"the library album", [&] { library().selectLibraryAlbum(); }, 0, 3, true},
        {"one photo", [&] { library().selectPhotos({ids[1]}); }, 1, 3, false},
        {"two photos",
         [&] {
             library().selectPhotos({ids[0], ids[2]});
         },
         2, 3, false},
        {"not running", [&] { StandInApplication::quit(); }, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_EQ(SBUtils::selectionCount(), c.selection);
        EXPECT_EQ(SBUtils::libraryCount(), c.libraryCount);
        // getSelection is asked only while the application runs.
        if (StandInApplication::isRunning()) {
            const std::vector<ItemRef> selection = m_bridge.getSelection();
            EXPECT_EQ(selection.size() == 1 && m_bridge.isPhotoLibraryAlbum(selection.front()),
                      c.albumSelected);
        }
    }
}

// ---- per-photo data loading ----------------------------------------------------------

TEST_F(SBUtilsTest, AnEmptyListLoadsNothing) {
    // An empty list still finishes with true and still announces the scan: info text, a
    // determinate bar with maximum 0 and current 0, and a count of 0 issues in the log.
    EXPECT_TRUE(m_bridge.loadData({}));
    EXPECT_EQ(m_controller.events(), (QStringList{QStringLiteral("cfgInfoText:") + kWarning,
                                                  QStringLiteral("cfgProgressBarDeterminate"),
                                                  QStringLiteral("cfgProgressBarMaxValue:0"),
                                                  QStringLiteral("cfgProgressBarCurrentValue:0")}));
    for (const QVariantList& list :
         {m_bridge.sizeList(), m_bridge.filenameList(), m_bridge.dateList(), m_bridge.hashList(),
          m_bridge.pathList(), m_bridge.originalsPathList(), m_bridge.selectedList(),
          m_bridge.heights()}) {
        EXPECT_TRUE(list.isEmpty());
    }
    EXPECT_EQ(logged(QStringLiteral("Found ")),
              QStringList{QStringLiteral("Found 0 images with issues")});
}

TEST_F(SBUtilsTest, MissingValuesGetPlaceholdersAndIssues) {
    // Five rows, in this order: a.jpg with a real 1234-byte file, a row with no properties at all,
    // b.jpg pointing at a file never written, c.jpg whose filename, path, date and height keys are
    // present but null, and d.jpg without a width.
    const QString file = writeFile(QStringLiteral("photos/a.jpg"), QByteArray(1234, 'a'));
    const std::int64_t present = library().addPhotoRow(fullRow(QStringLiteral("a.jpg"), file));
    PhotoRow none;
    none.hasProperties = false;
    const std::int64_t withoutProperties = library().addPhotoRow(none);
    library().addPhotoRow(
        fullRow(QStringLiteral("b.jpg"), m_dir.filePath(QStringLiteral("gone.jpg"))));
    PhotoRow nulls = fullRow(QStringLiteral("c.jpg"), file);
    nulls.nullKeys = {photoapp::kImageFilename, photoapp::kImagePath, photoapp::kDate,
                      photoapp::kHeight};
    library().addPhotoRow(nulls);
    PhotoRow noWidth = fullRow(QStringLiteral("d.jpg"), file);
    noWidth.width.reset();
    const std::int64_t withoutWidth = library().addPhotoRow(noWidth);

    const QDateTime before = QDateTime::currentDateTime();
    // before and after bracket the load, because the propertyless row gets the current time as its
    // date.
    const std::vector<ItemRef> photos = m_bridge.loadLibrary();
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(photos.size(), 5u);

    const QVariant null = platform::nullPlaceholder();
    const QString empty = QStringLiteral("");
    // A missing property becomes the empty text, while a key present with a null value stays the
    // null placeholder; compare entries 1 and 3.
    EXPECT_EQ(m_bridge.filenameList(),
              (QVariantList{QStringLiteral("a.jpg"), empty, QStringLiteral("b.jpg"), null,
                            QStringLiteral("d.jpg")}));
    EXPECT_EQ(m_bridge.pathList(),
              (QVariantList{file, empty, m_dir.filePath(QStringLiteral("gone.jpg")), null, file}));
    EXPECT_EQ(m_bridge.originalsPathList().at(1), QVariant(empty));
    // Sizes come from the files: a.jpg and d.jpg share the 1234-byte file, the missing file and
    // the propertyless row give 0, and c.jpg's null path gives 0 though its row was built on the
    // same file.
    EXPECT_EQ(m_bridge.sizeList(),
              (QVariantList{qint64(1234), qint64(0), qint64(0), qint64(0), qint64(1234)}));
    // The load leaves one empty hash entry per photo; it computes no digest.
    EXPECT_EQ(m_bridge.hashList(), QVariantList(5, empty));
    EXPECT_EQ(m_bridge.heights().at(1).toLongLong(), 0);
    EXPECT_TRUE(platform::isNullPlaceholder(m_bridge.heights().at(3)));
    EXPECT_TRUE(platform::isNullPlaceholder(m_bridge.dateList().at(3)));
    const QDateTime placeholderDate = m_bridge.dateList().at(1).toDateTime();
    EXPECT_TRUE(placeholderDate >= before && placeholderDate <= after);
    EXPECT_EQ(m_bridge.dateList().at(0).toDateTime(), QDateTime(QDate(2011, 5, 1), QTime(10, 30)));

    // Only the propertyless row and the row without a width count as images with issues; null keys
    // and a path to a missing file do not. The propertyless row carries one descriptor per value
    // it lacked, with Invalid Path twice.
    ASSERT_EQ(m_bridge.imagesWithIssues().size(), 2u);
    EXPECT_EQ(m_bridge.imagesWithIssues()[0]->id(), withoutProperties);
    EXPECT_EQ(m_bridge.imagesWithIssues()[1]->id(), withoutWidth);
    EXPECT_EQ(m_bridge.issueDescriptors()[0],
              (QStringList{"Invalid Properties", "Invalid Filename", "Invalid Path", "Invalid Path",
                           "Invalid Date", "Invalid Height", "Invalid Width"}));
    EXPECT_EQ(m_bridge.issueDescriptors()[1], QStringList{"Invalid Width"});
    // One Issue: line per flagged image, and the total in a single Found line.
    EXPECT_EQ(logged(QStringLiteral("Issue: ")).size(), 2);
    EXPECT_EQ(logged(QStringLiteral("Found ")),
              QStringList{QStringLiteral("Found 2 images with issues")});
    // present serves only to show the propertyless row got an id of its own.
    EXPECT_NE(present, withoutProperties);
}

TEST_F(SBUtilsTest, ALibraryLoadOnAWorkerMarksTheSelectedPhotosAndReportsProgressOnTheMainThread) {
    const std::vector<std::int64_t> ids = addRows(5);
    std::atomic<int> progressOffMainThread{0};
    // onEvent runs on whatever thread the event is delivered on, so counting progress events off
    // the main thread checks that the bridge hands progress to the main thread while it loads on a
    // worker.
    m_controller.onEvent = [&](const QString& line) {
        if (line.startsWith(QLatin1String("cfgProgressBar")) &&
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            ++progressOffMainThread;
        }
    };
    struct Case {
        std::vector<std::int64_t> selected;
        QVariantList expected;
    };
    // selectedList gives, per loaded photo in order, whether the application had it selected:
    // ids[1] and ids[3] mark positions 1 and 3; with nothing selected every entry is false.
    const Case cases[] = {
        {{ids[1], ids[3]}, {false, true, false, true, false}},
        {{}, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        c.selected.empty() ? library().selectNone() : library().selectPhotos(c.selected);
        m_controller.clearEvents();
        test::runOnWorkerThread([&] { m_bridge.loadLibrary(); });
        EXPECT_EQ(m_bridge.selectedList(), c.expected);
        // Progress starts at 0 once the maximum is set, then rises by one per photo read: with 5
        // photos the values run 0 to 5.
        EXPECT_EQ(m_controller.events(),
                  (QStringList{QStringLiteral("cfgInfoText:") + kWarning,
                               "cfgProgressBarDeterminate", "cfgProgressBarMaxValue:5",
                               "cfgProgressBarCurrentValue:0", "cfgProgressBarCurrentValue:1",
                               "cfgProgressBarCurrentValue:2", "cfgProgressBarCurrentValue:3",
                               "cfgProgressBarCurrentValue:4", "cfgProgressBarCurrentValue:5"}));
    }
    EXPECT_EQ(progressOffMainThread, 0);
}

TEST_F(SBUtilsTest, ProgressValuesSentWhileTheMainThreadIsBusyArriveAllAndInOrder) {
    // Thirty photos give 31 progress values, 0 to 30.
    addRows(30);
    // The main thread holds on to the first value until the worker has read
    // every photo, so the other values wait for it together.
    std::atomic<bool> loaded{false};
    m_controller.onEvent = [&](const QString& line) {
        // Blocking the main thread inside the handler for value 1 queues values 2 to 30 behind it.
        if (line == QLatin1String("cfgProgressBarCurrentValue:1")) {
            EXPECT_TRUE(
                test::waitUntil([&] { return loaded.load(); }, "the worker to read every photo"));
        }
    };
    test::runOnWorkerThread([&] {
        m_bridge.loadLibrary();
        loaded = true;
    });
    // Delivers whatever is still queued after the worker has returned, so the list below is
    // complete.
    QCoreApplication::processEvents();
    QStringList expected;
    for (int i = 0; i <= 30; ++i) {
        expected.append(QStringLiteral("cfgProgressBarCurrentValue:%1").arg(i));
    }
    // Every value must arrive once and in order: none merged, dropped or reordered while the main
    // thread was busy.
    EXPECT_EQ(m_controller.events(QStringLiteral("cfgProgressBarCurrentValue")), expected);
}

// A controller that lets a test act when the load polls `paused` (once per
// photo, after its cancel test).
class PollingController : public test::ScriptedRunController {
public:
    std::function<bool(int)> onPausedPoll;  // poll number from 1; answers `paused`
    // paused is const in the base class, so the counter is mutable; it is raised before the call,
    // so the first poll is number 1.
    bool paused() const override { return onPausedPoll(++m_polls); }

private:
    mutable int m_polls = 0;
};

TEST_F(SBUtilsTest, ACancelWhileTheSecondPhotoIsReadEndsTheLoadAtTheThird) {
    // Poll 2 comes after the second photo's cancel test, so the flag set there is first seen by
    // the third photo's test, and loadData returns false with two photos read.
    addRows(5);
    PollingController controller;
    controller.onPausedPoll = [&](int poll) {
        if (poll == 2) {
            controller.flagCancelled = true;
        }
        return false;
    };
    m_bridge.setAppDelegate(&controller);
    EXPECT_FALSE(m_bridge.loadData(m_bridge.getAllImages()));
    // Each list filled inside the loop holds exactly the two photos read before the cancel.
    for (const QVariantList& list :
         {m_bridge.filenameList(), m_bridge.pathList(), m_bridge.dateList(), m_bridge.heights(),
          m_bridge.selectedList(), m_bridge.originalsPathList()}) {
        EXPECT_EQ(list.size(), 2);
    }
    // A cancelled load leaves sizes and hash slots unfilled and logs neither issue lines nor the
    // Found count.
    EXPECT_TRUE(m_bridge.sizeList().isEmpty());
    EXPECT_TRUE(m_bridge.hashList().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Found ")).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Issue: ")).isEmpty());
}

TEST_F(SBUtilsTest, WhilePausedNoPhotoIsReadAndTheBarShowsThePhotoAboutToBeRead) {
    addRows(5);
    PollingController controller;
    qsizetype loadedWhilePaused = -1;
    QString barWhilePaused;
    // Paused at the second photo; the third poll comes after a second of
    // pause and ends it.
    controller.onPausedPoll = [&](int poll) {
        // Poll 3 records the paused state just before ending it: one filename read, and the bar
        // already at 2, the value for the photo about to be read.
        if (poll == 3) {
            loadedWhilePaused = m_bridge.filenameList().size();
            barWhilePaused = controller.events(QStringLiteral("cfgProgressBarCurrentValue")).last();
        }
        return poll == 2;
    };
    m_bridge.setAppDelegate(&controller);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(m_bridge.loadData(m_bridge.getAllImages()));
    // The check allows 900 ms or more, so a pause that returned at once fails it.
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_EQ(loadedWhilePaused, 1);
    EXPECT_EQ(barWhilePaused, QStringLiteral("cfgProgressBarCurrentValue:2"));
    EXPECT_EQ(m_bridge.filenameList().size(), 5);
}

// ---- photo operations ---------------------------------------------------------------

TEST_F(SBUtilsTest, KeywordAssignmentTestsTheExactText) {
    // Each case gets its own photo with preset keywords and one operation through a pointer to
    // member. Assignment is read from the photo's selected flag: assigning selects the photo and
    // leaves it selected, while a skip leaves the selection on the bystander. tagImage and
    // addImgIQKeyword skip only when the exact text is already there; a lower-case copy does not
    // count. tagImageNoCheck assigns regardless.
    const QString keyword = QStringLiteral("ZUL Similar 2");
    using Operation = void (SBUtils::*)(const ItemRef&, const QString&);
    struct Case {
        const char* what;
        QStringList has;
        Operation operation;
        bool assigned;
    };
    const Case cases[] = {
        {"no keywords", {}, &SBUtils::tagImage, true},
        {"exact keyword", {keyword}, &SBUtils::tagImage, false},
        {"exact keyword, similarity form", {keyword}, &SBUtils::addImgIQKeyword, false},
        {"other letter case", {keyword.toLower()}, &SBUtils::tagImage, true},
        {"other keywords only", {"ZUL Unique", "Hash Original"}, &SBUtils::tagImage, true},
        {"unchecked form", {keyword}, &SBUtils::tagImageNoCheck, true},
    };
    // The bystander is reselected before every operation and must never receive the keyword.
    const std::int64_t bystander = addRows(1).front();
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        // An empty path keeps the photo offline; only its name and keywords matter here.
        ids.push_back(library().addPhotoRow(fullRow(QString::fromLatin1(c.what), QString())));
        library().setPhotoKeywords(ids.back(), c.has);
    }
    m_bridge.loadLibrary();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        library().selectPhotos({bystander});
        (m_bridge.*c.operation)(loadedPhoto(ids[i]), keyword);
        const photoapp::PhotoRecord record = *library().photo(ids[i]);
        EXPECT_EQ(record.selected, c.assigned) << "the photo is selected only to assign";
        // Every photo ends with the keyword in some letter case, whether added now or preset.
        EXPECT_TRUE(record.keywords.contains(keyword, Qt::CaseInsensitive));
        EXPECT_EQ(library().photo(bystander)->keywords, QStringList{});
    }
}

TEST_F(SBUtilsTest, RatingsCommentsSelectionAndTrash) {
    // Two rows so that trashing one leaves the other in the main list.
    const std::vector<std::int64_t> ids = addRows(2);
    m_bridge.loadLibrary();
    const ItemRef photo = loadedPhoto(ids[0]);

    m_bridge.setImageRating(photo, 4);
    m_bridge.setImageComment(photo, QStringLiteral("Grandma's garden, 1987"));
    EXPECT_EQ(m_bridge.imageRating(photo), 4);
    EXPECT_EQ(m_bridge.imageComment(photo), QStringLiteral("Grandma's garden, 1987"));

    // selectImage makes the one photo the selection; preTagPrep then leaves the library album as
    // the single selected item.
    m_bridge.selectImage(photo);
    EXPECT_EQ(SBUtils::selectionCount(), 1);
    m_bridge.preTagPrep();
    const std::vector<ItemRef> selection = m_bridge.getSelection();
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_TRUE(m_bridge.isPhotoLibraryAlbum(selection.front()));

    // A trashed photo leaves the main list and shows in list(true).
    m_bridge.trashImage(photo);
    ASSERT_EQ(library().list(true).size(), 1u);
    EXPECT_EQ(library().list(true).front().id, ids[0]);
    EXPECT_EQ(library().list().size(), 1u);
}

TEST_F(SBUtilsTest, AKeywordGoesOnlyToItsPhotoWhileAnotherProgramChangesTheSelection) {
    // SelectionMeddler changes the selection from outside as many times as the case says.
    // tagImageNoCheck tries up to kAssignAttempts times, so the keyword lands while one attempt is
    // left unmeddled; with every attempt meddled it throws BridgeFailure named Selection changed.
    // In no case may the keyword reach the two bystanders.
    struct Case {
        const char* name;
        int meddles;
        bool assigned;
    };
    const Case cases[] = {
        {"once", 1, true},
        {"at every attempt but the last", SBUtils::kAssignAttempts - 1, true},
        {"at every attempt", SBUtils::kAssignAttempts, false},
    };
    const std::vector<std::int64_t> ids = addRows(3);
    m_bridge.loadLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A keyword per case keeps one case's result from passing for another's.
        const QString keyword = QStringLiteral("Keyword %1").arg(c.meddles);
        test::SelectionMeddler meddler(library().path(), c.meddles);
        std::optional<QString> failure;
        try {
            m_bridge.tagImageNoCheck(loadedPhoto(ids[1]), keyword);
        } catch (const BridgeFailure& e) {
            failure = e.name();
        }
        // left() of 0 shows every planned change was used, so each case really met its count.
        EXPECT_EQ(meddler.left(), 0);
        EXPECT_EQ(failure,
                  c.assigned ? std::nullopt : std::optional(QStringLiteral("Selection changed")));
        EXPECT_EQ(library().photo(ids[1])->keywords.contains(keyword), c.assigned);
        for (const std::int64_t bystander : {ids[0], ids[2]}) {
            EXPECT_FALSE(library().photo(bystander)->keywords.contains(keyword));
        }
    }
}

TEST_F(SBUtilsTest, TheSelectionComesBackAsItWasBeforeTheFirstTag) {
    // Each case uses a fresh SBUtils so it remembers only what it finds, while m_bridge reloads
    // the photos loadedPhoto picks from. The bridge keeps the selection as it stood before its
    // first change and restoreSelection puts it back, in its order, once; the second call changes
    // nothing. A photo the run trashed drops out, and with no change made the user's later choice
    // stays.
    const std::vector<std::int64_t> ids = addRows(3);
    const photoapp::ApplicationRef app =
        photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"));
    struct Case {
        const char* name;
        std::function<void()> select;
        std::function<void(SBUtils&)> tag;
        std::vector<std::int64_t> restored;
    };
    const Case cases[] = {
        {"two photos, two tags",
         [&] {
             library().selectPhotos({ids[2], ids[0]});
         },
         [&](SBUtils& bridge) {
             bridge.tagImageNoCheck(loadedPhoto(ids[0]), QStringLiteral("A"));
             bridge.tagImage(loadedPhoto(ids[1]), QStringLiteral("B"));
         },
         {ids[2], ids[0]}},
        {"the library album, then photos",
         [&] { app->photoLibraryAlbum()->select(); },
         [&](SBUtils& bridge) {
             bridge.preTagPrep();
             bridge.tagImageNoCheck(loadedPhoto(ids[1]), QStringLiteral("A"));
         },
         {photoapp::kLibraryAlbumId}},
        {"nothing",
         [&] { library().selectNone(); },
         [&](SBUtils& bridge) { bridge.selectImage(loadedPhoto(ids[1])); },
         {}},
        {"no tag: the user's later choice stays",
         [&] { library().selectPhotos({ids[0]}); },
         [&](SBUtils&) { library().selectPhotos({ids[1]}); },
         {ids[1]}},
        {"a photo trashed by the run",
         [&] {
             library().selectPhotos({ids[0], ids[1]});
         },
         [&](SBUtils& bridge) {
             bridge.tagImageNoCheck(loadedPhoto(ids[0]), QStringLiteral("A"));
             bridge.trashImage(loadedPhoto(ids[1]));
         },
         {ids[0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SBUtils bridge;
        c.select();
        m_bridge.loadLibrary();
        c.tag(bridge);
        bridge.restoreSelection();
        EXPECT_EQ(app->selectionIds(), c.restored);
        bridge.restoreSelection();
        EXPECT_EQ(app->selectionIds(), c.restored) << "put back once";
    }
}

TEST_F(SBUtilsTest, TheSelectionIsKeptOnDiskFromTheFirstChangeUntilItIsBack) {
    // Loading changes nothing, so no file yet. The first tag writes the open library's path and
    // the two selected items, false marking a photo item here; a second tag leaves the file as
    // first written, and restoring removes it.
    const std::vector<std::int64_t> ids = addRows(3);
    library().selectPhotos({ids[2], ids[0]});
    m_bridge.loadLibrary();
    EXPECT_EQ(KeptSelection::read(), std::nullopt) << "nothing changed yet";

    m_bridge.tagImageNoCheck(loadedPhoto(ids[1]), QStringLiteral("A"));
    const KeptSelection found{*StandInApplication::openLibraryPath(),
                              {{false, ids[2]}, {false, ids[0]}}};
    EXPECT_EQ(found.libraryPath, library().path());
    EXPECT_EQ(KeptSelection::read(), found);
    m_bridge.tagImageNoCheck(loadedPhoto(ids[0]), QStringLiteral("B"));
    EXPECT_EQ(KeptSelection::read(), found) << "kept as the run found it";
    m_bridge.restoreSelection();
    EXPECT_EQ(KeptSelection::read(), std::nullopt);

    // A selection that cannot be put back stays kept for the next start.
    SBUtils bridge;
    bridge.tagImageNoCheck(loadedPhoto(ids[1]), QStringLiteral("C"));
    StandInApplication::quit();
    // restoreSelection throws BridgeFailure when the application is not running, and the file is
    // not removed.
    EXPECT_THROW(bridge.restoreSelection(), BridgeFailure);
    EXPECT_NE(KeptSelection::read(), std::nullopt);
}

// The disk fails the sync of the kept selection's folder after its rename:
// the run puts its selection back from memory, and no later start puts the
// selection it could not keep back over what the user has selected since.
TEST_F(SBUtilsTest, ASelectionWhoseKeepingFailedIsNeverPutBackLater) {
    const std::vector<std::int64_t> ids = addRows(3);
    library().selectPhotos({ids[2]});
    m_bridge.loadLibrary();
    {
        // Scoped to this block, so only the first tag's keep of the selection fails with EIO; the
        // tag itself still goes through.
        const test::FailingFolderSync failing(EIO);
        m_bridge.tagImageNoCheck(loadedPhoto(ids[1]), QStringLiteral("A"));
    }
    // One line reports the failed keep; the restore below then works from what the bridge holds in
    // memory.
    EXPECT_EQ(logged(QStringLiteral("The selection was not kept on disk")).size(), 1);
    m_bridge.restoreSelection();
    const auto app = photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"));
    EXPECT_EQ(app->selectionIds(), std::vector<std::int64_t>{ids[2]});

    // The user picks another photo; the start-up restore must leave that choice, and finds no file
    // to act on.
    library().selectPhotos({ids[0]});
    SBUtils::restoreKeptSelection();  // the next start of ZUL
    EXPECT_EQ(app->selectionIds(), std::vector<std::int64_t>{ids[0]});
    EXPECT_EQ(KeptSelection::read(), std::nullopt);
}

TEST_F(SBUtilsTest, AtStartUpAKeptSelectionIsPutBackIntoItsOwnLibraryOnly) {
    // Each case rebuilds a killed run's state: one photo selected, the selection it found written
    // to disk, then a change made meanwhile. restoreKeptSelection logs one line starting with the
    // library path, puts back only items still there, deletes the file once it acted, and keeps it
    // while the application is quit or has another library open. The other library's selection is
    // never touched.
    const std::vector<std::int64_t> ids = addRows(4);
    PhotoLibrary other = PhotoLibrary::create(m_dir.filePath(QStringLiteral("Other.photolibrary")));
    const std::int64_t otherPhoto =
        other.addPhotoRow(fullRow(QStringLiteral("o.jpg"), QStringLiteral("/nowhere/o.jpg")));
    const std::vector<KeptSelection::Item> twoPhotos = {{false, ids[2]}, {false, ids[0]}};
    struct Case {
        const char* what;
        std::vector<KeptSelection::Item> kept;
        std::function<void()> meanwhile;  // after the run was killed
        std::vector<std::int64_t> selected;
        QString logged;
        bool stillKept;  // for a later start
    };
    const Case cases[] = {
        {"its library open",
         twoPhotos,
         [] {},
         {ids[2], ids[0]},
         "put back: 2 of its 2 items",
         false},
        {"the library album",
         {{true, photoapp::kLibraryAlbumId}},
         [] {},
         {photoapp::kLibraryAlbumId},
         "put back: 1 of its 1 items",
         false},
        {"another library open",
         twoPhotos,
         [&] { StandInApplication::open(other.path()); },
         {ids[1]},
         "not put back: " + other.path() + " is open",
         true},
        {"the photo application not running",
         twoPhotos,
         [] { StandInApplication::quit(); },
         {ids[1]},
         "not put back: the photo application is not running",
         true},
        {"a photo trashed since",
         twoPhotos,
         [&] { library().trashPhoto(ids[0]); },
         {ids[2]},
         "put back: 1 of its 2 items",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A killed run left one photo selected, and the selection it found on disk.
        library().selectPhotos({ids[1]});
        // The other library gets its own selected photo, so a put back into the wrong library
        // would show there.
        other.selectPhotos({otherPhoto});
        KeptSelection::write({library().path(), c.kept});
        c.meanwhile();
        // Cleared so the single line counted below is this case's.
        m_log.clear();

        SBUtils::restoreKeptSelection();
        const QStringList lines = logged(QStringLiteral("The selection in ") + library().path());
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.front().endsWith(c.logged)) << lines.front().toStdString();
        EXPECT_EQ(
            KeptSelection::read(),
            c.stillKept ? std::optional<KeptSelection>({library().path(), c.kept}) : std::nullopt);
        // Removed and reopened so the next case starts in its own library with no file.
        KeptSelection::remove();
        StandInApplication::open(library().path());
        EXPECT_EQ(photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"))
                      ->selectionIds(),
                  c.selected);
        EXPECT_EQ(other.photo(otherPhoto)->selected, true);
    }
}

// A killed run's selection that the start of ZUL could not put back waits on
// disk, through starts and runs elsewhere, for the start of a run in its own
// library.
TEST_F(SBUtilsTest, AKeptSelectionWaitsUntilARunStartsInItsLibrary) {
    // Two starts in a row, while the application is quit or on another library, both leave the
    // file as written; once the library is open again, the next start puts the two photos back in
    // their kept order, removes the file and logs once.
    const std::vector<std::int64_t> ids = addRows(3);
    const PhotoLibrary other =
        PhotoLibrary::create(m_dir.filePath(QStringLiteral("Other.photolibrary")));
    const KeptSelection kept{library().path(), {{false, ids[2]}, {false, ids[0]}}};
    // Each case only says how the kept library is left out of reach.
    const struct {
        const char* what;
        std::function<void()> elsewhere;
    } cases[] = {
        {"the photo application not running", [] { StandInApplication::quit(); }},
        {"another library open", [&] { StandInApplication::open(other.path()); }},
    };
    const auto app = photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        library().selectPhotos({ids[1]});
        KeptSelection::write(kept);
        c.elsewhere();
        SBUtils::restoreKeptSelection();  // the start of ZUL
        SBUtils::restoreKeptSelection();  // a run's start
        EXPECT_EQ(KeptSelection::read(), kept);

        StandInApplication::open(library().path());
        m_log.clear();
        SBUtils::restoreKeptSelection();  // the next run's start
        EXPECT_EQ(app->selectionIds(), (std::vector<std::int64_t>{ids[2], ids[0]}));
        EXPECT_EQ(KeptSelection::read(), std::nullopt);
        EXPECT_EQ(logged(QStringLiteral("The selection in ") + library().path() +
                         QStringLiteral(" that an unfinished run changed was put back"))
                      .size(),
                  1);
    }
}

// A run in library B finds library A's selection still kept by a killed run:
// the file stays as it is, and B's selection comes back at the run's end all
// the same.
TEST_F(SBUtilsTest, ARunLeavesAnotherLibrarysKeptSelectionAlone) {
    const std::vector<std::int64_t> ids = addRows(2);
    // The kept file belongs to library A while the run is in B, so the run cannot keep B's
    // selection there: it logs once that it did not, still tags p, and restores q from memory,
    // while A's file reads back unchanged.
    const KeptSelection keptInA{library().path(), {{false, ids[1]}}};
    KeptSelection::write(keptInA);
    PhotoLibrary b = PhotoLibrary::create(m_dir.filePath(QStringLiteral("B.photolibrary")));
    const std::int64_t p = b.addPhotoRow(fullRow(QStringLiteral("p.jpg"), QStringLiteral("/x/p")));
    const std::int64_t q = b.addPhotoRow(fullRow(QStringLiteral("q.jpg"), QStringLiteral("/x/q")));
    b.selectPhotos({q});
    StandInApplication::open(b.path());
    m_log.clear();

    m_bridge.loadLibrary();
    m_bridge.tagImageNoCheck(loadedPhoto(p), QStringLiteral("A"));
    // The tag left p selected, so the restore below has a real change to undo.
    ASSERT_TRUE(b.photo(p)->selected);
    EXPECT_EQ(KeptSelection::read(), keptInA);
    EXPECT_EQ(logged(QStringLiteral("The selection was not kept on disk")).size(), 1);
    m_bridge.restoreSelection();
    EXPECT_EQ(photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"))
                  ->selectionIds(),
              std::vector<std::int64_t>{q});
    EXPECT_EQ(KeptSelection::read(), keptInA);
}

TEST_F(SBUtilsTest, AtStartUpAFileThatKeepsNoSelectionIsLoggedAndRemoved) {
    // The file is first written, then truncated and replaced by a line that keeps no selection;
    // the start logs that it was not put back and deletes the file.
    KeptSelection::write({library().path(), {}});
    QFile file(KeptSelection::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("photo 1\n");
    file.close();
    SBUtils::restoreKeptSelection();
    EXPECT_EQ(
        logged(QStringLiteral("A selection kept by an unfinished run was not put back")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(KeptSelection::filePath()));
}

// Adds real picture files: b.jpg is a copy of a.jpg, so both hold the same bytes, and c.jpg holds
// another pattern; then a row with a null image path and one with none. After the load their
// entries sit at positions 0 to 4 in the lists, which tests read by index, and setup's events are
// cleared so each test sees only its own.
class SBUtilsFileTest : public SBUtilsTest {
protected:
    void SetUp() override {
        SBUtilsTest::SetUp();
        const QString a = m_dir.filePath(QStringLiteral("import/a.jpg"));
        QDir().mkpath(QFileInfo(a).path());
        test::TestPictures::writePattern(a, 64, 48, 1);
        QFile::copy(a, m_dir.filePath(QStringLiteral("import/b.jpg")));
        test::TestPictures::writePattern(m_dir.filePath(QStringLiteral("import/c.jpg")), 64, 48, 2);
        const photoapp::ImportResult imported =
            library().importPaths({a, m_dir.filePath(QStringLiteral("import/b.jpg")),
                                   m_dir.filePath(QStringLiteral("import/c.jpg"))});
        ASSERT_EQ(imported.imported.size(), 3u);
        // The path key is present with a null value, which the path list keeps as the null
        // placeholder.
        PhotoRow nullPath = fullRow(QStringLiteral("null.jpg"), QString());
        nullPath.nullKeys = {photoapp::kImagePath};
        // A photo without an image path gets the empty text in the path list.
        PhotoRow emptyPath = fullRow(QStringLiteral("empty.jpg"), QString());
        emptyPath.imagePath.reset();
        const std::int64_t nullId = library().addPhotoRow(nullPath);
        const std::int64_t emptyId = library().addPhotoRow(emptyPath);

        m_bridge.loadLibrary();
        m_a = loadedPhoto(imported.imported[0]);
        m_b = loadedPhoto(imported.imported[1]);
        m_c = loadedPhoto(imported.imported[2]);
        m_nullPath = loadedPhoto(nullId);
        m_emptyPath = loadedPhoto(emptyId);
        m_controller.clearEvents();
    }

    // The path of a photo's file, read from the URL exportImage returns; for these photos that is
    // the library's own file.
    QString pathOf(const ItemRef& photo) {
        return m_bridge.exportImage(photo, true)->toLocalFile();
    }

    ItemRef m_a, m_b, m_c, m_nullPath, m_emptyPath;
};

TEST_F(SBUtilsFileTest, PhotosWithoutAFileAreOfflineAndNeverAskForAccess) {
    // Positions 3 and 4 are the null-path and no-path rows from SetUp.
    ASSERT_TRUE(platform::isNullPlaceholder(m_bridge.pathList().at(3)));
    ASSERT_EQ(m_bridge.pathList().at(4), QVariant(QStringLiteral("")));
    // Without a file a photo is offline, exports nothing, hashes to empty text, has size 0 and
    // does not even match itself, and the user is never asked for file access.
    for (const ItemRef& photo : {m_nullPath, m_emptyPath}) {
        EXPECT_FALSE(m_bridge.photoOnline(photo));
        EXPECT_EQ(m_bridge.exportImage(photo, true), std::nullopt);
        EXPECT_EQ(m_bridge.hashImage(photo, 0), QString());
        EXPECT_EQ(m_bridge.imageFileSize(photo), 0);
        EXPECT_FALSE(m_bridge.checkForDuplicateHashesNoTag(photo, photo));
    }
    EXPECT_EQ(m_controller.userSelectedFilesCount(), 0);
}

TEST_F(SBUtilsFileTest, APhotoFileIsTheLibrarysOwnAndNeverATemporaryExport) {
    // The URL for a photo with a file is the library's copy, the same text as its path list entry,
    // so it is never the bridge's own temporary export; the size comes from that file.
    ASSERT_TRUE(m_bridge.photoOnline(m_a));
    const std::optional<QUrl> url = m_bridge.exportImage(m_a, true);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), m_bridge.pathList().at(0).toString());
    EXPECT_TRUE(url->toLocalFile().startsWith(library().path() + QLatin1Char('/')));
    EXPECT_TRUE(url->toLocalFile().startsWith(QDir::tempPath()))
        << "the library lies in the temporary folder";
    EXPECT_FALSE(m_bridge.isOwnTemporaryExport(*url));

    EXPECT_EQ(m_bridge.imageFileName(m_a), QVariant(QStringLiteral("a.jpg")));
    EXPECT_EQ(m_bridge.imageFileSize(m_a), QFileInfo(url->toLocalFile()).size());
    EXPECT_EQ(m_bridge.imageDate(m_a), m_bridge.dateList().at(0));
}

TEST_F(SBUtilsFileTest, DigestsAndByteComparisons) {
    // Digest types 0 to 3 match Hash::createFileHash on the same file: equal for the
    // byte-identical a and b, different for c.
    for (std::int64_t type = 0; type <= 3; ++type) {
        EXPECT_EQ(m_bridge.hashImage(m_a, type),
                  Hash::createFileHash(pathOf(m_a), static_cast<std::int32_t>(type)));
        EXPECT_EQ(m_bridge.hashImage(m_a, type), m_bridge.hashImage(m_b, type));
        EXPECT_NE(m_bridge.hashImage(m_a, type), m_bridge.hashImage(m_c, type));
    }
    // Types outside 0 to 3 give empty text. 1 << 32 would become 0, a valid type, if narrowed to
    // 32 bits, so its empty result shows the range is tested on the 64-bit value.
    for (const std::int64_t type : {std::int64_t{4}, std::int64_t{-1}, std::int64_t{1} << 32}) {
        EXPECT_EQ(m_bridge.hashImage(m_a, type), QString()) << type;
    }

    // The NoTag form only compares; checkForDuplicateHashes also gives both photos the Hash
    // Duplicate keyword when they match, and a photo without a file matches nothing and tags
    // nothing.
    EXPECT_TRUE(m_bridge.checkForDuplicateHashesNoTag(m_a, m_b));
    EXPECT_FALSE(m_bridge.checkForDuplicateHashesNoTag(m_a, m_c));
    EXPECT_FALSE(m_bridge.checkForDuplicateHashes(m_a, m_nullPath));
    EXPECT_TRUE(library().photo(m_a->id())->keywords.isEmpty());
    EXPECT_TRUE(m_bridge.checkForDuplicateHashes(m_a, m_b));
    EXPECT_EQ(library().photo(m_a->id())->keywords, QStringList{"Hash Duplicate"});
    EXPECT_EQ(library().photo(m_b->id())->keywords, QStringList{"Hash Duplicate"});

    m_bridge.saveVozarEzHash(m_a, 0x1234);
    EXPECT_EQ(m_bridge.retrieveVozarEzHash(m_a), std::nullopt);
}

TEST_F(SBUtilsFileTest, AnUnreadablePhotoFileAsksForItsLibraryAndMatchesNothing) {
    // The file is replaced by one with the same bytes that cannot be read; the ASSERT stops the
    // test where it still can. Each failed read asks the controller for access to the library
    // folder: photoOnline, hashImage and the comparison make three requests, while the size needs
    // no read and makes none.
    const QString path = pathOf(m_a);
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    QFile::remove(path);
    test::UnreadableFile locked(path, bytes);
    ASSERT_TRUE(locked.unreadableHere());
    EXPECT_FALSE(m_bridge.photoOnline(m_a));
    EXPECT_EQ(m_bridge.hashImage(m_a, 0), QString());
    EXPECT_FALSE(m_bridge.checkForDuplicateHashesNoTag(m_a, m_b));
    EXPECT_EQ(m_bridge.imageFileSize(m_a), bytes.size()) << "the size needs no read access";
    for (const QString& line : m_controller.events()) {
        EXPECT_EQ(line, QStringLiteral("userSelectedFiles:") + library().path());
    }
    EXPECT_EQ(m_controller.userSelectedFilesCount(), 3);
}

TEST_F(SBUtilsFileTest, AFolderOrAFifoAtAPhotosPathIsNoFile) {
    // A folder at a's path and a named pipe at c's path are not regular files: both count as
    // offline with size 0 and no digest, and no access is asked for.
    const QString folder = pathOf(m_a);
    QFile::remove(folder);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    const QString fifo = pathOf(m_c);
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    for (const ItemRef& photo : {m_a, m_c}) {
        EXPECT_FALSE(m_bridge.photoOnline(photo));
        EXPECT_EQ(m_bridge.imageFileSize(photo), 0);
        EXPECT_EQ(m_bridge.hashImage(photo, 0), QString());
        EXPECT_FALSE(m_bridge.checkForDuplicateHashesNoTag(photo, photo));
    }
    EXPECT_EQ(m_controller.userSelectedFilesCount(), 0);
}

TEST_F(SBUtilsFileTest, PhotosOutsideTheLoadedListHaveNoEntries) {
    // Only c is loaded here, so a photo from the earlier full list has no entry: empty name,
    // offline and an invalid date. A different ref to c, taken from that earlier list, still finds
    // c's entry.
    const std::vector<ItemRef> all = m_bridge.getAllImages();
    library().selectPhotos({m_c->id()});
    ASSERT_TRUE(m_bridge.loadData(m_bridge.getSelection()));
    const ItemRef outside = all.front();
    ASSERT_NE(outside->id(), m_c->id());
    EXPECT_EQ(m_bridge.imageFileName(outside), QVariant(QStringLiteral("")));
    EXPECT_FALSE(m_bridge.photoOnline(outside));
    EXPECT_FALSE(m_bridge.imageDate(outside).isValid());
    EXPECT_EQ(m_bridge.imageFileName(all[2]), QVariant(QStringLiteral("c.jpg")))
        << "another reference to a loaded photo finds its entry";
}

TEST_F(SBUtilsFileTest, ALibraryDeletedUnderARunEndsItWithoutACrash) {
    // With the library folder gone, file queries fall back to offline and empty results and both
    // counts read 0, while each request below throws BridgeFailure with a name and a reason;
    // versionCheck turns the failure into a single Error alert and refuses.
    ASSERT_TRUE(QDir(library().path()).removeRecursively());

    EXPECT_FALSE(m_bridge.photoOnline(m_a));
    EXPECT_EQ(m_bridge.hashImage(m_a, 0), QString());
    EXPECT_FALSE(m_bridge.checkForDuplicateHashesNoTag(m_a, m_b));
    EXPECT_EQ(SBUtils::libraryCount(), 0);
    EXPECT_EQ(SBUtils::selectionCount(), 0);

    const std::function<void()> requests[] = {
        [&] { m_bridge.tagImage(m_a, QStringLiteral("Hash Original")); },
        [&] { m_bridge.tagImageNoCheck(m_a, QStringLiteral("Hash Original")); },
        [&] { m_bridge.trashImage(m_a); },
        [&] { m_bridge.imageRating(m_a); },
        [&] { m_bridge.setImageComment(m_a, QStringLiteral("x")); },
        [&] { m_bridge.preTagPrep(); },
        [&] { m_bridge.loadLibrary(); },
        [&] { m_bridge.verifyKeywords(kFixedKeywords, QStringLiteral("ZUL")); },
    };
    for (const auto& send : requests) {
        try {
            send();
            ADD_FAILURE() << "a request to a deleted library succeeded";
        } catch (const BridgeFailure& failure) {
            EXPECT_FALSE(failure.name().isEmpty());
            EXPECT_FALSE(failure.reason().isEmpty());
        }
    }

    EXPECT_TRUE(m_bridge.versionCheck(false));
    ASSERT_EQ(modalAlerts().size(), 1);
    EXPECT_TRUE(modalAlerts().first().startsWith(QStringLiteral("Error|")));
}

TEST_F(SBUtilsFileTest, ScanCleanupClearsTheWarning) {
    // Events were cleared in SetUp, so the empty info text is the only event: it replaces the
    // warning set when the scan began.
    m_bridge.scanCleanup();
    EXPECT_EQ(m_controller.events(), QStringList{QStringLiteral("cfgInfoText:")});
}

}  // namespace
}  // namespace zul
