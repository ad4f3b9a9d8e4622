// Runs while other programs use the photo application: another library
// opened, the selection changed between two requests, the selection the user
// had before the run.
#include "detection/VozarEZRunner.h"
#include "detection/comprehensiveMode.h"

#include "photoapp/LibraryStore.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/ScriptedAlertPresenter.h"
#include "tests/support/RunKeywords.h"
#include "tests/support/RunServingEvents.h"
#include "tests/support/ScriptedRunController.h"
#include "tests/support/SelectionMeddler.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace zul {
namespace {

using photoapp::PhotoLibrary;
using photoapp::StandInApplication;
using test::ScriptedRunController;
using KeywordSet = std::set<QString>;

// Chooses which runner run() drives: comprehensiveMode's comprehensive for a scan, or
// VozarEZRunner's vozarEZ for Find Similar.
enum class Kind { Scan, FindSimilar };

// The prefix of an error alert as the controller records it. The tests append the cause line, such
// as "No such photo" or "Selection changed", and then check with startsWith.
const QString kErrorAlert =
    QStringLiteral("showAlert:Error|A serious error has occurred in communicating with iPhoto.\n");

// Four photos: a.png and its byte copy b.png, c.jpg and its re-encoded copy
// d.jpg taken at the same moment.
class RunsAndOtherProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installs this fixture's presenter for the test; TearDown clears it again because
        // m_alerts is destroyed with the fixture.
        platform::AlertPresenter::setCurrent(&m_alerts);
        m_pictures = test::testHome() + QStringLiteral("/pictures");
        QDir().mkpath(m_pictures);
        test::TestPictures::writePattern(picture("a.png"), 160, 120, 4);
        QFile::copy(picture("a.png"), picture("b.png"));
        test::TestPictures::writePattern(picture("c.jpg"), 200, 150, 2, 95);
        test::TestPictures::reencode(picture("c.jpg"), picture("d.jpg"), 50);
    }
    void TearDown() override { platform::AlertPresenter::setCurrent(nullptr); }

    QString picture(const char* name) const {
        return m_pictures + QLatin1Char('/') + QLatin1String(name);
    }

    // A new library of the four photos, with every keyword a run writes.
    PhotoLibrary makeLibrary() {
        // The counter gives every library its own path, since a test may make two. m_ids always
        // holds the ids of the library made last.
        PhotoLibrary library = PhotoLibrary::create(
            test::testHome() + QStringLiteral("/Run%1.photolibrary").arg(m_libraries++));
        library.addKeywords(test::runKeywords());
        const char* names[] = {"a.png", "b.png", "c.jpg", "d.jpg"};
        // c.jpg and d.jpg share day 3, so they share a date. Widths come out as 120*4/3 = 160 and
        // 150*4/3 = 200, the sizes of the written pictures.
        const int days[] = {1, 2, 3, 3};
        const int heights[] = {120, 120, 150, 150};
        m_ids.clear();
        for (int i = 0; i < 4; ++i) {
            photoapp::PhotoRow row;
            row.imageFilename = QLatin1String(names[i]);
            row.imagePath = picture(names[i]);
            row.originalPath = row.imagePath;
            row.date = QDateTime(QDate(2019, 6, days[i]), QTime(12, 0));
            row.height = heights[i];
            row.width = heights[i] * 4 / 3;
            m_ids.push_back(library.addPhotoRow(row));
        }
        return library;
    }

    // Runs a scan or Find Similar on a thread of its own while this thread
    // serves the main thread's events, as the application does.
    static void run(Kind kind, ScriptedRunController& controller) {
        // The last callable cancels the run through the controller whenever runServingEvents calls
        // it.
        test::runServingEvents(
            [&] {
                if (kind == Kind::Scan) {
                    comprehensiveMode().comprehensive(&controller);
                } else {
                    VozarEZRunner().vozarEZ(&controller);
                }
            },
            kind == Kind::Scan ? "the scan" : "Find Similar", [&] { controller.cancelRun(); });
    }

    // Reads the application's current selection, which the tests compare with the selection made
    // before the run.
    static std::vector<std::int64_t> selectionIds() {
        return photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"))
            ->selectionIds();
    }

    // One keyword set per photo, in the order of library.list().
    static std::vector<KeywordSet> keywords(const PhotoLibrary& library) {
        std::vector<KeywordSet> all;
        for (const photoapp::PhotoRecord& photo : library.list()) {
            all.emplace_back(photo.keywords.begin(), photo.keywords.end());
        }
        return all;
    }

    platform::ScriptedAlertPresenter m_alerts;
    QString m_pictures;
    int m_libraries = 0;
    std::vector<std::int64_t> m_ids;
};

// The other library is opened when the run reaches the given progress event. The run must end with
// a single error alert that names the first library, must have tagged neither library, and must
// have left the other library's selection as it was.
TEST_F(RunsAndOtherProgramsTest, AnotherLibraryOpenedDuringARunEndsItWithoutTouchingThatLibrary) {
    struct Case {
        const char* name;
        Kind kind;
        QString openOtherAt;
    };
    const Case cases[] = {
        {"scan", Kind::Scan, "setFileBText:Tagging Duplicates"},
        {"find similar", Kind::FindSimilar, "cfgFileAText:Tagging"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoLibrary library = makeLibrary();
        library.selectAll();
        // Photo ids start anew in every library: the other one has the same.
        PhotoLibrary other = makeLibrary();
        // The same id exists in both libraries, so m_ids[0] is also what selectionIds must return
        // after the run.
        other.selectPhotos({m_ids[0]});
        StandInApplication::open(library.path());

        ScriptedRunController controller;
        controller.optTagAll = true;
        controller.onEvent = [&](const QString& line) {
            if (line == c.openOtherAt) {
                StandInApplication::open(other.path());
            }
        };
        run(c.kind, controller);
        // Cleared because the handler refers to this loop step's locals.
        controller.onEvent = nullptr;

        const QStringList alerts = controller.events(QStringLiteral("showAlert"));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].startsWith(kErrorAlert + QStringLiteral("No such photo\n")))
            << alerts[0].toStdString();
        EXPECT_TRUE(alerts[0].contains(library.path())) << alerts[0].toStdString();
        EXPECT_EQ(controller.count(QStringLiteral("runComplete")), 1);
        EXPECT_EQ(keywords(other), std::vector<KeywordSet>(4));
        EXPECT_EQ(keywords(library), std::vector<KeywordSet>(4));
        for (const photoapp::PhotoRecord& photo : other.list()) {
            EXPECT_EQ(photo.rating, 0);
            EXPECT_EQ(photo.comment, QString());
        }
        EXPECT_TRUE(other.list(true).empty());
        EXPECT_EQ(selectionIds(), std::vector<std::int64_t>{m_ids[0]});
    }
}

// Each case makes its selection, runs with tagging and automatic Find Similar, and may act during
// the run. Afterwards photo 0 must carry keywords, and the selection must come back with the same
// ids in the same order.
TEST_F(RunsAndOtherProgramsTest, EveryRunThatTaggedPutsTheSelectionBack) {
    struct Case {
        const char* name;
        Kind kind;
        bool selectionMode, selectionLibraryMode;
        std::vector<int> selected;  // indexes of photos; -1: the library album
        std::function<void(const QString& line, ScriptedRunController&, const PhotoLibrary&)>
            meanwhile;
        bool fails;
    };
    const auto deleteLastPhotoAtTagging = [this](const QString& line, ScriptedRunController&,
                                                 const PhotoLibrary& library) {
        // Deleting photo 3 from outside once tagging starts makes the scan fail, and the selection
        // must still be restored.
        if (line == QStringLiteral("setProcessingText:Tagging")) {
            test::executeAsAnotherProgram(
                library.path(), QStringLiteral("DELETE FROM photo WHERE id = %1").arg(m_ids[3]));
        }
    };
    const auto cancelInTheSimilarityPass = [](const QString& line, ScriptedRunController& c,
                                              const PhotoLibrary&) {
        // This cancel comes after tagging, so the run does not fail and the keywords stay.
        if (line == QStringLiteral("cfgFileBText:Analysing")) {
            c.flagCancelled = true;
        }
    };
    const Case cases[] = {
        {"scan of the library", Kind::Scan, false, false, {2, 0}, {}, false},
        {"scan of the library, its album selected", Kind::Scan, false, false, {-1}, {}, false},
        {"scan of the selection", Kind::Scan, true, false, {3, 1, 0}, {}, false},
        {"scan of the selection against the library", Kind::Scan, true, true, {1}, {}, false},
        {"find similar", Kind::FindSimilar, false, false, {1, 0, 3, 2}, {}, false},
        {"scan failing while it tags",
         Kind::Scan,
         false,
         false,
         {1},
         deleteLastPhotoAtTagging,
         true},
        {"scan cancelled after tagging",
         Kind::Scan,
         false,
         false,
         {2},
         cancelInTheSimilarityPass,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoLibrary library = makeLibrary();
        StandInApplication::open(library.path());
        std::vector<std::int64_t> selected;
        for (const int index : c.selected) {
            // -1 stands for the library album, which is selected through the application rather
            // than as photos.
            selected.push_back(index < 0 ? photoapp::kLibraryAlbumId : m_ids[size_t(index)]);
        }
        if (c.selected == std::vector<int>{-1}) {
            photoapp::applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"))
                ->photoLibraryAlbum()
                ->select();
        } else {
            library.selectPhotos(selected);
        }

        ScriptedRunController controller;
        controller.optTagAll = true;
        controller.optAutoVozarEZ = true;
        controller.optSelectionMode = c.selectionMode;
        controller.optSelectionLibraryMode = c.selectionLibraryMode;
        if (c.meanwhile) {
            controller.onEvent = [&](const QString& line) {
                c.meanwhile(line, controller, library);
            };
        }
        run(c.kind, controller);
        controller.onEvent = nullptr;

        const QStringList alerts = controller.events(QStringLiteral("showAlert"));
        // An error alert in last place must appear exactly in the cases marked fails.
        EXPECT_EQ(!alerts.isEmpty() && alerts.back().startsWith(kErrorAlert), c.fails)
            << alerts.join(QLatin1Char(' ')).toStdString();
        EXPECT_NE(keywords(library)[0], KeywordSet{}) << "the run tagged";
        EXPECT_EQ(selectionIds(), selected);
    }
}

TEST_F(RunsAndOtherProgramsTest, AScanTagsOnlyItsPhotosWhileAnotherProgramChangesTheSelection) {
    const KeywordSet hash{"Hash Duplicate"}, date{"Date Duplicate"};
    struct Case {
        const char* name;
        int meddles;
        std::vector<KeywordSet> keywords;
        bool fails;
    };
    // With kAssignAttempts - 1 meddles the scan finishes and tags a and b as hash duplicates and c
    // and d as date duplicates. With a meddle at every request it fails with "Selection changed"
    // and leaves no keywords.
    const Case cases[] = {
        {"now and then", SBUtils::kAssignAttempts - 1, {hash, hash, date, date}, false},
        {"at every request", 1000, std::vector<KeywordSet>(4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoLibrary library = makeLibrary();
        StandInApplication::open(library.path());
        // The meddler changes the library's selection the given number of times while the scan
        // runs.
        test::SelectionMeddler meddler(library.path(), c.meddles);

        ScriptedRunController controller;
        run(Kind::Scan, controller);

        const QStringList alerts = controller.events(QStringLiteral("showAlert"));
        ASSERT_EQ(alerts.size(), 1);
        if (c.fails) {
            EXPECT_TRUE(alerts[0].startsWith(kErrorAlert + QStringLiteral("Selection changed\n")))
                << alerts[0].toStdString();
        } else {
            EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("showAlert:All Done|")))
                << alerts[0].toStdString();
        }
        EXPECT_EQ(keywords(library), c.keywords);
        EXPECT_EQ(controller.count(QStringLiteral("runComplete")), 1);
    }
}

}  // namespace
}  // namespace zul
