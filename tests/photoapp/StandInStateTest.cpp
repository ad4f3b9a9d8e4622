#include "photoapp/StandInState.h"

#include "photoapp/FileNameBytes.h"
#include "photoapp/PhotoLibrary.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace photoapp;

namespace {

// Keeps every file the tests write inside the test environment's home.
QString home(const QString& relative) {
    return zul::test::testHome() + QLatin1Char('/') + relative;
}

// A failed ASSERT here returns only from this helper, not from the calling test, which then goes
// on to read whatever the file holds.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(StandInStateTest, EveryPathTheFileSystemAllowsComesBackAsItWasWritten) {
    const QString file = home(QStringLiteral("state-round-trip"));
    // The paths hold line breaks, text shaped like "library=" or "library-path=" lines, percent
    // signs, bytes that are not valid UTF-8, surrounding spaces and the root alone. A line-based
    // or percent-decoding format that mishandled any of them would return a different path.
    const QByteArray paths[] = {
        "/home/someone/Pictures/Mine.photolibrary",
        "/a/line\nbreak.photolibrary",
        "/a/line\nlibrary=/elsewhere/Other.photolibrary",
        "/a/line\nlibrary-path=%2Felsewhere",
        "/a/carriage\rreturn and\ttab",
        "/key=value/=/100%25 %/%",
        "/not utf-8 \xff\xfe/\xc3(/\x80.photolibrary",
        "/\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac/photos \xf0\x9f\x93\xb7",
        "/ leading and trailing spaces ",
        "/",
    };
    for (const QByteArray& path : paths) {
        // Percent-encoding keeps control and non-UTF-8 bytes readable in a failure message.
        SCOPED_TRACE(path.toPercentEncoding().toStdString());
        StandInState::write(file, path);
        EXPECT_EQ(StandInState::read(file), path);
    }
    // After writing nullopt, read must report no library, not an empty path.
    StandInState::write(file, std::nullopt);
    EXPECT_FALSE(StandInState::read(file));
}

TEST(StandInStateTest, StateFilesOfEarlierVersionsAreStillRead) {
    const QString file = home(QStringLiteral("state-earlier"));
    struct Case {
        const char* name;
        QByteArray content;
        std::optional<QByteArray> path;
    };
    // Older files are key=value lines. The path is what follows the first "library=" of its line,
    // so a later '=' stays in the path, and a file with no such line gives no library.
    const Case cases[] = {
        {"one line", "library=/home/someone/Pictures/Mine.photolibrary\n",
         QByteArray("/home/someone/Pictures/Mine.photolibrary")},
        {"no final line break", "library=/x/Y.photolibrary", QByteArray("/x/Y.photolibrary")},
        {"an '=' and UTF-8 in the path", "library=/x/a=b \xc3\xa9.photolibrary\n",
         QByteArray("/x/a=b \xc3\xa9.photolibrary")},
        {"other lines first", "version=1\nlibrary=/x/Y.photolibrary\n",
         QByteArray("/x/Y.photolibrary")},
        {"no library line", "version=1\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.content);
        EXPECT_EQ(StandInState::read(file), c.path);
    }
}

TEST(StandInStateTest, ALibraryWhosePathHoldsALineBreakIsTheOneOpened) {
    const QString decoy = home(QStringLiteral("Decoy.photolibrary"));
    // The wanted path is the decoy's path, a line break and a second "library=" line. A reader
    // that splits the state into lines would open some other library, and the two versions show
    // which one was opened.
    const QString wanted = decoy + QStringLiteral("\nlibrary=%1.photolibrary").arg(decoy);
    PhotoLibrary other = PhotoLibrary::create(decoy);
    other.setVersion(QStringLiteral("9.4.3"));
    PhotoLibrary library = PhotoLibrary::create(wanted);
    library.setVersion(QStringLiteral("9.5.1"));

    StandInApplication::open(wanted);

    // The comparison uses the canonical form, so a test home reached through a symbolic link still
    // matches.
    EXPECT_EQ(StandInApplication::openLibraryPath(), QDir(wanted).canonicalPath());
    EXPECT_EQ(applicationWithBundleIdentifier(QStringLiteral("com.apple.iPhoto"))->version(),
              QStringLiteral("9.5.1"));
    StandInApplication::quit();
}

TEST(StandInStateTest, TheOpenLibraryPathKeepsEveryByteOfTheStateFile) {
    const QByteArray paths[] = {
        "/x/Mine.photolibrary",
        "/x/\xc3\xa9t\xc3\xa9.photolibrary",
        "/x/caf\xe9.photolibrary",
        "/not utf-8 \xff\xfe/\xc3(/\x80.photolibrary",
    };
    for (const QByteArray& path : paths) {
        SCOPED_TRACE(path.toPercentEncoding().toStdString());
        // Writes straight to the file the application reads, so openLibraryPath sees these raw
        // bytes without any open call.
        StandInState::write(StandInState::filePath(), path);
        const std::optional<QString> open = StandInApplication::openLibraryPath();
        ASSERT_TRUE(open);
        // encode must turn the returned QString back into exactly the written bytes, non-UTF-8
        // ones included.
        EXPECT_EQ(FileNameBytes::encode(*open), path);
    }
    StandInApplication::quit();
}

}  // namespace
