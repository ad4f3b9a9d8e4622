/*
 * Tests platform::Bundle against a small application bundle that SetUp builds in a temporary
 * folder for each test, and against the main bundle of the build. The tests cover typed Info.plist
 * values, how a missing or truncated plist is handled, how resources are found by name and type,
 * and lookups in UTF-8 and UTF-16 strings tables. They also cover the static parsing helpers. Each
 * table-driven test uses SCOPED_TRACE, so a failing case names its key.
 */
#include "platform/Bundle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringConverter>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using platform::Bundle;

// The plist holds one key for each value kind the reader must map: string, both booleans, positive
// and negative integers, real, date, array and nested dict.
const char* const kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleName</key><string>Täst</string>
	<key>CFBundleIdentifier</key><string>org.example.test</string>
	<key>CFBundleExecutable</key><string>Test</string>
	<key>SUshow</key><false/>
	<key>LibTabShow</key><true/>
	<key>Count</key><integer>42</integer>
	<key>Negative</key><integer>-7</integer>
	<key>Ratio</key><real>1.5</real>
	<key>Since</key><date>2001-01-02T00:00:10Z</date>
	<key>List</key><array><string>a</string><integer>2</integer></array>
	<key>Table</key><dict><key>inner</key><string>x</string></dict>
</dict>
</plist>
)";

// A small bundle in a temporary folder: Test.app with an Info.plist, a
// picture, a folder resource and two strings tables (UTF-8 and UTF-16).
class BundleTest : public ::testing::Test {
protected:
    // Every test gets a fresh copy from its own QTemporaryDir, so a test that overwrites
    // Info.plist does not affect the others.
    void SetUp() override {
        m_path = m_dir.filePath(QStringLiteral("Test.app"));
        const QString resources = m_path + QStringLiteral("/Contents/Resources");
        ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/en.lproj")));
        // InfoScreen2.rtfd is a folder, not a file, so a resource lookup must also accept folders.
        ASSERT_TRUE(QDir().mkpath(resources + QStringLiteral("/InfoScreen2.rtfd")));
        ASSERT_TRUE(QDir().mkpath(m_path + QStringLiteral("/Contents/MacOS")));
        write(m_path + QStringLiteral("/Contents/Info.plist"), kInfoPlist);
        write(resources + QStringLiteral("/Keywords Picture.jpg"), "jpeg");
        // The table mixes a block comment, a line comment, escaped quotes, \n, \t, \\, a \U escape
        // and an unquoted key and value, so the parser has to handle each of these.
        write(resources + QStringLiteral("/en.lproj/MoveApplication.strings"),
              "/* The move offer */\n"
              "\"Move to Applications folder\" = \"Move to Applications folder\";\n"
              "// a line comment\n"
              "\"Quote \\\"inside\\\"\" = \"Line one\\nline two\\ttab \\\\ back\";\n"
              "\"Unicode\" = \"caf\\U00e9 — ü\";\n"
              "bare_key = bare.value;\n");
        // The encoder writes a UTF-16LE byte order mark first, so the reader has to tell this
        // table's encoding apart from the UTF-8 one.
        QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        const QByteArray utf16 =
            toUtf16(QStringLiteral("\"Later\" = \"Später\"; /* UTF-16 */\n\"Yes\" = \"Ja\";\n"));
        write(resources + QStringLiteral("/en.lproj/Wide.strings"), utf16);
    }

    // A failed open makes ASSERT_TRUE return from this helper only; SetUp itself goes on.
    static void write(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

// Comparing metaType as well as value checks that integers come back as qint64 rather than int,
// and that booleans stay bool.
TEST_F(BundleTest, InfoPlistValuesKeepTheirTypes) {
    const Bundle bundle(m_path);
    ASSERT_TRUE(bundle.isValid());
    // The plist date 2001-01-02T00:00:10Z carries a Z, so it must be read as UTC.
    const QDateTime since(QDate(2001, 1, 2), QTime(0, 0, 10), QTimeZone::utc());
    const struct {
        const char* key;
        QVariant expected;
    } cases[] = {
        {"CFBundleName", QStringLiteral("Täst")},
        {"SUshow", false},
        {"LibTabShow", true},
        {"Count", qint64(42)},
        {"Negative", qint64(-7)},
        {"Ratio", 1.5},
        {"Since", since},
        {"List", QVariantList{QStringLiteral("a"), qint64(2)}},
        {"Table", QVariantMap{{QStringLiteral("inner"), QStringLiteral("x")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant value = bundle.objectForInfoDictionaryKey(QString::fromLatin1(c.key));
        EXPECT_EQ(value.metaType(), c.expected.metaType());
        EXPECT_EQ(value, c.expected);
    }
    // A key that is absent from the plist yields an invalid QVariant, not an empty string.
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey(QStringLiteral("WebPageURL")).isValid());
    EXPECT_EQ(bundle.bundleIdentifier(), QStringLiteral("org.example.test"));
    // The executable path joins Contents/MacOS with the CFBundleExecutable value, here Test.
    EXPECT_EQ(bundle.executablePath(), m_path + QStringLiteral("/Contents/MacOS/Test"));
}

// A bundle without a usable plist still answers the identifier org.zul.ZUL, but its executable
// path is empty.
TEST_F(BundleTest, MissingOrBrokenInfoPlistMakesAnInvalidBundle) {
    const Bundle missing(m_dir.filePath(QStringLiteral("Nothing.app")));
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(missing.bundleIdentifier(), QStringLiteral("org.zul.ZUL"));
    EXPECT_TRUE(missing.executablePath().isEmpty());

    // This plist is cut off after its first key, so the parse fails and the bundle is invalid.
    // Keys it did contain give no value either.
    write(m_path + QStringLiteral("/Contents/Info.plist"), "<plist><dict><key>A</key>");
    const Bundle broken(m_path);
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).isValid());
}

// A resource is found at name.type directly under Contents/Resources. A wrong extension or a
// missing name gives an empty path.
TEST_F(BundleTest, ResourcesAreFoundByNameAndType) {
    const Bundle bundle(m_path);
    const QString resources = m_path + QStringLiteral("/Contents/Resources");
    const struct {
        const char* name;
        const char* type;
        QString expected;
    } cases[] = {
        {"Keywords Picture", "jpg", resources + QStringLiteral("/Keywords Picture.jpg")},
        {"InfoScreen2", "rtfd", resources + QStringLiteral("/InfoScreen2.rtfd")},
        {"Keywords Picture", "png", QString()},
        {"KTLCrashReporterWindow", "ui", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bundle.pathForResource(QString::fromUtf8(c.name), QString::fromUtf8(c.type)),
                  c.expected);
    }
    // A default-constructed Bundle has no path, so every resource lookup on it gives an empty
    // path.
    EXPECT_TRUE(Bundle()
                    .pathForResource(QStringLiteral("Keywords Picture"), QStringLiteral("jpg"))
                    .isEmpty());
}

// A key that is not in the table, or a table that does not exist, makes localizedString return the
// key itself.
TEST_F(BundleTest, StringsTablesAnswerTheirValueOrTheKey) {
    const Bundle bundle(m_path);
    const struct {
        const char* table;
        QString key;
        QString expected;
    } cases[] = {
        {"MoveApplication", QStringLiteral("Move to Applications folder"),
         QStringLiteral("Move to Applications folder")},
        {"MoveApplication", QStringLiteral("Quote \"inside\""),
         QStringLiteral("Line one\nline two\ttab \\ back")},
        {"MoveApplication", QStringLiteral("Unicode"), QStringLiteral("café — ü")},
        {"MoveApplication", QStringLiteral("bare_key"), QStringLiteral("bare.value")},
        {"MoveApplication", QStringLiteral("Not in the table"), QStringLiteral("Not in the table")},
        {"Wide", QStringLiteral("Later"), QStringLiteral("Später")},
        {"Wide", QStringLiteral("Yes"), QStringLiteral("Ja")},
        {"NoSuchTable", QStringLiteral("Later"), QStringLiteral("Later")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(bundle.localizedString(c.key, QString::fromLatin1(c.table)), c.expected);
    }
}

// Parsing keeps the entries that come before the first malformed one and drops everything from
// there on. Entry b lacks its =, so only a survives and c is lost.
TEST_F(BundleTest, StringsTableStopsAtTheFirstBrokenEntry) {
    const auto entries =
        Bundle::parseStringsTable(QStringLiteral("\"a\" = \"1\";\n\"b\" \"2\";\n\"c\" = \"3\";"));
    EXPECT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.value(QStringLiteral("a")), QStringLiteral("1"));
    // Here the first entry is already malformed, so the result is empty.
    EXPECT_TRUE(Bundle::parseStringsTable(QStringLiteral("\"open = \"x\";")).isEmpty());
}

// Only Contents/MacOS/<any name> inside a .app folder leads back to the bundle. A bare binary, a
// path without Contents, or an empty path gives an empty string.
TEST_F(BundleTest, BundleIsFoundFromTheExecutablesPath) {
    const struct {
        QString executable;
        QString expected;
    } cases[] = {
        {QStringLiteral("/opt/ZUL.app/Contents/MacOS/ZUL"), QStringLiteral("/opt/ZUL.app")},
        {QStringLiteral("/opt/ZUL.app/Contents/MacOS/photolibrary"),
         QStringLiteral("/opt/ZUL.app")},
        {QStringLiteral("/usr/bin/ZUL"), QString()},
        {QStringLiteral("/opt/ZUL.app/MacOS/ZUL"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        EXPECT_EQ(Bundle::bundlePathForExecutable(c.executable), c.expected);
    }
}

// Relies on the ZUL.app bundle that the build produces. Bundle::main() returns a reference, so the
// test checks the shared instance.
TEST(MainBundleTest, IsTheBundleTheBuildMakes) {
    const Bundle& bundle = Bundle::main();
    ASSERT_TRUE(bundle.isValid());
    EXPECT_EQ(bundle.bundleIdentifier(), QStringLiteral("org.zul.ZUL"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString(),
              QStringLiteral("ZUL"));
    EXPECT_TRUE(bundle.executablePath().endsWith(QStringLiteral("ZUL.app/Contents/MacOS/ZUL")));
}

}  // namespace
