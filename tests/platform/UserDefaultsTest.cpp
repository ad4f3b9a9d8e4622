/*
 * Tests for platform::UserDefaults, a key-value store kept in an INI-style text file at a given
 * path. Values written through one object come back from a new object reading the same file. Every
 * write reaches the file at once. Missing keys read as zero or empty, and hand-written text is
 * read as whatever type is asked for. Registered defaults answer only for keys the file lacks and
 * are never saved. Concurrent threads lose no writes. standard() is placed according to
 * XDG_CONFIG_HOME and HOME, and a file that cannot be written is logged while the value stays
 * readable in memory.
 */
#include "platform/UserDefaults.h"

#include "platform/Log.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::UserDefaults;

class UserDefaultsTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder, so the file starts out absent.
    QString path() const { return m_dir.filePath(QStringLiteral("defaults.ini")); }

    QString fileText() const {
        QFile file(path());
        // A missing or unreadable file yields an empty string, which tests then read as "key not
        // in the file".
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void writeFileText(const QByteArray& text) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_dir;
};

// Pairs a write with a check. The check runs on the writing object and again on a new object that
// must read the value back from the file.
struct RoundTrip {
    const char* what;
    std::function<void(UserDefaults&)> write;
    std::function<void(const UserDefaults&)> check;
};

TEST_F(UserDefaultsTest, ValuesComeBackFromTheFileInANewObject) {
    const QString key = QStringLiteral("K");
    auto real = [&](double v) {
        // Doubles are compared with exact equality, so values such as 0.1 and 1e-9 must survive
        // the trip through text without losing any bits.
        return RoundTrip{"real", [=](UserDefaults& d) { d.setDouble(key, v); },
                         [=](const UserDefaults& d) { EXPECT_EQ(d.doubleForKey(key), v) << v; }};
    };
    auto whole = [&](qint64 v) {
        return RoundTrip{"integer", [=](UserDefaults& d) { d.setInteger(key, v); },
                         [=](const UserDefaults& d) { EXPECT_EQ(d.integerForKey(key), v); }};
    };
    auto flag = [&](bool v) {
        return RoundTrip{"boolean", [=](UserDefaults& d) { d.setBool(key, v); },
                         [=](const UserDefaults& d) { EXPECT_EQ(d.boolForKey(key), v); }};
    };
    auto url = [&](const QString& file) {
        const QUrl u = QUrl::fromLocalFile(file);
        return RoundTrip{"url", [=](UserDefaults& d) { d.setUrl(key, u); },
                         [=](const UserDefaults& d) {
                             EXPECT_EQ(d.urlForKey(key), u) << file.toStdString();
                             EXPECT_EQ(d.urlForKey(key).toLocalFile(), file);
                         }};
    };
    const std::vector<RoundTrip> cases = {
        real(12.5),
        real(0.1),
        real(1e-9),
        real(-3.25),
        real(123456789.125),
        real(0.0),
        whole(0),
        whole(2),
        whole(-1),
        whole(std::numeric_limits<qint64>::max()),
        whole(std::numeric_limits<qint64>::min()),
        flag(true),
        flag(false),
        url(QStringLiteral("/home/u/Pictures/Photo Library.photolibrary")),
        url(QStringLiteral("/home/u/Bilder/Fotos 100% #2, alt; neu=ja é.photolibrary")),
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file makes each case start with no keys left from the case before.
        QFile::remove(path());
        {
            UserDefaults writer(path());
            c.write(writer);
            c.check(writer);
        }
        UserDefaults reader(path());
        c.check(reader);
    }
}

TEST_F(UserDefaultsTest, RatesKeepTheirValueUnderTheirOwnKeys) {
    UserDefaults writer(path());
    writer.setDouble(QStringLiteral("estScanRate"), 12.5);
    writer.setDouble(QStringLiteral("estHashRate"), 0.75);
    UserDefaults reader(path());
    EXPECT_EQ(reader.doubleForKey(QStringLiteral("estScanRate")), 12.5);
    EXPECT_EQ(reader.doubleForKey(QStringLiteral("estHashRate")), 0.75);
    // The file stores plain key=value lines, so 12.5 appears as "estScanRate=12.5".
    EXPECT_TRUE(fileText().contains(QStringLiteral("estScanRate=12.5")));
}

TEST_F(UserDefaultsTest, EveryWriteReachesTheFileAtOnce) {
    UserDefaults defaults(path());
    defaults.setBool(QStringLiteral("TAGALL"), true);
    EXPECT_TRUE(fileText().contains(QStringLiteral("TAGALL=true")));
    defaults.setInteger(QStringLiteral("HASHOPTION"), 2);
    EXPECT_TRUE(fileText().contains(QStringLiteral("HASHOPTION=2")));
    defaults.removeObjectForKey(QStringLiteral("TAGALL"));
    EXPECT_FALSE(fileText().contains(QStringLiteral("TAGALL")));
    defaults.setUrl(QStringLiteral("HASHOPTION"), QUrl());  // an empty URL removes the key
    EXPECT_FALSE(fileText().contains(QStringLiteral("HASHOPTION")));
}

TEST_F(UserDefaultsTest, MissingKeysReadAsNothing) {
    UserDefaults defaults(path());
    const QString key = QStringLiteral("NOSUCHKEY");
    // A missing key yields an invalid QVariant, and each typed getter below turns that into false,
    // 0, 0.0 or empty.
    EXPECT_FALSE(defaults.objectForKey(key).isValid());
    EXPECT_FALSE(defaults.boolForKey(key));
    EXPECT_EQ(defaults.integerForKey(key), 0);
    EXPECT_EQ(defaults.doubleForKey(key), 0.0);
    EXPECT_TRUE(defaults.stringForKey(key).isEmpty());
    EXPECT_TRUE(defaults.urlForKey(key).isEmpty());
    EXPECT_FALSE(defaults.containsKey(key));
}

TEST_F(UserDefaultsTest, HandWrittenValuesReadAsTheTypeAsked) {
    writeFileText(
        "[General]\nyes=YES\none=1\nno=no\nzero=0\nreal=12.7\ntrue=true\nbig=9007199254740993\n");
    UserDefaults defaults(path());
    struct Case {
        const char* key;
        bool asBool;
        qint64 asInteger;
    };
    const Case cases[] = {
        {"yes", true, 1},
        {"one", true, 1},
        {"no", false, 0},
        {"zero", false, 0},
        {"real", true, 12},
        {"true", true, 1},
        {"big", true, 9007199254740993LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.boolForKey(QString::fromLatin1(c.key)), c.asBool);
        EXPECT_EQ(defaults.integerForKey(QString::fromLatin1(c.key)), c.asInteger);
    }
}

TEST_F(UserDefaultsTest, RegistrationDomainAnswersOnlyForWhatTheFileLacks) {
    UserDefaults defaults(path());
    const QString key = QStringLiteral("KTLCrashReporterIncludeEmailAddress");
    // Registered values live only in memory. boolForKey sees them, but containsKey and the file do
    // not.
    defaults.registerDefaults({{key, true}});
    EXPECT_TRUE(defaults.boolForKey(key));
    EXPECT_FALSE(defaults.containsKey(key));
    EXPECT_FALSE(fileText().contains(key));

    defaults.setBool(key, false);
    EXPECT_FALSE(defaults.boolForKey(key));
    // Once the file's value is removed, the registered value answers again.
    defaults.removeObjectForKey(key);
    EXPECT_TRUE(defaults.boolForKey(key));

    UserDefaults fresh(path());  // registrations are not kept anywhere
    EXPECT_FALSE(fresh.boolForKey(key));
}

// Eight threads write 50 times each. Every thread owns its own count key, so each must end at 49.
// The shared key is raced, so the test only checks that the file and the object agree on its final
// value.
TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kWrites = 50;
    UserDefaults defaults(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < kWrites; ++i) {
                defaults.setInteger(QStringLiteral("count%1").arg(t), i);
                defaults.setDouble(QStringLiteral("shared"), t + i / 1000.0);
                defaults.doubleForKey(QStringLiteral("shared"));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    UserDefaults reader(path());
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(reader.integerForKey(QStringLiteral("count%1").arg(t)), kWrites - 1);
    }
    EXPECT_EQ(reader.doubleForKey(QStringLiteral("shared")),
              defaults.doubleForKey(QStringLiteral("shared")));
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveUnderXdgConfigHome) {
    const QString configHome = m_dir.filePath(QStringLiteral("config"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    // Both variables are saved first and restored at the end, so later tests see the environment
    // they started with.
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());

    struct Case {
        QByteArray configHome;  // empty: unset
        QString expected;
    };
    const QString underHome = home + QStringLiteral("/.config/org.zul.ZUL.ini");
    const Case cases[] = {
        {configHome.toUtf8(), configHome + QStringLiteral("/org.zul.ZUL.ini")},
        {QByteArray(), underHome},
        {QByteArray("relative/config"), underHome},  // not absolute: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configHome.constData());
        if (c.configHome.isEmpty()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", c.configHome);
        }
        // resetStandard drops the shared instance, so standard() works out its path again from the
        // current environment.
        UserDefaults::resetStandard();
        UserDefaults& standard = UserDefaults::standard();
        EXPECT_EQ(standard.filePath(), c.expected);
        // The first write creates the file at the expected path, including the config folder in
        // the XDG case.
        standard.setBool(QStringLiteral("TAGALL"), true);
        EXPECT_TRUE(QFile::exists(c.expected));
    }
    qputenv("XDG_CONFIG_HOME", savedConfig);
    qputenv("HOME", savedHome);
    UserDefaults::resetStandard();
}

TEST_F(UserDefaultsTest, AFileThatCannotBeWrittenIsLogged) {
    // A plain file takes the place of the folder, so the defaults file under it cannot be created.
    const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QStringList logged;
    platform::setLogSink([&logged](const QString& text) { logged.append(text); });
    UserDefaults defaults(blocker + QStringLiteral("/defaults.ini"));
    defaults.setBool(QStringLiteral("TAGALL"), true);
    // The sink is cleared before any assertion, so a failing check does not leave the lambda
    // holding a reference to the local list.
    platform::setLogSink(nullptr);
    EXPECT_TRUE(logged.filter(QStringLiteral("cannot be written")).size() >= 1)
        << logged.join(QLatin1Char('\n')).toStdString();
    // The failed write does not lose the value; it still reads back from memory.
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("TAGALL")));
}

}  // namespace
