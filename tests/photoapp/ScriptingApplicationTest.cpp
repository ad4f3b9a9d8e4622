/*
 * Tests the scripting interface (application, library album, photos, keywords, selection) against
 * a real library on disk. The fixture creates a library with PhotoLibrary::create, opens it with
 * StandInApplication::open and only then takes an application reference by bundle identifier.
 * Tests change the library directly through m_library and check that scripting objects see each
 * change, and the other way round. Helpers open their own SQLite connections or run SQL as another
 * program to hold write locks and change the selection between requests. Failures are checked
 * through errorOf, which returns the ScriptingError a request fails with, by its name and reason.
 */
#include "photoapp/ScriptingApplication.h"

#include "photoapp/LibraryStore.h"
#include "photoapp/PhotoLibrary.h"
#include "platform/NullPlaceholder.h"
#include "tests/photoapp/ScriptingErrorOf.h"
#include "tests/support/SelectionMeddler.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <thread>

using namespace photoapp;
using photoapp::test::errorOf;

namespace {

// The bundle identifier the running application answers to. AnUnknownBundleIdentifierNeverRuns
// shows that any other identifier gives an application that is never running.
const QString kBundle = QStringLiteral("com.apple.iPhoto");

// Keeps the order of the photos, so tests can compare whole id sequences.
std::vector<std::int64_t> idsOf(const std::vector<PhotoRef>& photos) {
    std::vector<std::int64_t> ids;
    for (const PhotoRef& p : photos) {
        ids.push_back(p->id());
    }
    return ids;
}

// Keeps the keywords' order, which tests compare as whole lists.
QStringList namesOf(const std::vector<KeywordRef>& keywords) {
    QStringList names;
    for (const KeywordRef& k : keywords) {
        names.append(k->name());
    }
    return names;
}

// Holds the library's write lock from a connection of its own, as another
// program writing to the library would.
class WriteLock {
public:
    explicit WriteLock(const QString& libraryPath) {
        // BEGIN IMMEDIATE takes the write lock at once and keeps it until release. Other writers
        // wait for the busy timeout and then fail, while readers still go through (see
        // ALockedLibraryFailsAWriteWithLibraryLocked).
        sqlite3_open(LibraryStore::databasePath(libraryPath).toUtf8().constData(), &m_db);
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock() { release(); }
    // Can be called more than once: after the first call m_db is null. The destructor calls it
    // again, so an explicit release before the end of the scope is allowed.
    void release() {
        if (m_db != nullptr) {
            // Rolling back ends the empty transaction, and the lock is dropped before the
            // connection closes.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// Counts this process's open file descriptors through /proc/self/fd. Tests compare counts taken
// before and after many requests to detect leaked files.
int openDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
}

// Truncates the file before writing. The ASSERTs return from this void function at the first
// failure.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class ScriptingApplicationTest : public ::testing::Test {
protected:
    // The order matters: the library must exist before open, and open must come before the
    // application reference is used. m_library is an optional so it can be emplaced from the
    // factory's result.
    void SetUp() override {
        m_path = zul::test::testHome() + QStringLiteral("/Test.photolibrary");
        m_library.emplace(PhotoLibrary::create(m_path));
        StandInApplication::open(m_path);
        m_app = applicationWithBundleIdentifier(kBundle);
    }

    // Every photo gets the same date and size, with imagePath relative to the library.
    // properties() reports that path joined to m_path. Returns the new photo's id.
    std::int64_t addPhoto(const QString& name) {
        PhotoRow row;
        row.imageFilename = name;
        row.imagePath = QStringLiteral("Masters/") + name;
        row.originalPath = QStringLiteral("/originals/") + name;
        row.date = QDateTime(QDate(2020, 5, 17), QTime(10, 30, 0));
        row.width = 640;
        row.height = 480;
        return m_library->addPhotoRow(row);
    }

    // Searches the library album's photos linearly. Returns null when the id is absent, for
    // example after trashing, so tests call it only for ids that are still in the album.
    PhotoRef photo(std::int64_t id) {
        for (const PhotoRef& p : m_app->photoLibraryAlbum()->photos()) {
            if (p->id() == id) {
                return p;
            }
        }
        return nullptr;
    }

    QString m_path;
    std::optional<PhotoLibrary> m_library;
    ApplicationRef m_app;
};

TEST_F(ScriptingApplicationTest, NewLibraryIsRunningEmptyAndReportsVersion961) {
    EXPECT_TRUE(m_app->isRunning());
    // A newly created library stores version 9.6.1.
    EXPECT_EQ(m_app->version(), QStringLiteral("9.6.1"));
    EXPECT_EQ(m_app->photoLibraryAlbum()->countPhotos(), 0);
    EXPECT_TRUE(m_app->photoLibraryAlbum()->photos().empty());
    EXPECT_EQ(m_app->countSelection(), 0);
    EXPECT_TRUE(m_app->selection().empty());
    EXPECT_TRUE(m_app->keywords().empty());
    EXPECT_FALSE(m_app->importing());
}

TEST_F(ScriptingApplicationTest, VersionIsWhatTheLibraryStores) {
    // The version comes straight from the library, even when it is empty.
    for (const QString& version : {QStringLiteral("9.5.1"), QStringLiteral("10.0"), QString()}) {
        m_library->setVersion(version);
        EXPECT_EQ(m_app->version(), version);
    }
}

TEST_F(ScriptingApplicationTest, PhotosComeInLibraryOrderWithTheirProperties) {
    // b.jpg is added first, so the album's order (a, b, c) follows insertion, not file names.
    const std::int64_t a = addPhoto(QStringLiteral("b.jpg"));
    const std::int64_t b = addPhoto(QStringLiteral("a.jpg"));
    const std::int64_t c = addPhoto(QStringLiteral("c.jpg"));
    const AlbumRef album = m_app->photoLibraryAlbum();
    EXPECT_EQ(idsOf(album->photos()), (std::vector<std::int64_t>{a, b, c}));
    EXPECT_EQ(album->countPhotos(), 3);
    EXPECT_NE(a, album->id()) << "a photo id never names the library album";

    const std::optional<QVariantMap> record = photo(b)->properties();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value(kImageFilename), QVariant(QStringLiteral("a.jpg")));
    // kImagePath comes back absolute: the library path joined to the stored relative path.
    EXPECT_EQ(record->value(kImagePath), QVariant(m_path + QStringLiteral("/Masters/a.jpg")));
    EXPECT_EQ(record->value(kOriginalPath), QVariant(QStringLiteral("/originals/a.jpg")));
    EXPECT_EQ(record->value(kDate).toDateTime(), QDateTime(QDate(2020, 5, 17), QTime(10, 30, 0)));
    // The date is a QDateTime variant, not text. Width and height are qint64 variants.
    EXPECT_EQ(record->value(kDate).metaType(), QMetaType::fromType<QDateTime>());
    EXPECT_EQ(record->value(kWidth), QVariant(qint64{640}));
    EXPECT_EQ(record->value(kHeight), QVariant(qint64{480}));
    EXPECT_EQ(photo(b)->height(), 480);
}

TEST_F(ScriptingApplicationTest, AnEmptyImagePathStaysEmpty) {
    PhotoRow row;
    row.imageFilename = QStringLiteral("x.jpg");
    row.imagePath = QString();
    const std::optional<QVariantMap> record = photo(m_library->addPhotoRow(row))->properties();
    ASSERT_TRUE(record);
    // An empty stored path must not be joined to the library path, which would turn it into the
    // library folder.
    EXPECT_EQ(record->value(kImagePath), QVariant(QString())) << "not the library folder";
}

TEST_F(ScriptingApplicationTest, PropertiesRecordMayBeAbsentLackKeysOrHoldTheNullPlaceholder) {
    struct Case {
        const char* name;
        PhotoRow row;
        bool hasRecord;
        QStringList absent;
        QStringList null;
        std::int64_t height;
    };
    PhotoRow full;
    full.imageFilename = QStringLiteral("x.jpg");
    full.imagePath = QStringLiteral("/pictures/x.jpg");
    full.originalPath = QStringLiteral("/pictures/x.jpg");
    full.date = QDateTime(QDate(2021, 1, 2), QTime(3, 4, 5));
    full.width = 10;
    full.height = 20;
    // With hasProperties false, properties() returns no record at all and height() answers 0.
    PhotoRow noRecord = full;
    noRecord.hasProperties = false;
    PhotoRow lacking = full;
    // Fields that are reset leave their keys out of the record entirely.
    lacking.imagePath.reset();
    lacking.date.reset();
    lacking.height.reset();
    PhotoRow nulls = full;
    // nullKeys keeps those keys present but holding the platform's null placeholder. height() then
    // answers 0.
    nulls.nullKeys = {kImageFilename, kHeight, kWidth};
    const Case cases[] = {
        {"full", full, true, {}, {}, 20},
        {"no record", noRecord, false, {}, {}, 0},
        {"lacking keys", lacking, true, {kImagePath, kDate, kHeight}, {}, 0},
        {"null values", nulls, true, {}, {kImageFilename, kHeight, kWidth}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its own row, so one case cannot affect another.
        const PhotoRef p = photo(m_library->addPhotoRow(c.row));
        const std::optional<QVariantMap> record = p->properties();
        ASSERT_EQ(record.has_value(), c.hasRecord);
        EXPECT_EQ(p->height(), c.height);
        if (!record) {
            continue;
        }
        for (const QString& key :
             {kImageFilename, kImagePath, kOriginalPath, kDate, kHeight, kWidth}) {
            SCOPED_TRACE(key.toStdString());
            EXPECT_EQ(record->contains(key), !c.absent.contains(key));
            EXPECT_EQ(platform::isNullPlaceholder(record->value(key)), c.null.contains(key));
        }
    }
}

TEST_F(ScriptingApplicationTest, SelectionHoldsPhotosOrTheLibraryAlbum) {
    const std::int64_t a = addPhoto(QStringLiteral("a.jpg"));
    const std::int64_t b = addPhoto(QStringLiteral("b.jpg"));
    const std::int64_t c = addPhoto(QStringLiteral("c.jpg"));

    m_library->selectPhotos({c, a});
    EXPECT_EQ(m_app->countSelection(), 2);
    // The selection keeps the order it was given, c before a, and is not sorted.
    EXPECT_EQ(m_app->selectionIds(), (std::vector<std::int64_t>{c, a}));
    std::vector<ItemRef> items = m_app->selection();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->className(), QStringLiteral("photo"));
    EXPECT_TRUE(items[0]->equals(*photo(c)));
    EXPECT_FALSE(items[0]->equals(*photo(a)));

    // Selecting one photo replaces the whole selection.
    photo(b)->select();
    EXPECT_EQ(m_app->selectionIds(), (std::vector<std::int64_t>{b}));

    const AlbumRef album = m_app->photoLibraryAlbum();
    album->select();
    items = m_app->selection();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->className(), album->className());
    EXPECT_EQ(items[0]->className(), QStringLiteral("album"));
    EXPECT_TRUE(items[0]->equals(*album));
    EXPECT_FALSE(items[0]->equals(*photo(b)));
    // With the library album selected, selectionIds holds the album's own id.
    EXPECT_EQ(m_app->selectionIds(), (std::vector<std::int64_t>{album->id()}));

    m_library->selectNone();
    EXPECT_EQ(m_app->countSelection(), 0);
    m_library->selectAll();
    // selectAll gives the photos in library order.
    EXPECT_EQ(m_app->selectionIds(), (std::vector<std::int64_t>{a, b, c}));
}

TEST_F(ScriptingApplicationTest, KeywordReachesPhotosOnlyThroughTheSelection) {
    const std::int64_t a = addPhoto(QStringLiteral("a.jpg"));
    const std::int64_t b = addPhoto(QStringLiteral("b.jpg"));
    const std::int64_t c = addPhoto(QStringLiteral("c.jpg"));
    m_library->addKeywords({QStringLiteral("Existing")});

    m_library->selectPhotos({a, c});
    // assignKeywordString gives the keyword to every selected photo and creates it in the library
    // if it is new.
    m_app->assignKeywordString(QStringLiteral("Hash Duplicate"));
    photo(b)->select();
    m_app->assignKeywordString(QStringLiteral("Existing"));
    // Keyword names are case-sensitive, so "hash duplicate" is a third keyword distinct from "Hash
    // Duplicate".
    m_app->assignKeywordString(QStringLiteral("hash duplicate"));
    // Assigning "Existing" to b a second time still leaves it there once.
    m_app->assignKeywordString(QStringLiteral("Existing"));

    EXPECT_EQ(namesOf(m_app->keywords()),
              (QStringList{QStringLiteral("Existing"), QStringLiteral("Hash Duplicate"),
                           QStringLiteral("hash duplicate")}));
    EXPECT_EQ(namesOf(photo(a)->keywords()), QStringList{QStringLiteral("Hash Duplicate")});
    EXPECT_EQ(namesOf(photo(b)->keywords()),
              (QStringList{QStringLiteral("Existing"), QStringLiteral("hash duplicate")}))
        << "in the library's keyword order, each once";
    EXPECT_EQ(namesOf(photo(c)->keywords()), QStringList{QStringLiteral("Hash Duplicate")});

    // With the library album selected, the keyword is created in the library but no photo receives
    // it.
    m_app->photoLibraryAlbum()->select();
    m_app->assignKeywordString(QStringLiteral("ZUL Processed"));
    EXPECT_TRUE(namesOf(m_app->keywords()).contains(QStringLiteral("ZUL Processed")));
    for (const std::int64_t id : {a, b, c}) {
        EXPECT_FALSE(namesOf(photo(id)->keywords()).contains(QStringLiteral("ZUL Processed")));
    }
    // An empty keyword is refused with "Invalid keyword".
    EXPECT_EQ(errorOf([&] { m_app->assignKeywordString(QString()); })->name(),
              QStringLiteral("Invalid keyword"));
}

TEST_F(ScriptingApplicationTest, RemovingFromTheLibraryAlbumMovesToTheTrash) {
    const std::int64_t a = addPhoto(QStringLiteral("a.jpg"));
    const std::int64_t b = addPhoto(QStringLiteral("b.jpg"));
    m_library->selectPhotos({a, b});
    const PhotoRef trashed = photo(a);
    const AlbumRef album = m_app->photoLibraryAlbum();

    // Removing from the library album moves the photo to the trash and drops it from the
    // selection.
    trashed->removeFrom(*album);

    EXPECT_EQ(idsOf(album->photos()), std::vector<std::int64_t>{b});
    EXPECT_EQ(album->countPhotos(), 1);
    EXPECT_EQ(m_app->selectionIds(), std::vector<std::int64_t>{b});
    // list(true) returns only the trashed photos.
    const std::vector<PhotoRecord> trash = m_library->list(true);
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0].id, a);
    EXPECT_TRUE(trash[0].trashed);
    EXPECT_EQ(trashed->rating(), 0) << "a reference to a trashed photo still answers";
}

TEST_F(ScriptingApplicationTest, RatingsAndCommentsPassUnchangedAndBadRatingsChangeNothing) {
    const PhotoRef p = photo(addPhoto(QStringLiteral("a.jpg")));
    // -1 through 5 are stored as given.
    for (const std::int64_t rating : {-1, 0, 3, 5}) {
        p->setRating(rating);
        EXPECT_EQ(p->rating(), rating);
    }
    // Out-of-range ratings fail with "Invalid rating" and leave the last stored value, 5.
    for (const std::int64_t rating : {-2, 6}) {
        EXPECT_EQ(errorOf([&] { p->setRating(rating); })->name(), QStringLiteral("Invalid rating"));
        EXPECT_EQ(p->rating(), 5);
    }
    const QString comment = QStringLiteral("Kept: Ünïcode \"quoted\"\nsecond line");
    p->setComment(comment);
    EXPECT_EQ(p->comment(), comment);

    // Changes made directly to the library show up on the next request. A PhotoRef reads the
    // stored values each time rather than keeping copies.
    m_library->setRating(p->id(), 2);
    m_library->setComment(p->id(), QStringLiteral("changed by the user"));
    EXPECT_EQ(p->rating(), 2) << "a request sees what the user changed meanwhile";
    EXPECT_EQ(p->comment(), QStringLiteral("changed by the user"));
}

TEST_F(ScriptingApplicationTest, ImportReturnsBeforeItEndsAndImportingAnswersTrueMeanwhile) {
    const QString folder = zul::test::testHome() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    zul::test::TestPictures::writePattern(folder + QStringLiteral("/one.jpg"), 64, 48, 1);
    zul::test::TestPictures::setIptcKeywords(folder + QStringLiteral("/one.jpg"),
                                             {QStringLiteral("ZUL Unique")});
    // A 5000 ms busy timeout lets the background import wait for the lock to be released instead
    // of failing.
    LibraryStore::setBusyTimeout(5000);
    const AlbumRef album = m_app->photoLibraryAlbum();
    {
        WriteLock lock(m_path);  // the import cannot finish while this is held
        // importFrom returns before the import finishes, which is why importing() answers true
        // while the lock is held.
        album->importFrom(folder, true, *album);
        EXPECT_TRUE(m_app->importing());
        // The copy has its name in Masters/: the import goes on to the store,
        // which the lock holds.
        EXPECT_TRUE(zul::test::waitUntil(
            [&] {
                QDirIterator named(m_path + QStringLiteral("/Masters"), QDir::Files,
                                   QDirIterator::Subdirectories);
                while (named.hasNext()) {
                    // Names starting with a dot are skipped. Only a visible name counts as the
                    // copy having been named.
                    if (!named.nextFileInfo().fileName().startsWith(u'.')) {
                        return true;
                    }
                }
                return false;
            },
            "the import to name its copy"));
        EXPECT_TRUE(m_app->importing());
    }
    // Once the lock is released the import completes. It adds one photo and the keyword read from
    // the picture's IPTC data.
    EXPECT_TRUE(zul::test::waitUntil([&] { return !m_app->importing(); }, "the import to end"));
    EXPECT_EQ(album->countPhotos(), 1);
    EXPECT_EQ(namesOf(m_app->keywords()), QStringList{QStringLiteral("ZUL Unique")});
}

TEST_F(ScriptingApplicationTest, ANotRunningApplicationAnswersOnlyIsRunningAndItsVersion) {
    const AlbumRef album = m_app->photoLibraryAlbum();
    const PhotoRef p = photo(addPhoto(QStringLiteral("a.jpg")));
    // Quitting affects references taken earlier and references taken afresh alike.
    StandInApplication::quit();

    EXPECT_FALSE(m_app->isRunning());
    EXPECT_FALSE(applicationWithBundleIdentifier(kBundle)->isRunning());
    // The version is the installed application's: a new library's version.
    m_library->setVersion(QStringLiteral("9.5.1"));
    EXPECT_EQ(m_app->version(), QStringLiteral("9.6.1"));
    // Every request other than isRunning and version fails with "Application not running".
    const std::function<void()> requests[] = {
        [&] { m_app->selection(); },
        [&] { m_app->countSelection(); },
        [&] { m_app->photoLibraryAlbum(); },
        [&] { m_app->keywords(); },
        [&] { m_app->importing(); },
        [&] { m_app->assignKeywordString(QStringLiteral("k")); },
        [&] { album->countPhotos(); },
        [&] { p->properties(); },
        [&] { p->setRating(1); },
    };
    for (const auto& request : requests) {
        const std::optional<ScriptingError> error = errorOf(request);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), QStringLiteral("Application not running"));
    }

    // References taken before the quit work again once the same library is reopened.
    StandInApplication::open(m_path);
    EXPECT_TRUE(m_app->isRunning());
    EXPECT_EQ(p->properties()->value(kImageFilename), QVariant(QStringLiteral("a.jpg")));
}

TEST_F(ScriptingApplicationTest, AnUnknownBundleIdentifierNeverRuns) {
    const ApplicationRef other = applicationWithBundleIdentifier(QStringLiteral("org.example.x"));
    EXPECT_FALSE(other->isRunning());
    // The version request on an unknown application fails with "Application not found" rather than
    // answering.
    EXPECT_EQ(errorOf([&] { other->version(); })->name(), QStringLiteral("Application not found"));
}

TEST_F(ScriptingApplicationTest, RequestsFollowTheLibraryTheApplicationHasOpen) {
    const QString otherPath = zul::test::testHome() + QStringLiteral("/Other.photolibrary");
    PhotoLibrary other = PhotoLibrary::create(otherPath);
    other.setVersion(QStringLiteral("9.4.3"));
    // Two default rows are enough to tell the libraries apart by their photo count.
    other.addPhotoRow(PhotoRow{});
    other.addPhotoRow(PhotoRow{});

    // Existing application references follow whichever library is open now.
    StandInApplication::open(otherPath);
    EXPECT_EQ(m_app->version(), QStringLiteral("9.4.3"));
    EXPECT_EQ(m_app->photoLibraryAlbum()->countPhotos(), 2);
    StandInApplication::open(m_path);
    EXPECT_EQ(m_app->version(), QStringLiteral("9.6.1"));
    EXPECT_EQ(m_app->photoLibraryAlbum()->countPhotos(), 0);
}

TEST_F(ScriptingApplicationTest, ALibraryDeletedUnderARunFailsEveryRequestWithoutACrash) {
    const PhotoRef p = photo(addPhoto(QStringLiteral("a.jpg")));
    const AlbumRef album = m_app->photoLibraryAlbum();
    ASSERT_TRUE(QDir(m_path).removeRecursively());

    // The application still reports that it is running, but each request that needs the library
    // fails with "Library unavailable" and a reason naming its path. This includes p->id().
    EXPECT_TRUE(m_app->isRunning()) << "the application runs on without its library";
    const std::function<void()> requests[] = {
        [&] { p->properties(); },       [&] { p->keywords(); },    [&] { p->setRating(2); },
        [&] { album->photos(); },       [&] { m_app->version(); }, [&] { p->id(); },
        [&] { m_app->selectionIds(); },
    };
    for (const auto& request : requests) {
        const std::optional<ScriptingError> error = errorOf(request);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), QStringLiteral("Library unavailable"));
        EXPECT_TRUE(error->reason().contains(m_path)) << error->reason().toStdString();
    }
}

TEST_F(ScriptingApplicationTest, ALockedLibraryFailsAWriteWithLibraryLocked) {
    const PhotoRef p = photo(addPhoto(QStringLiteral("a.jpg")));
    // The 100 ms busy timeout keeps the failing write short.
    LibraryStore::setBusyTimeout(100);
    WriteLock lock(m_path);
    const std::optional<ScriptingError> error = errorOf([&] { p->setRating(4); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->name(), QStringLiteral("Library locked"));
    // The rating read still works while the write lock is held, and shows the write did not
    // happen.
    EXPECT_EQ(p->rating(), 0) << "readers are not blocked by a writer";
    lock.release();
    // After release the same write succeeds.
    p->setRating(4);
    EXPECT_EQ(p->rating(), 4);
}

TEST_F(ScriptingApplicationTest, ObjectsMadeOnOneThreadServeRequestsFromOthers) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(addPhoto(QStringLiteral("p%1.jpg").arg(i)));
    }
    const std::vector<PhotoRef> photos = m_app->photoLibraryAlbum()->photos();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // Each of the 4 threads reads all 20 photos for 5 rounds and writes the comment on photo t
        // only. Wrong answers and any exception add to failures instead of ending the thread.
        threads.emplace_back([&, t] {
            try {
                for (int round = 0; round < 5; ++round) {
                    for (size_t i = 0; i < photos.size(); ++i) {
                        const std::optional<QVariantMap> record = photos[i]->properties();
                        if (!record || record->value(kImageFilename).toString() !=
                                           QStringLiteral("p%1.jpg").arg(i)) {
                            ++failures;
                        }
                    }
                    photos[size_t(t)]->setComment(QStringLiteral("thread %1").arg(t));
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // Only thread 3 writes photos[3], so its last comment must be "thread 3".
    EXPECT_EQ(photos[3]->comment(), QStringLiteral("thread 3"));
}

}  // namespace

namespace {

TEST_F(ScriptingApplicationTest, ADamagedDatabaseFailsEveryActivationWithoutKeepingFilesOpen) {
    struct Case {
        const char* name;
        std::function<void(const QString& database)> damage;
        const char* error;
    };
    // Each case damages the database in a different way, and each must be reported as "Not a
    // library".
    const Case cases[] = {
        {"not a database",
         [](const QString& database) { writeFile(database, QByteArray(8192, 'x')); },
         "Not a library"},
        {"a damaged header",
         [](const QString& database) {
             QFile file(database);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Overwrites 8 bytes of the header, starting at offset 16.
             file.seek(16);
             file.write(QByteArray(8, '\xff'));  // page size, format versions
         },
         "Not a library"},
        {"a database of another program",
         [](const QString& database) {
             // Replaces the library with a valid SQLite database that lacks the library's tables.
             QFile::remove(database);
             sqlite3* db = nullptr;
             sqlite3_open(database.toUtf8().constData(), &db);
             sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "Not a library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own library, named after the case.
        const QString path =
            zul::test::testHome() + QStringLiteral("/%1.photolibrary").arg(QLatin1String(c.name));
        PhotoLibrary::create(path);
        StandInApplication::open(path);
        c.damage(LibraryStore::databasePath(path));
        // The -wal and -shm files are removed so SQLite cannot rebuild the old contents from them.
        QFile::remove(LibraryStore::databasePath(path) + QStringLiteral("-wal"));
        QFile::remove(LibraryStore::databasePath(path) + QStringLiteral("-shm"));

        // Each activation of ZUL asks a new application object for its counts.
        const auto activate = [&] {
            const ApplicationRef app = applicationWithBundleIdentifier(kBundle);
            const std::optional<ScriptingError> error = errorOf([&] { app->countSelection(); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->name(), QLatin1String(c.error)) << error->reason().toStdString();
        };
        activate();  // lets go of the connections to the library before the damage
        // The baseline is taken after one activation. The 100 activations after it must leave the
        // count unchanged, so no failed activation keeps a file open.
        const int before = openDescriptors();
        for (int activation = 0; activation < 100; ++activation) {
            activate();
        }
        EXPECT_EQ(openDescriptors(), before);
    }
}

}  // namespace

namespace {

// Changes the selection as another program would between two requests.
void selectFromOutside(const QString& libraryPath, const char* sql) {
    // Runs the SQL through executeAsAnotherProgram. Callers write it against the library's
    // selection and photo tables.
    zul::test::executeAsAnotherProgram(libraryPath, QString::fromLatin1(sql));
}

TEST_F(ScriptingApplicationTest, AReferenceKeepsItsLibraryWhileAnotherIsOpen) {
    const std::int64_t a = addPhoto(QStringLiteral("a.jpg"));
    addPhoto(QStringLiteral("b.jpg"));
    const PhotoRef p = photo(a);
    const AlbumRef album = m_app->photoLibraryAlbum();
    m_library->selectPhotos({a});
    const std::vector<ItemRef> selected = m_app->selection();

    // Ids start anew in every library: the other one has a photo with the
    // same id.
    const QString otherPath = zul::test::testHome() + QStringLiteral("/Other.photolibrary");
    PhotoLibrary other = PhotoLibrary::create(otherPath);
    PhotoRow row;
    row.imageFilename = QStringLiteral("other.jpg");
    // Ids start anew in each library, so the other library's first photo has the same id a.
    ASSERT_EQ(other.addPhotoRow(row), a);
    other.addPhotoRow(row);
    other.selectPhotos({a});
    StandInApplication::open(otherPath);

    // A reference from the first library must fail with "No such photo", naming the first
    // library's path. It must never act on the other library's photo that has the same id.
    const std::function<void()> requests[] = {
        [&] { p->id(); },
        [&] { p->properties(); },
        [&] { p->keywords(); },
        [&] { p->rating(); },
        [&] { p->setRating(5); },
        [&] { p->comment(); },
        [&] { p->setComment(QStringLiteral("not here")); },
        [&] { p->height(); },
        [&] { p->select(); },
        [&] { p->removeFrom(*m_app->photoLibraryAlbum()); },
        [&] { selected[0]->select(); },
        [&] { m_app->assignKeywordString(QStringLiteral("k"), selected); },
        [&] { m_app->select(selected); },
    };
    for (const auto& request : requests) {
        const std::optional<ScriptingError> error = errorOf(request);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), QStringLiteral("No such photo"));
        EXPECT_TRUE(error->reason().contains(m_path)) << error->reason().toStdString();
    }
    // Album references from the first library fail with "No such album" in the same way.
    for (const auto& request : std::initializer_list<std::function<void()>>{
             [&] { album->photos(); }, [&] { album->countPhotos(); }, [&] { album->select(); },
             [&] { m_app->photoLibraryAlbum()->photos()[0]->removeFrom(*album); }}) {
        const std::optional<ScriptingError> error = errorOf(request);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), QStringLiteral("No such album"));
        EXPECT_TRUE(error->reason().contains(m_path)) << error->reason().toStdString();
    }
    // The other library's photos still have their default rating, comment and keywords, and its
    // trash is empty. So no refused request reached it.
    const std::vector<PhotoRecord> untouched = other.list();
    ASSERT_EQ(untouched.size(), 2u);
    EXPECT_EQ(untouched[0].rating, 0);
    EXPECT_EQ(untouched[0].comment, QString());
    EXPECT_TRUE(untouched[0].keywords.isEmpty());
    // The application now reads the other library's selection, which holds id a.
    EXPECT_EQ(m_app->selectionIds(), std::vector<std::int64_t>{a});
    EXPECT_TRUE(other.list(true).empty());

    // The library opened again is the same library.
    StandInApplication::open(m_path);
    p->setRating(3);
    EXPECT_EQ(p->rating(), 3);
    EXPECT_EQ(album->countPhotos(), 2);
    EXPECT_TRUE(selected[0]->equals(*p));
}

TEST_F(ScriptingApplicationTest, ALibraryMadeAnewAtTheSamePathIsAnotherLibrary) {
    const PhotoRef p = photo(addPhoto(QStringLiteral("a.jpg")));
    ASSERT_TRUE(QDir(m_path).removeRecursively());
    // The library made anew at the same path is empty except for one default row.
    PhotoLibrary::create(m_path).addPhotoRow(PhotoRow{});
    StandInApplication::open(m_path);

    // The old reference is refused with "No such photo". Its stored id alone does not let it reach
    // a library made anew.
    const std::optional<ScriptingError> error = errorOf([&] { p->setRating(2); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->name(), QStringLiteral("No such photo"));
    EXPECT_EQ(PhotoLibrary::open(m_path).list()[0].rating, 0);
}

TEST_F(ScriptingApplicationTest, AnAssignmentNamingTheSelectionIsRefusedOnceItChanged) {
    const std::int64_t a = addPhoto(QStringLiteral("a.jpg"));
    const std::int64_t b = addPhoto(QStringLiteral("b.jpg"));
    const std::int64_t c = addPhoto(QStringLiteral("c.jpg"));
    struct Case {
        const char* name;
        std::vector<std::int64_t> expected;
        const char* outside;  // what another program does after the select
        bool assigned;
    };
    // Each case selects a first, then may change the selection through SQL, then assigns a keyword
    // naming the expected items. The assignment succeeds only when the expected items equal the
    // current selection. In the last case {a, b} does not match the selection {a}.
    const Case cases[] = {
        {"unchanged", {a}, nullptr, true},
        {"every photo selected", {a}, "INSERT INTO selection (item_id) VALUES (3), (4)", false},
        {"another photo selected", {a}, "UPDATE selection SET item_id = 4", false},
        {"nothing selected", {a}, "DELETE FROM selection", false},
        {"the library album selected",
         {a},
         "UPDATE selection SET item_id = 1, is_album = 1",
         false},
        {"two photos expected, one selected", {a, b}, nullptr, false},
    };
    int round = 0;
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        // Each round uses a new keyword, so a keyword left by one round cannot make a later round
        // pass.
        const QString keyword = QStringLiteral("Keyword %1").arg(++round);
        photo(a)->select();
        if (step.outside != nullptr) {
            selectFromOutside(m_path, step.outside);
        }
        std::vector<ItemRef> expected;
        for (const std::int64_t id : step.expected) {
            expected.push_back(photo(id));
        }
        // The selection is recorded before the assignment. Only these photos may receive the
        // keyword, and only when it is assigned.
        const std::vector<std::int64_t> selectedBefore = m_app->selectionIds();
        const std::optional<ScriptingError> error =
            errorOf([&] { m_app->assignKeywordString(keyword, expected); });
        // Exactly the refused cases fail, each with "Selection changed". A refusal creates no
        // keyword either.
        EXPECT_EQ(!error, step.assigned);
        if (error) {
            EXPECT_EQ(error->name(), QStringLiteral("Selection changed"));
            EXPECT_FALSE(namesOf(m_app->keywords()).contains(keyword))
                << "a refused assignment makes no keyword";
        }
        for (const std::int64_t id : {a, b, c}) {
            const bool selected = std::count(selectedBefore.begin(), selectedBefore.end(), id) > 0;
            EXPECT_EQ(namesOf(photo(id)->keywords()).contains(keyword), step.assigned && selected);
        }
    }
}

TEST_F(ScriptingApplicationTest, SelectingAListLeavesOutWhatLeftTheLibraryAlbum) {
    const std::int64_t a = addPhoto(QStringLiteral("a.jpg"));
    const std::int64_t b = addPhoto(QStringLiteral("b.jpg"));
    const std::int64_t c = addPhoto(QStringLiteral("c.jpg"));
    const PhotoRef pa = photo(a), pb = photo(b), pc = photo(c);
    const AlbumRef album = m_app->photoLibraryAlbum();

    // Duplicates are dropped and the first position kept: {pc, pa, pc} selects c then a.
    m_app->select({pc, pa, pc});
    EXPECT_EQ(m_app->selectionIds(), (std::vector<std::int64_t>{c, a}));
    m_app->select({album});
    ASSERT_EQ(m_app->selection().size(), 1u);
    EXPECT_TRUE(m_app->selection()[0]->equals(*album));
    // An empty list clears the selection.
    m_app->select({});
    EXPECT_EQ(m_app->countSelection(), 0);

    pb->removeFrom(*album);
    selectFromOutside(m_path, "DELETE FROM photo WHERE id = 4");
    // The photo trashed with removeFrom and the row deleted outside are both left out, so only a
    // is selected.
    m_app->select({pa, pb, pc});
    EXPECT_EQ(m_app->selectionIds(), std::vector<std::int64_t>{a})
        << "the trashed photo and the deleted one are left out";
}

}  // namespace
