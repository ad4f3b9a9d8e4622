#pragma once

#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zul {

// Finds the crash logs of this application that are newer than the last one
// sent, and offers the oldest of them in the crash report window.
//
// The logs lie in "Logs/DiagnosticReports" of the user's Library folder or,
// when that folder does not exist, of the local one. A log is an entry
// directly in that folder named as the crash log writer names them,
// "<bundle name>_<yyyy-MM-dd-HHmmss>_<host>.crash"; anything else, however
// its name begins, is not the application's to send or delete. It is new
// when it was modified strictly after the last-report date, which the first
// launch sets to its own moment and an accepted report to the sent log's
// modification date (no later than the moment of sending). The oldest new
// log goes first, so that sending it strands no older one; of two as old,
// the one whose path sorts first. Only a regular file of the user's own, not
// reached through a symbolic link, is offered (KTLCrashLogFile); a link,
// pipe, device, socket or file of another user among the logs is left alone
// and logged.
// Main thread only; holds no state of its own.
class KTLCrashReporter {
public:
    // User-default and Info.plist keys.
    static const QString kCrashSubmissionURLKey;   // "KTLCrashReporterCrashSubmissionURL"
    static const QString kLastCrashReportDateKey;  // "KTLCrashReporterLastCrashReportDate"

    // Shows the report window for the oldest new log, or nothing. Throws
    // KTLCrashReporterException ("Missing KTLCrashReporterCrashSubmissionURL")
    // when neither `defaults` nor Info.plist name a submission address, and
    // platform::InternalInconsistency when the address is not a URL.
    static void checkForNewCrashes(
        platform::UserDefaults& defaults = platform::UserDefaults::standard());

    // The first existing crash log folder: the user's, else the local one.
    static QStringList crashLogDirectories();
    // Every entry directly in that folder named as a log of this
    // application, whatever its kind, in listing order.
    static QStringList crashLogPaths();

    // The last-report date; none when it is missing or not a date.
    static std::optional<QDateTime> lastCrashReportDate(const platform::UserDefaults& defaults);
    static void setLastCrashReportDate(platform::UserDefaults& defaults, const QDateTime& date);
};

}  // namespace zul
