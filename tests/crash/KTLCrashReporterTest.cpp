/*
 * Tests how KTLCrashReporter finds crash logs and chooses which one to offer. Each case places
 * logs in the fixture's user or local folder with chosen modification times and sets or clears the
 * stored last-report date. It then calls checkForNewCrashes and reads which log the shown window
 * controller holds. checkAndSeeWhatIsOffered deletes every controller after each check, so loop
 * iterations start with no window. The cases cover the date comparison, ordering among several new
 * logs, where the submission address comes from, which folder is searched, which names and file
 * kinds count as logs, and the exceptions for missing or bad inputs.
 */
#include "Shared Code/KTLCrashReporter.h"

#include "Shared Code/KTLCrashReporterException.h"
#include "Shared Code/KTLCrashReporterWindowController.h"
#include "platform/InternalInconsistency.h"
#include "platform/Log.h"
#include "tests/crash/CrashReporterFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>

namespace {

using zul::KTLCrashReporter;
using zul::KTLCrashReporterException;
using zul::KTLCrashReporterWindowController;
using zul::test::InfoPlistBundle;

// The names in `folder` as the file system lists them.
QStringList listingOrder(const QString& folder) {
    QStringList names;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    // readdir gives the directory's raw order without sorting, unlike QDir. A failed opendir
    // leaves dir null, so the loop body never runs and the list comes back empty.
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) {
            names.append(name);
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return names;
}

// A name as the crash log writer gives it.
const QString kLogName = QStringLiteral("ZUL_2024-05-01-100000_host.crash");

class KTLCrashReporterTest : public zul::test::CrashReporterFixture {
protected:
    // The log the window offers after a check, or empty when none is shown.
    QString checkAndSeeWhatIsOffered() {
        KTLCrashReporter::checkForNewCrashes(*m_defaults);
        KTLCrashReporterWindowController* shown = shownController();
        const QString offered = shown != nullptr ? shown->crashLogPath() : QString();
        // Deleting every controller here keeps a window from this check from being taken for the
        // next check's window.
        qDeleteAll(controllers());
        return offered;
    }

    void setLastReport(const QDateTime& date) {
        KTLCrashReporter::setLastCrashReportDate(*m_defaults, date);
    }
};

TEST_F(KTLCrashReporterTest, FirstLaunchStoresItsMomentAndOffersNoOldLog) {
    // Without a date, or with a value that is no date, this is a first launch.
    for (const QVariant& stored : {QVariant(), QVariant(QStringLiteral("yesterday"))}) {
        SCOPED_TRACE(stored.toString().toStdString());
        m_defaults->setObject(KTLCrashReporter::kLastCrashReportDateKey, stored);
        writeLog(userLogFolder(), QStringLiteral("ZUL_2020-01-01-100000_host.crash"), aMomentAgo());
        writeLog(userLogFolder(), QStringLiteral("ZUL_2020-01-02-100000_host.crash"),
                 aMomentAgo().addSecs(60));
        // The stored date must fall between just before the check and just after it. That shows a
        // first launch records the current moment, not the date of either log.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);

        // Both logs exist and are older than now, yet nothing is offered, because a first launch
        // only records its moment.
        EXPECT_TRUE(checkAndSeeWhatIsOffered().isEmpty());
        const auto date = KTLCrashReporter::lastCrashReportDate(*m_defaults);
        ASSERT_TRUE(date.has_value());
        EXPECT_GE(*date, before);
        EXPECT_LE(*date, QDateTime::currentDateTimeUtc());
    }
}

TEST_F(KTLCrashReporterTest, OnlyALogModifiedStrictlyAfterTheLastReportIsOffered) {
    const QDateTime lastReport = aMomentAgo();
    const struct {
        qint64 secondsAfter;
        bool offered;
    } cases[] = {{-1, false}, {0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAfter);
        setLastReport(lastReport);
        const QString log = writeLog(userLogFolder(), kLogName, lastReport.addSecs(c.secondsAfter));
        EXPECT_EQ(checkAndSeeWhatIsOffered(), c.offered ? log : QString());
        // Whether or not a log is offered, the check itself leaves the stored date unchanged.
        EXPECT_EQ(KTLCrashReporter::lastCrashReportDate(*m_defaults), lastReport);
    }
}

TEST_F(KTLCrashReporterTest, TheOldestNewLogIsOfferedFirst) {
    const QString folder = userLogFolder();
    const struct {
        const char* what;
        QStringList names;       // of the logs, each 10 s newer than the one before
        qint64 secondsInFuture;  // of the last log: it is dated ahead of now
        QString offered;
    } cases[] = {
        // Neither name nor listing order can pass for the date order here.
        {"newest named first",
         {QStringLiteral("ZUL_2024-05-03-100000_b.crash"),
          QStringLiteral("ZUL_2024-05-01-100000_c.crash"),
          QStringLiteral("ZUL_2024-05-02-100000_a.crash")},
         0,
         QStringLiteral("ZUL_2024-05-03-100000_b.crash")},
        {"one dated a year ahead",
         {QStringLiteral("ZUL_2024-05-01-100000_host.crash"),
          QStringLiteral("ZUL_2030-05-01-100000_host.crash")},
         365 * 24 * 3600,
         QStringLiteral("ZUL_2024-05-01-100000_host.crash")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        setLastReport(aMomentAgo());
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            // Trace of the first case: b gets +10 s, c +20 s and a +30 s after aMomentAgo, so b
            // has the earliest time and is offered. In the second case the 2030-named log is dated
            // a year past now and the other +10 s, so the older one by time wins.
            const bool last = i == c.names.size() - 1;
            writeLog(userLogFolder(), c.names[i],
                     last && c.secondsInFuture > 0
                         ? QDateTime::currentDateTimeUtc().addSecs(c.secondsInFuture)
                         : aMomentAgo().addSecs(10 * (i + 1)));
        }
        EXPECT_EQ(checkAndSeeWhatIsOffered(), folder + QLatin1Char('/') + c.offered);
    }
    // Of two as old, the one whose name sorts first.
    QDir(folder).removeRecursively();
    setLastReport(aMomentAgo());
    // Both logs get the same time and b is written first, yet a is offered because the tie goes to
    // the name that sorts first.
    for (const QString& name : {QStringLiteral("ZUL_2024-05-01-100000_b.crash"),
                                QStringLiteral("ZUL_2024-05-01-100000_a.crash")}) {
        writeLog(userLogFolder(), name, aMomentAgo().addSecs(10));
    }
    EXPECT_EQ(checkAndSeeWhatIsOffered(),
              folder + QStringLiteral("/ZUL_2024-05-01-100000_a.crash"));
    const QStringList listed = listingOrder(folder);
    // crashLogPaths follows the file system's listing order, so the date and name ordering happens
    // only when choosing the log to offer.
    EXPECT_EQ(KTLCrashReporter::crashLogPaths(),
              QStringList(
                  {folder + QLatin1Char('/') + listed[0], folder + QLatin1Char('/') + listed[1]}));
}

TEST_F(KTLCrashReporterTest, TheUserDefaultAddressWinsOverInfoPlist) {
    setLastReport(aMomentAgo());
    writeLog(userLogFolder(), kLogName, aMomentAgo().addSecs(5));
    const QString fromDefaults = QStringLiteral("http://127.0.0.1:9/from-defaults");
    const QString fromInfo =
        InfoPlistBundle::zulInfo().value(KTLCrashReporter::kCrashSubmissionURLKey).toString();
    for (const QString& stored : {fromDefaults, QString()}) {
        SCOPED_TRACE(stored.toStdString());
        // An empty entry stands for clearing the key with an invalid QVariant. The window then
        // gets the Info.plist address, which the test reads from zulInfo.
        m_defaults->setObject(KTLCrashReporter::kCrashSubmissionURLKey,
                              stored.isEmpty() ? QVariant() : QVariant(stored));
        KTLCrashReporter::checkForNewCrashes(*m_defaults);
        KTLCrashReporterWindowController* shown = shownController();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->submissionURL(), QUrl(stored.isEmpty() ? fromInfo : stored));
        qDeleteAll(controllers());
    }
}

TEST_F(KTLCrashReporterTest, TheUserFolderHidesTheLocalOneEvenWhenEmpty) {
    setLastReport(aMomentAgo());
    // Only the local folder exists at this point, so it is the one searched and its log is
    // offered.
    const QString localLog = writeLog(localLogFolder(), kLogName, aMomentAgo().addSecs(5));

    EXPECT_EQ(KTLCrashReporter::crashLogDirectories(), QStringList({localLogFolder()}));
    EXPECT_EQ(checkAndSeeWhatIsOffered(), localLog);

    // Once the user folder exists it replaces the local one, even though it holds no logs, so the
    // local log is no longer seen.
    const QString userFolder = userLogFolder();  // made, and empty
    EXPECT_EQ(KTLCrashReporter::crashLogDirectories(), QStringList({userFolder}));
    EXPECT_TRUE(checkAndSeeWhatIsOffered().isEmpty());
}

TEST_F(KTLCrashReporterTest, OnlyAnEntryOfTheFolderNamedAsTheWriterNamesItsLogsIsALog) {
    const struct {
        const char* relativePath;
        bool ours;
    } cases[] = {
        {"ZUL_2024-05-01-100000_host.crash", true},
        {"ZUL_2024-05-01-100000_host-2.crash", true},  // the second log of that second
        {"ZUL_2024-05-01-100000_my_host.crash", true},
        {"ZULshopping-list.txt", false},
        {"ZULdata/holiday.txt", false},
        {"ZULdata/ZUL_2024-05-01-100000_host.crash", false},  // not directly in the folder
        {"Other/ZUL_2024-05-01-100000_host.crash", false},
        {"ZULTools_2024-05-01-100000_host.crash", false},  // another program's
        {"ZUL.hang", false},
        {"ZUL_2024-05-01-100000_host.crash.txt", false},
        {"ZUL_2024-05-01-100000_.crash", false},
        {"ZUL_2024-5-1-100000_host.crash", false},
        {"ZUL_2024-05-01-10000_host.crash", false},
        {"zul_2024-05-01-100000_host.crash", false},
        {"Mail_2024-05-01-100000_host.crash", false},
    };
    // Each case starts from a fresh user tree holding one entry. Paths with a slash make a
    // subfolder whose own name is no log name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relativePath);
        QDir(m_dir.filePath(QStringLiteral("user"))).removeRecursively();
        setLastReport(aMomentAgo());
        const QString log =
            writeLog(userLogFolder(), QString::fromUtf8(c.relativePath), aMomentAgo().addSecs(5));
        // The rejected names cover a wrong prefix or case, another program's prefix, a missing
        // host, short date or time fields, a trailing extension, and entries below the folder.
        EXPECT_EQ(KTLCrashReporter::crashLogPaths(), c.ours ? QStringList{log} : QStringList{});
        EXPECT_EQ(checkAndSeeWhatIsOffered(), c.ours ? log : QString());
    }
}

TEST_F(KTLCrashReporterTest, AFolderNamedAsALogIsNoLog) {
    setLastReport(aMomentAgo());
    // The folder is modified now, the file in it before the last report.
    writeLog(userLogFolder(), kLogName + QStringLiteral("/old.crash"), aMomentAgo().addSecs(-60));
    // The directory shows up in the listing because of its name. Its own modification time is
    // newer than the last report, so it is skipped because of its kind. The file inside is older
    // and would not be offered either way.
    EXPECT_EQ(KTLCrashReporter::crashLogPaths(), QStringList{userLogFolder() + u'/' + kLogName});
    EXPECT_TRUE(checkAndSeeWhatIsOffered().isEmpty());
}

TEST_F(KTLCrashReporterTest, NoCrashLogFolderOffersNothing) {
    setLastReport(aMomentAgo());
    // With no folder at all, both listings come back empty and the check offers nothing.
    EXPECT_TRUE(KTLCrashReporter::crashLogDirectories().isEmpty());
    EXPECT_TRUE(KTLCrashReporter::crashLogPaths().isEmpty());
    EXPECT_TRUE(checkAndSeeWhatIsOffered().isEmpty());
}

TEST_F(KTLCrashReporterTest, AMissingAddressRaisesItsNamedExceptionAndTouchesNoDate) {
    QVariantMap info = InfoPlistBundle::zulInfo();
    info.remove(KTLCrashReporter::kCrashSubmissionURLKey);
    // Neither the replaced Info.plist nor the defaults hold an address.
    useInfo(info);
    writeLog(userLogFolder(), kLogName, QDateTime::currentDateTimeUtc());
    try {
        KTLCrashReporter::checkForNewCrashes(*m_defaults);
        FAIL() << "no exception";
    } catch (const KTLCrashReporterException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Missing KTLCrashReporterCrashSubmissionURL"));
        EXPECT_EQ(e.reason(),
                  QStringLiteral("You must specify the URL for crash log submission as the "
                                 "KTLCrashReporterCrashSubmissionURL in either Info.plist or the "
                                 "user defaults!"));
    }
    // No date was set, so a normal first launch would store one (see the first test). Its absence
    // shows the address check comes before the first-launch step.
    EXPECT_FALSE(m_defaults->containsKey(KTLCrashReporter::kLastCrashReportDateKey));
    EXPECT_TRUE(controllers().isEmpty());
}

TEST_F(KTLCrashReporterTest, AnAddressThatIsNoUrlFailsTheWindowsParameterCheck) {
    setLastReport(aMomentAgo());
    writeLog(userLogFolder(), kLogName, aMomentAgo().addSecs(5));
    m_defaults->setObject(KTLCrashReporter::kCrashSubmissionURLKey,
                          QStringLiteral("http://exa mple.org/%zz"));
    try {
        KTLCrashReporter::checkForNewCrashes(*m_defaults);
        FAIL() << "no exception";
    } catch (const platform::InternalInconsistency& e) {
        EXPECT_EQ(e.reason(),
                  QStringLiteral("Invalid parameter not satisfying: nil != submissionURL"));
    }
    EXPECT_TRUE(controllers().isEmpty());
}

// Makes a socket file at `path`.
bool makeSocket(const QString& path) {
    // Binding an AF_UNIX socket to a path creates the socket file, which stays after the
    // descriptor is closed. The function returns false if either socket or bind fails.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The copy stops one byte short of sun_path, so the zero from the zeroed struct always ends
    // the name.
    std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
    const bool made =
        fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return made;
}

TEST_F(KTLCrashReporterTest, OnlyARegularFileOfTheUsersOwnIsOfferedAndTheRestIsLeftAlone) {
    // Newer than the last report, as is whatever the link points to.
    const QString secret = writeLog(m_dir.path(), QStringLiteral("secret"),
                                    aMomentAgo().addSecs(60), "root:secret:19000::::::\n");
    const struct {
        const char* what;
        std::function<bool(const QString& path)> make;  // false: cannot be made here
        QString it;
    } cases[] = {
        {"a link to a regular file", [&secret](const QString& p) { return QFile::link(secret, p); },
         QStringLiteral("a symbolic link")},
        {"a named pipe",
         [](const QString& p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         QStringLiteral("a named pipe")},
        {"a socket", makeSocket, QStringLiteral("a socket")},
        {"a device",  // the null device's numbers
         [](const QString& p) {
             return mknod(QFile::encodeName(p).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         QStringLiteral("a device")},
        {"a file of another user",
         [](const QString& p) {
             writeLog(QFileInfo(p).absolutePath(), QFileInfo(p).fileName(),
                      aMomentAgo().addSecs(60));
             // chown to another id usually needs privileges. When it fails the lambda returns
             // false and the case is skipped with a note.
             return chown(QFile::encodeName(p).constData(), 12345, 12345) == 0;
         },
         QStringLiteral("a file of user 12345")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_dir.filePath(QStringLiteral("user"))).removeRecursively();
        setLastReport(aMomentAgo());
        const QString path = userLogFolder() + QStringLiteral("/ZUL_2024-05-01-100000_host.crash");
        // Entries this environment cannot create are reported with errno and skipped, not failed.
        if (!c.make(path)) {
            std::cout << "not made here, not tried: " << c.what << " (" << std::strerror(errno)
                      << ")\n";
            continue;
        }
        QStringList logged;
        std::mutex mutex;
        // Lines are appended under a mutex. The sink is removed right after the check, so later
        // output is not captured and the lambda's references to these locals are not used
        // afterwards.
        platform::setLogSink([&](const QString& line) {
            std::lock_guard lock(mutex);
            logged.append(line);
        });
        EXPECT_TRUE(checkAndSeeWhatIsOffered().isEmpty());
        platform::setLogSink(nullptr);
        // Exactly one line is expected per rejected entry, naming its path and its kind.
        EXPECT_EQ(logged,
                  QStringList(
                      {QStringLiteral("KTLCrashReporter: Left %1 alone: it is %2, not a crash log")
                           .arg(path, c.it)}));
        struct stat facts {};
        // lstat does not follow links, so success shows the entry itself is still there: the check
        // logs it and leaves it in place.
        EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &facts), 0);
    }
}

}  // namespace
