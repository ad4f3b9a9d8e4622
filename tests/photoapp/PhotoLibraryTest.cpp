/*
 * Tests PhotoLibrary through its public calls, building every library under the test home
 * directory via home(). Some tests reach past the library into its SQLite file, through execute()
 * or a raw connection, to plant states the library must refuse or to check journal mode and schema
 * version. Failing calls are run through errorOf, which yields an optional ScriptingError;
 * table-driven cases check its name and, where given, a piece of its reason. Other tests cover
 * list order, keywords, selection and trash, rejected edits that must leave state untouched, a
 * library deleted while open, and StandInApplication's state file.
 */
#include "photoapp/PhotoLibrary.h"

#include "photoapp/LibrarySchema.h"
#include "photoapp/LibraryStore.h"
#include "tests/photoapp/ScriptingErrorOf.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>

using namespace photoapp;
using photoapp::test::errorOf;

namespace {

// Runs one statement on the library's database from outside the store.
void execute(const QString& libraryPath, const char* sql) {
    // ASSERT_EQ in a void helper only returns from the helper, so the test itself goes on after a
    // failed open. sqlite3_open creates a missing file, which is how the Foreign and Empty folders
    // get a database.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(LibraryStore::databasePath(libraryPath).toUtf8().constData(), &db),
              SQLITE_OK);
    // The error message is streamed so a failing statement shows SQLite's own text.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Joins a relative name onto the test home directory, e.g. "L.photolibrary" becomes testHome() +
// "/L.photolibrary".
QString home(const QString& relative) {
    return zul::test::testHome() + QLatin1Char('/') + relative;
}

// Built on list(), which leaves trashed photos out, so only selected photos outside the trash are
// returned, in list order.
std::vector<std::int64_t> selectedIds(const PhotoLibrary& library) {
    std::vector<std::int64_t> ids;
    for (const PhotoRecord& p : library.list()) {
        if (p.selected) {
            ids.push_back(p.id);
        }
    }
    return ids;
}

TEST(PhotoLibraryTest, ANewLibraryIsAFolderWithAWalDatabaseAndMasters) {
    const QString path = home(QStringLiteral("New.photolibrary"));
    const PhotoLibrary library = PhotoLibrary::create(path);
    EXPECT_EQ(library.path(), path);
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/Masters")).isDir());
    EXPECT_EQ(library.version(), QStringLiteral("9.6.1"));
    EXPECT_TRUE(library.list().empty());
    EXPECT_TRUE(library.keywords().isEmpty());

    sqlite3* db = nullptr;
    // The file is opened by its literal name rather than LibraryStore::databasePath, so the test
    // also pins where the database lives.
    ASSERT_EQ(sqlite3_open((path + QStringLiteral("/Library.sqlite")).toUtf8().constData(), &db),
              SQLITE_OK);
    auto single = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        sqlite3_step(statement);
        const QString value =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return value;
    };
    // WAL mode is stored in the database file, so a fresh connection made outside the store still
    // reports "wal".
    EXPECT_EQ(single("PRAGMA journal_mode"), QStringLiteral("wal"));
    // user_version holds the schema version that open() compares against.
    EXPECT_EQ(single("PRAGMA user_version"), QString::number(LibrarySchema::currentVersion()));
    sqlite3_close(db);
}

TEST(PhotoLibraryTest, CreateAndOpenRefuseWhatIsNoNewOrExistingLibrary) {
    PhotoLibrary::create(home(QStringLiteral("Exists.photolibrary")));
    QDir().mkpath(home(QStringLiteral("plain")));
    QDir().mkpath(home(QStringLiteral("Junk.photolibrary")));
    // 4096 bytes of 'x' carry no SQLite header, so opening this folder must fail.
    zul::test::TestPictures::writeBytes(home(QStringLiteral("Junk.photolibrary/Library.sqlite")),
                                        QByteArray(4096, 'x'));
    QDir().mkpath(home(QStringLiteral("Foreign.photolibrary")));
    // A real database with a table and a nonzero user_version, but none of the library's schema.
    execute(home(QStringLiteral("Foreign.photolibrary")),
            "CREATE TABLE t (x); PRAGMA user_version = 1");
    QDir().mkpath(home(QStringLiteral("Empty.photolibrary")));
    // A database with a table but user_version left at 0.
    execute(home(QStringLiteral("Empty.photolibrary")), "CREATE TABLE t (x)");
    PhotoLibrary::create(home(QStringLiteral("Newer.photolibrary")));
    // A genuine library whose user_version is raised to 99, above LibrarySchema::currentVersion().
    execute(home(QStringLiteral("Newer.photolibrary")), "PRAGMA user_version = 99");

    struct Case {
        const char* name;
        std::function<void()> call;
        const char* error;
        const char* reasonPart;
    };
    // Each case names the expected error and a substring its reason must contain, e.g. the
    // missing-folder case must mention "no such folder".
    const Case cases[] = {
        {"create without the suffix", [] { PhotoLibrary::create(home("Photos")); },
         "Invalid library name", ".photolibrary"},
        {"create over a library", [] { PhotoLibrary::create(home("Exists.photolibrary")); },
         "Library exists", "exists already"},
        {"open nothing", [] { PhotoLibrary::open(home("Missing.photolibrary")); }, "Not a library",
         "no such folder"},
        {"open a plain folder", [] { PhotoLibrary::open(home("plain")); }, "Not a library",
         "Library.sqlite"},
        {"open a file that is no database", [] { PhotoLibrary::open(home("Junk.photolibrary")); },
         "Not a library", "Junk.photolibrary"},
        {"open another program's database",
         [] { PhotoLibrary::open(home("Foreign.photolibrary")); }, "Not a library",
         "no photo library"},
        {"open an empty database", [] { PhotoLibrary::open(home("Empty.photolibrary")); },
         "Not a library", "no photo library"},
        {"open a newer library", [] { PhotoLibrary::open(home("Newer.photolibrary")); },
         "Not a library", "newer program"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case that produced it.
        SCOPED_TRACE(c.name);
        const std::optional<ScriptingError> error = errorOf(c.call);
        // ASSERT stops the whole test at the first case that does not throw, since error-> would
        // be invalid.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), QLatin1String(c.error));
        EXPECT_TRUE(error->reason().contains(QLatin1String(c.reasonPart)))
            << error->reason().toStdString();
    }
    // The refused create without the ".photolibrary" suffix must not leave a folder behind.
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("Photos"))));
}

TEST(PhotoLibraryTest, ListGivesRecordsInLibraryOrderWithKeywordsSelectionAndTrash) {
    PhotoLibrary library = PhotoLibrary::create(home(QStringLiteral("L.photolibrary")));
    PhotoRow row;
    row.imageFilename = QStringLiteral("a.jpg");
    row.imagePath = QStringLiteral("/elsewhere/a.jpg");
    row.date = QDateTime(QDate(2022, 3, 4), QTime(5, 6, 7));
    row.width = 3;
    row.height = 2;
    row.rating = 4;
    row.comment = QStringLiteral("nice");
    const std::int64_t a = library.addPhotoRow(row);
    const std::int64_t b = library.addPhotoRow(PhotoRow{});
    const std::int64_t c = library.addPhotoRow(PhotoRow{});
    library.addKeywords({QStringLiteral("Zebra")});
    library.setPhotoKeywords(a, {QStringLiteral("Acorn"), QStringLiteral("Zebra")});
    library.selectPhotos({a, c});
    library.trashPhoto(c);

    // The default list omits trashed photos, so 2 of the 3 rows appear, in insertion order a then
    // b.
    const std::vector<PhotoRecord> photos = library.list();
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].id, a);
    EXPECT_EQ(photos[0].imageFilename, QStringLiteral("a.jpg"));
    EXPECT_EQ(photos[0].imagePath, QStringLiteral("/elsewhere/a.jpg"));
    EXPECT_EQ(photos[0].date, row.date);
    EXPECT_EQ(photos[0].rating, 4);
    EXPECT_EQ(photos[0].comment, QStringLiteral("nice"));
    EXPECT_EQ(photos[0].keywords, (QStringList{QStringLiteral("Zebra"), QStringLiteral("Acorn")}))
        << "in the library's keyword order";
    EXPECT_TRUE(photos[0].selected);
    EXPECT_EQ(photos[1].id, b);
    EXPECT_FALSE(photos[1].selected);
    EXPECT_TRUE(photos[1].imageFilename.isEmpty());

    // list(true) returns only the trashed photos.
    const std::vector<PhotoRecord> trash = library.list(true);
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0].id, c);
    EXPECT_TRUE(trash[0].trashed);
    EXPECT_FALSE(trash[0].selected) << "a trashed photo leaves the selection";
    // photo() finds a photo even in the trash and returns an empty result for an unknown id.
    ASSERT_TRUE(library.photo(c));
    EXPECT_TRUE(library.photo(c)->trashed);
    EXPECT_FALSE(library.photo(9999));
}

TEST(PhotoLibraryTest, BadEditsThrowAndChangeNothing) {
    PhotoLibrary library = PhotoLibrary::create(home(QStringLiteral("L.photolibrary")));
    const std::int64_t a = library.addPhotoRow(PhotoRow{});
    const std::int64_t trashed = library.addPhotoRow(PhotoRow{});
    library.trashPhoto(trashed);
    library.addKeywords({QStringLiteral("One"), QStringLiteral("Two")});
    library.setPhotoKeywords(a, {QStringLiteral("One")});
    library.selectPhotos({a});
    library.setRating(a, 3);

    // Rating 6 is refused both here and by setRating below.
    PhotoRow badRow;
    badRow.rating = 6;
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* error;
    };
    const Case cases[] = {
        {"select an unknown id",
         [&] {
             // The batch mixes a known id with an unknown one; the whole call must throw.
             library.selectPhotos({a, 424242});
         },
         "No such photo"},
        {"select a trashed photo", [&] { library.selectPhotos({trashed}); }, "Photo in the trash"},
        {"rate too high", [&] { library.setRating(a, 6); }, "Invalid rating"},
        {"rate too low", [&] { library.setRating(a, -2); }, "Invalid rating"},
        {"rate an unknown id", [&] { library.setRating(424242, 1); }, "No such photo"},
        {"comment an unknown id", [&] { library.setComment(424242, "x"); }, "No such photo"},
        {"remove an unknown keyword",
         [&] {
             library.removeKeywords({QStringLiteral("One"), QStringLiteral("Three")});
         },
         "No such keyword"},
        {"add an empty keyword",
         [&] {
             library.addKeywords({QStringLiteral("New"), QString()});
         },
         "Invalid keyword"},
        {"add a row rated 6", [&] { library.addPhotoRow(badRow); }, "Invalid rating"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ScriptingError> error = errorOf(c.call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), QLatin1String(c.error));
    }
    // After every failed call the earlier state is intact: selection {a}, rating 3, keywords One
    // and Two, and one photo outside the trash.
    EXPECT_EQ(selectedIds(library), std::vector<std::int64_t>{a});
    EXPECT_EQ(library.photo(a)->rating, 3);
    EXPECT_EQ(library.keywords(), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_EQ(library.list().size(), 1u);
}

TEST(PhotoLibraryTest, RemovingAKeywordTakesItFromEveryPhoto) {
    PhotoLibrary library = PhotoLibrary::create(home(QStringLiteral("L.photolibrary")));
    const std::int64_t a = library.addPhotoRow(PhotoRow{});
    library.setPhotoKeywords(a, {QStringLiteral("Keep"), QStringLiteral("Drop")});
    library.removeKeywords({QStringLiteral("Drop")});
    EXPECT_EQ(library.keywords(), QStringList{QStringLiteral("Keep")});
    EXPECT_EQ(library.photo(a)->keywords, QStringList{QStringLiteral("Keep")});
}

TEST(PhotoLibraryTest, ALibraryDeletedWhileOpenFailsWithLibraryUnavailable) {
    PhotoLibrary library = PhotoLibrary::create(home(QStringLiteral("L.photolibrary")));
    // The folder is deleted while the library object is still open, so the next read must report
    // the loss instead of returning stale data.
    ASSERT_TRUE(QDir(library.path()).removeRecursively());
    const std::optional<ScriptingError> error = errorOf([&] { library.list(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->name(), QStringLiteral("Library unavailable"));
}

TEST(PhotoLibraryTest, TheStandInKeepsWhichLibraryIsOpenInItsStateFile) {
    const QString path = home(QStringLiteral("L.photolibrary"));
    PhotoLibrary::create(path);
    EXPECT_FALSE(StandInApplication::isRunning());
    EXPECT_FALSE(StandInApplication::openLibraryPath());

    StandInApplication::open(path);
    EXPECT_TRUE(StandInApplication::isRunning());
    EXPECT_EQ(StandInApplication::openLibraryPath(), path);
    // open() records the path in a state file under XDG_CONFIG_HOME/photolibrary.
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") +
                                  QStringLiteral("/photolibrary/state")));

    const std::optional<ScriptingError> error =
        errorOf([] { StandInApplication::open(home(QStringLiteral("nothing"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->name(), QStringLiteral("Not a library"));
    EXPECT_EQ(StandInApplication::openLibraryPath(), path) << "a failed open changes nothing";

    // quit() ends the running state that open() began.
    StandInApplication::quit();
    EXPECT_FALSE(StandInApplication::isRunning());
}

}  // namespace
