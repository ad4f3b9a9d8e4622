#pragma once

#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zul {

// Finds the crash logs of this application that are newer than the last one
// sent, and offers the first of them in the crash report window.
//
// The logs lie in "Logs/DiagnosticReports" of the user's Library folder or,
// when that folder does not exist, of the local one. A log belongs to the
// application when its path relative to that folder begins with the bundle
// name (so a subfolder named so counts with everything in it). It is new when
// it was modified strictly after the last-report date, which the first launch
// sets to its own moment and an accepted report to the sent log's
// modification date. Only a regular file of the user's own, not reached
// through a symbolic link, is offered (KTLCrashLogFile); a link, pipe, device,
// socket or file of another user among the logs is left alone and logged.
// Main thread only; holds no state of its own.
class KTLCrashReporter {
public:
    // User-default and Info.plist keys.
    static const QString kCrashSubmissionURLKey;   // "KTLCrashReporterCrashSubmissionURL"
    static const QString kLastCrashReportDateKey;  // "KTLCrashReporterLastCrashReportDate"

    // Shows the report window for the first new log in listing order, or
    // nothing. Throws KTLCrashReporterException ("Missing
    // KTLCrashReporterCrashSubmissionURL") when neither `defaults` nor
    // Info.plist name a submission address, and
    // platform::InternalInconsistency when the address is not a URL.
    static void checkForNewCrashes(
        platform::UserDefaults& defaults = platform::UserDefaults::standard());

    // The first existing crash log folder: the user's, else the local one.
    static QStringList crashLogDirectories();
    // Every item under that folder, at any depth, whose relative path begins
    // with the bundle name, in listing order.
    static QStringList crashLogPaths();

    // The last-report date; none when it is missing or not a date.
    static std::optional<QDateTime> lastCrashReportDate(const platform::UserDefaults& defaults);
    static void setLastCrashReportDate(platform::UserDefaults& defaults, const QDateTime& date);
};

}  // namespace zul
