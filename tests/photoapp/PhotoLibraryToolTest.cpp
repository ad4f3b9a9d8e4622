/*
 * Runs the photolibrary command-line tool end to end, as separate processes found on PATH, and
 * checks its stdout, stderr and exit status for each command. The helpers build on one another:
 * photolibrary runs one command and captures an Outcome, ok also expects exit 0 with an empty
 * stderr, and listJson parses the array printed by `list --json`. The fixture gives every test the
 * same library path and picture folder under the test home. makeLibrary creates, opens and fills a
 * library for tests that need one already running. Several tests check the tool's effects through
 * the in-process scripting interface (applicationWithBundleIdentifier, StandInApplication), so the
 * tool and the test see the same open library. Tests that need private mounts either fall back to
 * permission bits or skip when zul::test::PrivateMounts::unavailable returns a reason.
 */
#include "photoapp/PhotoLibrary.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

using namespace photoapp;

namespace {

// Holds what one run of the tool produced. exitCode keeps -1 when the process did not exit
// normally, for example after a crash or a timeout, so a test expecting 0 or 1 fails instead of
// reading a code that means nothing.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool found on PATH, as a user would; through `starter` (a
// program and its arguments that runs the rest) when one is given.
Outcome photolibrary(const QStringList& arguments, const QStringList& starter = {}) {
    // The starter goes first, so a command like {"setpriv", ..., "photolibrary", args} runs the
    // tool as setpriv's argument. With an empty starter, command.front() is "photolibrary" itself.
    const QStringList command = starter + QStringList{QStringLiteral("photolibrary")} + arguments;
    QProcess process;
    process.start(command.front(), command.mid(1));
    // Waits at most 30 seconds. A timeout records a failure that names the arguments, but the
    // function still goes on to read whatever output exists.
    EXPECT_TRUE(process.waitForFinished(30000)) << arguments.join(' ').toStdString();
    Outcome o;
    // A process that did not exit normally reports -1, never the value of exitCode(), which has no
    // meaning in that case.
    o.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    o.out = QString::fromUtf8(process.readAllStandardOutput());
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

// Runs a command that must succeed, meaning exit 0 and nothing on stderr. Both checks are
// non-fatal expectations, so the calling test goes on with the returned outcome even when they
// fail.
Outcome ok(const QStringList& arguments) {
    const Outcome o = photolibrary(arguments);
    EXPECT_EQ(o.exitCode, 0) << arguments.join(' ').toStdString() << ": " << o.err.toStdString();
    EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
    return o;
}

// Appends extra options such as --trash after `list --json`. On a parse error the document is null
// and array() is empty, so a later size check fails instead of the test indexing into garbage.
QJsonArray listJson(const QStringList& extra = {}) {
    const Outcome o = ok(QStringList{QStringLiteral("list"), QStringLiteral("--json")} + extra);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(o.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << o.out.toStdString();
    return document.array();
}

// A HEIF picture (or AVIF, by the suffix) whose first box claims a size of
// 0xfffffff0 bytes.
void writeHeifWithBadFirstBox(const QString& path) {
    // Writes a real picture first, then opens it ReadWrite without Truncate. The four-byte write
    // then replaces only the leading size field and leaves the rest of the image data as it was.
    zul::test::TestPictures::writePattern(path, 64, 48, 5);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(QByteArray("\xff\xff\xff\xf0", 4)), 4);
}

class PhotoLibraryToolTest : public ::testing::Test {
protected:
    // Every test gets the same two paths. The sub folder is created but stays empty unless a test
    // writes into it. ImportFailsOnlyWhenNothingGivenWasImported relies on that for its "no files
    // in it or below it" case.
    void SetUp() override {
        m_library = zul::test::testHome() + QStringLiteral("/Tool.photolibrary");
        m_pictures = zul::test::testHome() + QStringLiteral("/pictures");
        QDir().mkpath(m_pictures + QStringLiteral("/sub"));
    }

    // A running library with two pictures and a text file imported.
    void makeLibrary() {
        // The order matters: create makes the folder, open makes it the running library, and only
        // then can import add to it. Without an open library, list fails with "no library is open"
        // (see BadInputGivesOneLineOnStderrAndChangesNothing).
        ok({QStringLiteral("create"), m_library});
        ok({QStringLiteral("open"), m_library});
        const QString first = m_pictures + QStringLiteral("/first.jpg");
        zul::test::TestPictures::writePattern(first, 40, 30, 1);
        // first.jpg carries an EXIF date of 2020-01-02 03:04:05 and the IPTC keyword "Embedded".
        // Listings can therefore show that the import reads embedded metadata rather than file
        // times.
        zul::test::TestPictures::setExifDate(first, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        zul::test::TestPictures::setIptcKeywords(first, {QStringLiteral("Embedded")});
        // second.png sits in sub/, so a correct import must walk into subfolders to report 2
        // photos.
        zul::test::TestPictures::writePattern(m_pictures + QStringLiteral("/sub/second.png"), 20,
                                              10, 2);
        // notes.txt is the file the import must skip. It produces the single "Skipped ...: not a
        // picture" line the import test looks for.
        zul::test::TestPictures::writeBytes(m_pictures + QStringLiteral("/notes.txt"), "text");
        // Keeps the import's own report so tests can inspect it after makeLibrary returns.
        m_import = ok({QStringLiteral("import"), m_pictures});
    }

    QString m_library;
    QString m_pictures;
    Outcome m_import;
};

TEST_F(PhotoLibraryToolTest, WithoutArgumentsOrWithHelpItPrintsUsage) {
    // Both an empty argument list and --help go through ok, so each must exit 0 with nothing on
    // stderr. Each command name is only checked as a substring of the usage text.
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("--help")}}) {
        const Outcome o = ok(args);
        EXPECT_TRUE(o.out.startsWith(QStringLiteral("Usage: photolibrary"))) << o.out.toStdString();
        for (const char* command : {"create", "open", "quit", "status", "import", "list", "select",
                                    "keywords", "rate", "comment", "version"}) {
            EXPECT_TRUE(o.out.contains(QLatin1String(command))) << command;
        }
    }
}

TEST_F(PhotoLibraryToolTest, ImportReportsWhatItImportedAndWhatItSkipped) {
    makeLibrary();
    // The count counts only the two pictures. notes.txt appears only as a Skipped line that names
    // its full path.
    EXPECT_TRUE(m_import.out.contains(QStringLiteral("Imported 2 photos.")))
        << m_import.out.toStdString();
    EXPECT_TRUE(m_import.out.contains(
        QStringLiteral("Skipped %1/notes.txt: not a picture").arg(m_pictures)))
        << m_import.out.toStdString();

    // The tool lists first.jpg before sub/second.png. Both this test and
    // EditsAreSeenByTheListAndTheScriptingInterface rely on index 0 being first.jpg.
    const QJsonArray photos = listJson();
    ASSERT_EQ(photos.size(), 2);
    const QJsonObject first = photos[0].toObject();
    // Sorting the keys and comparing whole lists fails on any added or missing field, not only on
    // a missing one.
    QStringList keys = first.keys();
    keys.sort();
    EXPECT_EQ(keys,
              (QStringList{"comment", "date", "height", "id", "imageFilename", "imagePath",
                           "keywords", "originalPath", "rating", "selected", "trashed", "width"}));
    EXPECT_EQ(first[QStringLiteral("imageFilename")].toString(), QStringLiteral("first.jpg"));
    EXPECT_EQ(first[QStringLiteral("originalPath")].toString(),
              m_pictures + QStringLiteral("/first.jpg"));
    // imagePath points at the copy inside the library's Masters folder and is compared against the
    // canonical library path. originalPath, by contrast, keeps the source path exactly as given.
    EXPECT_TRUE(first[QStringLiteral("imagePath")].toString().startsWith(
        QDir(m_library).canonicalPath() + QStringLiteral("/Masters/")));
    // The date comes back as ISO text and must parse to the same EXIF date that makeLibrary wrote.
    EXPECT_EQ(QDateTime::fromString(first[QStringLiteral("date")].toString(), Qt::ISODate),
              QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(first[QStringLiteral("width")].toInt(), 40);
    EXPECT_EQ(first[QStringLiteral("height")].toInt(), 30);
    EXPECT_EQ(first[QStringLiteral("rating")].toInt(), 0);
    EXPECT_EQ(first[QStringLiteral("keywords")].toArray(), QJsonArray{QStringLiteral("Embedded")});
    EXPECT_FALSE(first[QStringLiteral("trashed")].toBool());
    EXPECT_FALSE(first[QStringLiteral("selected")].toBool());
    EXPECT_EQ(photos[1].toObject()[QStringLiteral("imageFilename")].toString(),
              QStringLiteral("second.png"));
}

TEST_F(PhotoLibraryToolTest, EditsAreSeenByTheListAndTheScriptingInterface) {
    makeLibrary();
    const QJsonArray before = listJson();
    // Ids are read from the listing and turned into text because the tool takes them as
    // command-line arguments.
    const QString first = QString::number(before[0].toObject()[QStringLiteral("id")].toInteger());
    const QString second = QString::number(before[1].toObject()[QStringLiteral("id")].toInteger());

    // -1 is the lowest rating the tool accepts. BadInputGivesOneLineOnStderrAndChangesNothing
    // shows that -2 and 6 are refused as outside -1 to 5.
    ok({QStringLiteral("rate"), first, QStringLiteral("-1")});
    ok({QStringLiteral("comment"), second, QStringLiteral("a comment with spaces")});
    // `keywords add` takes several names, each of which may contain spaces. It adds them to the
    // library's keyword list only: no photo gains them. So once "Embedded" is removed, first.jpg
    // has no keywords left (checked below).
    ok({QStringLiteral("keywords"), QStringLiteral("add"), QStringLiteral("Hash Original"),
        QStringLiteral("ZUL Unique")});
    ok({QStringLiteral("keywords"), QStringLiteral("remove"), QStringLiteral("Embedded")});
    ok({QStringLiteral("select"), second});
    ok({QStringLiteral("version"), QStringLiteral("10.0")});

    // The keywords are printed one per line, each ending in a newline, with "Embedded" gone.
    EXPECT_EQ(ok({QStringLiteral("keywords")}).out, QStringLiteral("Hash Original\nZUL Unique\n"));
    EXPECT_EQ(ok({QStringLiteral("version")}).out, QStringLiteral("10.0\n"));
    const QJsonArray after = listJson();
    EXPECT_EQ(after[0].toObject()[QStringLiteral("rating")].toInt(), -1);
    EXPECT_TRUE(after[0].toObject()[QStringLiteral("keywords")].toArray().isEmpty());
    EXPECT_EQ(after[1].toObject()[QStringLiteral("comment")].toString(),
              QStringLiteral("a comment with spaces"));
    EXPECT_TRUE(after[1].toObject()[QStringLiteral("selected")].toBool());

    // The same library, reached through the scripting interface, must show the version set by the
    // tool and the photo selected by the tool.
    const ApplicationRef app = applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"));
    EXPECT_EQ(app->version(), QStringLiteral("10.0"));
    EXPECT_EQ(app->selectionIds(), std::vector<std::int64_t>{second.toLongLong()});
    // `select album` selects the library album itself, so the selection holds one item of class
    // "album". `all` and `none` then replace the selection as a whole.
    ok({QStringLiteral("select"), QStringLiteral("album")});
    ASSERT_EQ(app->selection().size(), 1u);
    EXPECT_EQ(app->selection()[0]->className(), QStringLiteral("album"));
    ok({QStringLiteral("select"), QStringLiteral("all")});
    EXPECT_EQ(app->countSelection(), 2);
    ok({QStringLiteral("select"), QStringLiteral("none")});
    EXPECT_EQ(app->countSelection(), 0);

    // Removing a photo from the library album through the scripting interface moves it to the
    // trash. `list --trash` shows only trashed photos and the plain list leaves them out, so one
    // photo remains, and it is second.png.
    app->photoLibraryAlbum()->photos()[0]->removeFrom(*app->photoLibraryAlbum());
    const QJsonArray trash = listJson({QStringLiteral("--trash")});
    ASSERT_EQ(trash.size(), 1);
    EXPECT_TRUE(trash[0].toObject()[QStringLiteral("trashed")].toBool());
    EXPECT_EQ(listJson().size(), 1);
    EXPECT_TRUE(ok({QStringLiteral("list")}).out.contains(QStringLiteral("second.png")));
}

TEST_F(PhotoLibraryToolTest, OpenQuitAndStatusDriveTheRunningApplication) {
    // The application reference is taken before anything runs. It keeps answering isRunning
    // correctly as the tool later opens and quits.
    const ApplicationRef app = applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"));
    EXPECT_EQ(ok({QStringLiteral("status")}).out, QStringLiteral("Running: no\n"));
    ok({QStringLiteral("create"), m_library});
    ok({QStringLiteral("open"), m_library});
    EXPECT_TRUE(app->isRunning());
    const QString status = ok({QStringLiteral("status")}).out;
    EXPECT_TRUE(status.contains(QStringLiteral("Running: yes"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QDir(m_library).canonicalPath())) << status.toStdString();
    // A newly created library reports version 9.6.1 in the status.
    EXPECT_TRUE(status.contains(QStringLiteral("Version: 9.6.1"))) << status.toStdString();

    ok({QStringLiteral("quit")});
    EXPECT_FALSE(app->isRunning());
    EXPECT_EQ(ok({QStringLiteral("status")}).out, QStringLiteral("Running: no\n"));
    // Quitting when nothing is running still exits 0 with an empty stderr, because it goes through
    // ok.
    ok({QStringLiteral("quit")});
}

TEST_F(PhotoLibraryToolTest, BadInputGivesOneLineOnStderrAndChangesNothing) {
    // Runs before any library is opened, so it shows the error reported when no library is open.
    const Outcome notOpen = photolibrary({QStringLiteral("list")});
    EXPECT_NE(notOpen.exitCode, 0);
    EXPECT_TRUE(notOpen.err.contains(QStringLiteral("no library is open")));

    makeLibrary();
    // Selects the first photo so that the "selected" field in listBefore is set. A refused command
    // that cleared or changed the selection would then show up in the comparison at the end.
    ok({QStringLiteral("select"), QString::number(listJson()[0].toObject()["id"].toInteger())});
    const QString id = QString::number(listJson()[0].toObject()[QStringLiteral("id")].toInteger());
    const QString listBefore = ok({QStringLiteral("list"), QStringLiteral("--json")}).out;
    const QString keywordsBefore = ok({QStringLiteral("keywords")}).out;
    QDir().mkpath(zul::test::testHome() + QStringLiteral("/plain"));

    struct Case {
        QStringList args;
        const char* message;
    };
    // Each case pairs arguments the tool must refuse with a substring of its error line. id names
    // a real photo, so only the other argument is at fault. 424242 is an id that the library never
    // reaches in this test.
    const Case cases[] = {
        {{"rate", "424242", "3"}, "no photo with id 424242"},
        {{"rate", id, "6"}, "between -1 and 5"},
        {{"rate", id, "-2"}, "between -1 and 5"},
        {{"rate", id, "three"}, "not a rating"},
        {{"rate", "x", "3"}, "not a photo id"},
        {{"rate", id}, "usage: photolibrary rate ID N"},
        {{"comment", "424242", "text"}, "no photo with id 424242"},
        {{"select", id, "424242"}, "no photo with id 424242"},
        {{"select", "everything"}, "not a photo id"},
        {{"keywords", "remove", "Embedded", "Unknown"}, "no keyword \"Unknown\""},
        {{"keywords", "rename", "A"}, "usage: photolibrary keywords"},
        {{"import", m_pictures, "/no/such/file.jpg"}, "no such file or folder"},
        {{"open", zul::test::testHome() + "/plain"}, "is not a photo library"},
        {{"open", "/no/such/library.photolibrary"}, "is not a photo library"},
        {{"create", zul::test::testHome() + "/Other"}, "must end in \".photolibrary\""},
        {{"create", m_library}, "exists already"},
        {{"list", "--xml"}, "usage: photolibrary list"},
        {{"version", "1", "2"}, "usage: photolibrary version"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // For every refusal the rules are the same: a non-zero exit, nothing on stdout, and
        // exactly one newline-terminated line on stderr starting with "photolibrary: ".
        const Outcome o = photolibrary(c.args);
        EXPECT_NE(o.exitCode, 0);
        EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
        EXPECT_TRUE(o.err.startsWith(QStringLiteral("photolibrary: "))) << o.err.toStdString();
        EXPECT_EQ(o.err.count(QLatin1Char('\n')), 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QLatin1String(c.message))) << o.err.toStdString();
    }
    // After all refusals the listing, the keywords and the open library are exactly as before. In
    // particular, a failed open did not switch libraries and a failed create over m_library did
    // not touch it.
    EXPECT_EQ(ok({QStringLiteral("list"), QStringLiteral("--json")}).out, listBefore);
    EXPECT_EQ(ok({QStringLiteral("keywords")}).out, keywordsBefore);
    EXPECT_EQ(StandInApplication::openLibraryPath(), QDir(m_library).canonicalPath());
}

// Whatever it was given, an import that imports nothing ends with status 1
// and says why.
TEST_F(PhotoLibraryToolTest, ImportFailsOnlyWhenNothingGivenWasImported) {
    // This test creates and opens the library directly instead of calling makeLibrary, so that
    // only the files written here are in play.
    ok({QStringLiteral("create"), m_library});
    ok({QStringLiteral("open"), m_library});
    const QString picture = m_pictures + QStringLiteral("/picture.jpg");
    zul::test::TestPictures::writePattern(picture, 40, 30, 1);
    const QString text = m_pictures + QStringLiteral("/notes.txt");
    zul::test::TestPictures::writeBytes(text, "text");
    // Folders, links to folders and a link to itself, and no file.
    const QString folders = zul::test::testHome() + QStringLiteral("/folders");
    const QString elsewhere = zul::test::testHome() + QStringLiteral("/elsewhere");
    for (const QString& folder :
         {folders + QStringLiteral("/one"), folders + QStringLiteral("/two"), elsewhere}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // "same" links to one, and "out" links to elsewhere, an empty folder outside folders. The
    // relative target "self" resolves inside folders to the link itself.
    ASSERT_TRUE(QFile::link(folders + QStringLiteral("/one"), folders + QStringLiteral("/same")));
    ASSERT_TRUE(QFile::link(elsewhere, folders + QStringLiteral("/out")));
    ASSERT_EQ(::symlink("self", QFile::encodeName(folders + QStringLiteral("/self")).constData()),
              0);
    struct Case {
        QStringList paths;
        int exitCode;
        QString out;
    };
    // The exit code is 1 only when nothing was imported: text alone gives 1, while picture plus
    // text gives 0. The outputs are compared in full, so the order of the Skipped lines (self,
    // out, same) and the "(…/one)" naming the target walked first are both fixed. The empty real
    // folders one and two print no lines of their own.
    const Case cases[] = {
        {{text}, 1, QStringLiteral("Imported 0 photos.\nSkipped %1: not a picture\n").arg(text)},
        {{picture, text},
         0,
         QStringLiteral("Imported 1 photo.\nSkipped %1: not a picture\n").arg(text)},
        {{m_pictures + QStringLiteral("/sub")},
         1,
         QStringLiteral("Imported 0 photos.\nSkipped %1/sub: a folder with no files in it or "
                        "below it\n")
             .arg(m_pictures)},
        {{folders},
         1,
         QStringLiteral("Imported 0 photos.\n"
                        "Skipped %1/self: a link that leads back to itself\n"
                        "Skipped %1/out: a link to a folder with no files in it or below it\n"
                        "Skipped %1/same: a link to a folder walked already (%1/one)\n")
             .arg(folders)},
    };
    // The cases run in order against the same library, so the second case's picture import stays
    // in the library for the later cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(' ').toStdString());
        const Outcome o = photolibrary(QStringList{QStringLiteral("import")} + c.paths);
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_EQ(o.out.toStdString(), c.out.toStdString());
        EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
    }
}

TEST_F(PhotoLibraryToolTest, ThePlainListShowsEveryValueAsItIsOnOneLine) {
    ok({QStringLiteral("create"), m_library});
    ok({QStringLiteral("open"), m_library});
    // The name contains %1, %2 and a newline. If any of the tool's output passed values through an
    // argument-substituting formatter, or printed them raw, the single-line and substring checks
    // below would break.
    const QString name = QStringLiteral("50%1 off\nforged 2 line %2.jpg");
    zul::test::TestPictures::writePattern(m_pictures + QLatin1Char('/') + name, 40, 30, 1);
    const Outcome imported = ok({QStringLiteral("import"), m_pictures + QLatin1Char('/') + name});
    ASSERT_TRUE(imported.out.startsWith(QStringLiteral("Imported 1 photo.")));
    ASSERT_EQ(listJson().size(), 1);
    const QString id = QString::number(listJson()[0].toObject()[QStringLiteral("id")].toInteger());
    // The comment has the same kind of placeholders and a tab. The keyword "%2" is added only to
    // the library list, not to the photo.
    ok({QStringLiteral("comment"), id, QStringLiteral("%1 and %9\tend")});
    ok({QStringLiteral("keywords"), QStringLiteral("add"), QStringLiteral("%2")});

    const QString listed = ok({QStringLiteral("list")}).out;

    // The whole entry stays on one line: the newline in the file name is shown as \n, the tab in
    // the comment as \t, and every % sequence is left as it is.
    EXPECT_EQ(listed.count(QLatin1Char('\n')), 1) << listed.toStdString();
    // The layout is the id, two spaces, the escaped file name, two spaces, then later the size as
    // WxH, "rating N" and the quoted comment, each set off by two spaces.
    EXPECT_TRUE(listed.startsWith(id + QStringLiteral("  50%1 off\\nforged 2 line %2.jpg  ")))
        << listed.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("  40x30  rating 0  \"%1 and %9\\tend\"\n")))
        << listed.toStdString();
    // The JSON output keeps the raw name, newline included. The escaping applies only to the plain
    // list.
    EXPECT_EQ(listJson()[0].toObject()[QStringLiteral("imageFilename")].toString(), name);
}

TEST_F(PhotoLibraryToolTest, StatusSaysPlainlyThatTheOpenLibraryIsGone) {
    ok({QStringLiteral("create"), m_library});
    ok({QStringLiteral("open"), m_library});
    ASSERT_TRUE(QDir(m_library).removeRecursively());

    const Outcome o = photolibrary({QStringLiteral("status")});

    // Status exits 1, but stdout still reports both lines, with the path of the library that was
    // open followed by "(gone)". Dereferencing openLibraryPath() is valid because the open above
    // set it.
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, QStringLiteral("Running: yes\nLibrary: %1 (gone)\n")
                         .arg(*StandInApplication::openLibraryPath()));
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("photolibrary: the open library is gone: ")))
        << o.err.toStdString();
    EXPECT_EQ(o.err.count(QLatin1Char('\n')), 1) << o.err.toStdString();
}

// A library on a read-only file system is read as any other; every change is
// refused with the reason and changes nothing. Where this machine lets no
// test mount a folder read-only, a library the user may not write stands in
// for it.
TEST_F(PhotoLibraryToolTest, AReadOnlyLibraryIsReadAndEveryChangeIsRefused) {
    makeLibrary();
    const QString id = QString::number(listJson()[0].toObject()[QStringLiteral("id")].toInteger());
    // The reads must give the same output on a read-only library, open included. Each change must
    // be refused with the same one-line message.
    const std::vector<QStringList> reads = {
        {QStringLiteral("list")},    {QStringLiteral("list"), QStringLiteral("--json")},
        {QStringLiteral("status")},  {QStringLiteral("keywords")},
        {QStringLiteral("version")}, {QStringLiteral("open"), m_library},
    };
    const std::vector<QStringList> changes = {
        {QStringLiteral("select"), QStringLiteral("all")},
        {QStringLiteral("select"), QStringLiteral("none")},
        {QStringLiteral("rate"), id, QStringLiteral("3")},
        {QStringLiteral("comment"), id, QStringLiteral("new")},
        {QStringLiteral("keywords"), QStringLiteral("add"), QStringLiteral("New")},
        {QStringLiteral("version"), QStringLiteral("10.0")},
        {QStringLiteral("import"), m_pictures + QStringLiteral("/first.jpg")},
    };
    // commands holds the reads followed by the changes. The index check at the end relies on this
    // order to tell a read from a change.
    std::vector<QStringList> commands = reads;
    commands.insert(commands.end(), changes.begin(), changes.end());
    std::vector<Outcome> before;
    // Outputs taken while the library is still writable are the reference for every later read.
    for (const QStringList& args : reads) {
        before.push_back(ok(args));
    }

    std::vector<Outcome> outcomes;
    const QString noMounts = zul::test::PrivateMounts::unavailable();
    // An empty reason from unavailable() means private mounts can be used here.
    if (noMounts.isEmpty()) {
        zul::test::PrivateMounts mounts;
        // The library is mounted read-only, every command is queued, and run() returns one outcome
        // per command, in order.
        mounts.readOnly(m_library);
        for (const QStringList& args : commands) {
            mounts.command(QStringList{QStringLiteral("photolibrary")} + args);
        }
        for (const auto& outcome : mounts.run()) {
            outcomes.push_back({outcome.exitCode, outcome.out, outcome.err});
        }
    } else {
        // Permission bits, which hold for root too once its processes do
        // without the powers to pass them by.
        const QString powers = QStringLiteral("-dac_override,-dac_read_search,-fowner");
        // A non-root user is already stopped by the permission bits. Root runs each command under
        // setpriv, which drops the capabilities that bypass file permission checks from both the
        // inheritable and bounding sets.
        const QStringList starter =
            ::geteuid() != 0 ? QStringList{}
                             : QStringList{QStringLiteral("setpriv"), QStringLiteral("--inh-caps"),
                                           powers, QStringLiteral("--bounding-set"), powers};
        // The probe runs `true` under the same starter. If setpriv cannot do this, the test is
        // skipped with both reasons rather than failing.
        if (!starter.isEmpty() &&
            QProcess::execute(starter.front(), starter.mid(1) << QStringLiteral("true")) != 0) {
            GTEST_SKIP() << noMounts.toStdString() << "; nor can root do without its powers";
        }
        // The database file, Masters and the library folder itself all become 0555, so no file can
        // be written or created in them.
        const QStringList paths = {m_library + QStringLiteral("/Library.sqlite"),
                                   m_library + QStringLiteral("/Masters"), m_library};
        for (const QString& path : paths) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0555), 0);
        }
        for (const QStringList& args : commands) {
            outcomes.push_back(photolibrary(args, starter));
        }
        // 0755 is restored so the final reads and the fixture's later steps can use the library as
        // usual.
        for (const QString& path : paths) {
            ::chmod(QFile::encodeName(path).constData(), 0755);
        }
    }

    // One outcome per queued command is required before indexing outcomes by the commands'
    // positions.
    ASSERT_EQ(outcomes.size(), commands.size());
    // The refusal names the canonical library path, ends in a newline, and must be the whole of
    // stderr.
    const QString refused =
        QStringLiteral("photolibrary: \"%1\" cannot be changed: the library is read-only.\n")
            .arg(QDir(m_library).canonicalPath());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i].join(' ').toStdString());
        const Outcome& o = outcomes[i];
        if (i < reads.size()) {
            EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
            EXPECT_EQ(o.out.toStdString(), before[i].out.toStdString());
            EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
        } else {
            EXPECT_EQ(o.exitCode, 1);
            EXPECT_EQ(o.err.toStdString(), refused.toStdString());
        }
    }
    // Running the reads again with write access restored proves that no refused change left a
    // trace.
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(ok(reads[i]).out.toStdString(), before[i].out.toStdString())
            << "the library changed";
    }
}

// The library's database fills its disk during an import (its copies have
// room of their own): the import still says how many photos it imported and
// lists every file it did not with the reason, and its status is 1 only when
// it imported nothing.
TEST_F(PhotoLibraryToolTest, AnImportThatFillsTheDiskSaysWhatItImportedAndWhatNot) {
    const QString noMounts = zul::test::PrivateMounts::unavailable();
    if (!noMounts.isEmpty()) {
        GTEST_SKIP() << noMounts.toStdString();
    }
    // One small PNG's bytes are copied into 1000 files. Zero-padding to four digits (e.g. i = 7
    // gives "... library 0007.png") makes name order match creation order.
    const QString sample = m_pictures + QStringLiteral("/sample.png");
    zul::test::TestPictures::writePattern(sample, 8, 6, 1);
    QFile sampleFile(sample);
    ASSERT_TRUE(sampleFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = sampleFile.readAll();
    const QString folder = m_pictures + QStringLiteral("/many");
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList pictures;
    for (int i = 0; i < 1000; ++i) {
        pictures.append(folder +
                        QStringLiteral("/a picture with a long name to fill the library %1.png")
                            .arg(i, 4, 10, QLatin1Char('0')));
        zul::test::TestPictures::writeBytes(pictures.back(), bytes);
    }
    const QString disk = zul::test::testHome() + QStringLiteral("/small disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString library = disk + QStringLiteral("/Full.photolibrary");

    zul::test::PrivateMounts mounts;
    // The disk is 300 << 10 = 307200 bytes for the library and its database. Masters gets a
    // separate 64 << 20 byte file system mounted after create, so the copies never run out of room
    // and only the database fills its disk.
    mounts.smallFileSystem(disk, 300 << 10);
    mounts.command({QStringLiteral("photolibrary"), QStringLiteral("create"), library});
    mounts.smallFileSystem(library + QStringLiteral("/Masters"), 64 << 20);
    mounts.command({QStringLiteral("photolibrary"), QStringLiteral("open"), library});
    mounts.command({QStringLiteral("photolibrary"), QStringLiteral("import"), folder});
    mounts.command(
        {QStringLiteral("photolibrary"), QStringLiteral("list"), QStringLiteral("--json")});
    const std::vector<zul::test::PrivateMounts::Outcome> outcomes = mounts.run();
    ASSERT_EQ(outcomes.size(), 4u);
    // create, open and list (outcomes 0, 1 and 3) must succeed. The import at index 2 is checked
    // on its own below.
    for (const std::size_t i : {0, 1, 3}) {
        ASSERT_EQ(outcomes[i].exitCode, 0) << outcomes[i].err.toStdString();
    }
    const auto& import = outcomes[2];

    QStringList imported;
    for (const QJsonValue& photo : QJsonDocument::fromJson(outcomes[3].out.toUtf8()).array()) {
        imported.append(photo.toObject()[QStringLiteral("originalPath")].toString());
    }
    // The imported photos must be a non-empty proper prefix of pictures, in order. That proves the
    // import went file by file until the disk filled.
    ASSERT_GT(imported.size(), 0) << "the disk was full before the first batch";
    ASSERT_LT(imported.size(), pictures.size()) << "the disk never filled";
    EXPECT_EQ(imported, pictures.first(imported.size())) << "the folder's first files, in order";
    QStringList lines = import.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line of stdout gives the count. Every later line names one picture that was not
    // imported, with "the disk is full", in folder order.
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("Imported %1 photos.").arg(imported.size()));
    QStringList expected;
    for (const QString& picture : pictures.mid(imported.size())) {
        expected.append(QStringLiteral("Skipped %1: the disk is full").arg(picture));
    }
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
    // stderr has one line naming the library path as given, not canonicalised. It is there even
    // though the exit is 0.
    EXPECT_EQ(import.err.toStdString(),
              QStringLiteral("photolibrary: the import stopped: \"%1\" cannot be changed: the "
                             "disk is full.\n")
                  .arg(library)
                  .toStdString());
    EXPECT_EQ(import.exitCode, 0) << "photos were imported";
}

TEST_F(PhotoLibraryToolTest, PathsThatAreNotUtf8KeepTheirBytes) {
    ok({QStringLiteral("create"), m_library});
    ok({QStringLiteral("open"), m_library});
    const QString source = m_pictures + QStringLiteral("/source.jpg");
    zul::test::TestPictures::writePattern(source, 40, 30, 1);
    // The rename works on bytes, so the file's name ends up holding a byte that is not valid UTF-8
    // on its own. QString-based file calls could not produce such a name.
    const QByteArray odd = QFile::encodeName(m_pictures) + "/caf\xe9.jpg";
    ASSERT_EQ(::rename(QFile::encodeName(source).constData(), odd.constData()), 0);
    // The shell hands the tool the name's bytes as they are.
    const auto shell = [](const QString& script) {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(process.waitForFinished(30000));
        return Outcome{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                       QString::fromUtf8(process.readAllStandardError())};
    };

    // printf's octal escape produces the same byte as odd, so the tool receives the raw bytes from
    // the shell rather than through QProcess's string arguments.
    const Outcome imported = shell(
        QStringLiteral("photolibrary import \"$(printf '%1/caf\\351.jpg')\"").arg(m_pictures));
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.startsWith(QStringLiteral("Imported 1 photo.")))
        << imported.out.toStdString();
    // Both the plain list and the JSON originalPath show that byte as the literal text \xE9. The
    // stored path keeps the byte value, written out in readable form.
    EXPECT_TRUE(ok({QStringLiteral("list")}).out.contains(QStringLiteral("  caf\\xE9.jpg  ")));
    ASSERT_EQ(listJson().size(), 1);
    EXPECT_EQ(listJson()[0].toObject()[QStringLiteral("originalPath")].toString(),
              m_pictures + QStringLiteral("/caf\\xE9.jpg"));

    // A library path holding the same byte is refused with exit 1 and a message about valid UTF-8.
    // The entryList check then confirms that nothing starting with "Odd" was created.
    const Outcome created =
        shell(QStringLiteral("photolibrary create \"$(printf '%1/Odd\\351.photolibrary')\"")
                  .arg(zul::test::testHome()));
    EXPECT_EQ(created.exitCode, 1);
    EXPECT_TRUE(created.err.contains(QStringLiteral("valid UTF-8"))) << created.err.toStdString();
    EXPECT_TRUE(QDir(zul::test::testHome())
                    .entryList({QStringLiteral("Odd*")}, QDir::AllEntries)
                    .isEmpty());
}

}  // namespace

namespace {

TEST_F(PhotoLibraryToolTest, EachFileOfAFolderCostsAtMostItsOwnLine) {
    ok({QStringLiteral("create"), m_library});
    ok({QStringLiteral("open"), m_library});
    struct Case {
        const char* file;
        int width;  // of the photo imported; 0 when the file is refused
        int height;
    };
    // JPEGs with a side under 8 pixels once aborted the whole import, and a
    // HEIF file with a broken first box held it for good.
    const Case cases[] = {
        {"tiny-1x1.jpg", 1, 1},     {"tiny-7x7.jpg", 7, 7}, {"tiny-3x2000.jpg", 3, 2000},
        {"tiny-100x1.jpg", 100, 1}, {"good.jpg", 64, 48},   {"good.png", 40, 30},
        {"bad-box.heic", 0, 0},     {"bad-box.avif", 0, 0},
    };
    // Counts the files expected to be imported, so the report's total can be checked.
    int good = 0;
    for (const Case& c : cases) {
        const QString path = m_pictures + QLatin1Char('/') + QLatin1String(c.file);
        if (c.width > 0) {
            // Valid pictures, some with a side under 8 pixels. Only the two bad-box files are
            // written broken.
            zul::test::TestPictures::writePattern(path, c.width, c.height, 3);
            ++good;
        } else {
            writeHeifWithBadFirstBox(path);
        }
    }

    // Imports the whole folder in one command. The exit is 0 because at least one file was
    // imported.
    const Outcome o = photolibrary({QStringLiteral("import"), m_pictures});

    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.startsWith(QStringLiteral("Imported %1 photos.").arg(good)))
        << o.out.toStdString();
    // Maps each imported originalPath to its "WxH" size. Bad files have no entry, which count()
    // checks without inserting one.
    std::map<QString, QString> sizes;
    for (const QJsonValue& photo : listJson()) {
        const QJsonObject object = photo.toObject();
        sizes[object[QStringLiteral("originalPath")].toString()] =
            QStringLiteral("%1x%2")
                .arg(object[QStringLiteral("width")].toInt())
                .arg(object[QStringLiteral("height")].toInt());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = m_pictures + QLatin1Char('/') + QLatin1String(c.file);
        // Counts the Skipped lines for this exact path. A good file must have none and a bad one
        // exactly one, so no failure repeats itself or spreads to other files.
        const qsizetype lines = o.out.count(QStringLiteral("Skipped %1: ").arg(path));
        if (c.width > 0) {
            EXPECT_EQ(sizes[path], QStringLiteral("%1x%2").arg(c.width).arg(c.height));
            EXPECT_EQ(lines, 0);
        } else {
            EXPECT_EQ(sizes.count(path), 0u);
            EXPECT_EQ(lines, 1) << o.out.toStdString();
        }
    }
}

TEST_F(PhotoLibraryToolTest, TheListShowsTheDatesFractionOfASecondWhenItHasOne) {
    ok({QStringLiteral("create"), m_library});
    ok({QStringLiteral("open"), m_library});
    struct Case {
        const char* file;
        long nanoseconds;  // of the file's modification time, the photo's date
        const char* shown;
    };
    const Case cases[] = {
        {"a-fraction.png", 250'000'000, "2024-05-01T10:00:00.250"},
        {"b-whole.png", 0, "2024-05-01T10:00:00"},
        {"c-one-millisecond.png", 1'000'000, "2024-05-01T10:00:00.001"},
    };
    const QDateTime when(QDate(2024, 5, 1), QTime(10, 0, 0));
    for (const Case& c : cases) {
        const QString path = m_pictures + QLatin1Char('/') + QLatin1String(c.file);
        zul::test::TestPictures::writePattern(path, 20, 10, 1);
        // Sets both the access time and the modification time to 2024-05-01 10:00:00 local time
        // plus the case's nanoseconds. The import takes the photo's date from this modification
        // time.
        const timespec times[2] = {{when.toSecsSinceEpoch(), c.nanoseconds},
                                   {when.toSecsSinceEpoch(), c.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    ok({QStringLiteral("import"), m_pictures});

    // Plain lines and JSON entries are matched by index. This relies on the a-, b- and c- prefixes
    // putting the import order in the same order as cases.
    const QStringList plain = ok({QStringLiteral("list")}).out.split(QLatin1Char('\n'));
    const QJsonArray json = listJson();

    // Exactly the three files were imported, so cases[i] lines up with json[i].
    ASSERT_EQ(json.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < json.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        const QString date = json[i].toObject()[QStringLiteral("date")].toString();
        // The date and then its offset from UTC, as Qt writes it.
        EXPECT_TRUE(date.startsWith(QLatin1String(c.shown))) << date.toStdString();
        // The character right after the expected text must not be a digit. That rejects extra
        // fractional digits, e.g. ".250000" for the first case, while still allowing the UTC
        // offset that follows.
        EXPECT_FALSE(date.at(qsizetype(std::strlen(c.shown))).isDigit()) << date.toStdString();
        // The plain list prints exactly the JSON date text, set off by two spaces on each side.
        EXPECT_TRUE(plain[i].contains(QStringLiteral("  %1  ").arg(date)))
            << plain[i].toStdString();
    }
}

}  // namespace
