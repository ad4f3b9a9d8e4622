/*
 * Looks for new crash logs of this application and hands the oldest to the report window.
 * checkForNewCrashes requires a submission address, then reads or seeds the last-report date in
 * the user defaults. It asks crashLogPaths for entries whose names match the writer's pattern,
 * classifies each with KTLCrashLogFile::itemAtPath, and keeps the oldest Log modified strictly
 * after that date. setLastCrashReportDate stores the date as ISO text in UTC, and
 * lastCrashReportDate reads it back, accepting a stored QDateTime as well.
 */
#include "Shared Code/KTLCrashReporter.h"

#include "Shared Code/KTLCrashLogFile.h"
#include "Shared Code/KTLCrashReporterException.h"
#include "Shared Code/KTLCrashReporterWindowController.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SearchPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <utility>

namespace zul {
namespace {

const QString kCrashLogFolder = QStringLiteral("Logs/DiagnosticReports");

QString bundleName() {
    return platform::Bundle::main()
        .objectForInfoDictionaryKey(QStringLiteral("CFBundleName"))
        .toString();
}

// The user defaults come first. If they hold no value, or an empty string, the Info.plist value is
// used.
QString submissionAddress(const platform::UserDefaults& defaults) {
    const QString fromDefaults = defaults.stringForKey(KTLCrashReporter::kCrashSubmissionURLKey);
    if (!fromDefaults.isEmpty()) {
        return fromDefaults;
    }
    return platform::Bundle::main()
        .objectForInfoDictionaryKey(KTLCrashReporter::kCrashSubmissionURLKey)
        .toString();
}

}  // namespace

const QString KTLCrashReporter::kCrashSubmissionURLKey =
    QStringLiteral("KTLCrashReporterCrashSubmissionURL");
const QString KTLCrashReporter::kLastCrashReportDateKey =
    QStringLiteral("KTLCrashReporterLastCrashReportDate");

void KTLCrashReporter::checkForNewCrashes(platform::UserDefaults& defaults) {
    const QString address = submissionAddress(defaults);
    if (address.isEmpty()) {
        throw KTLCrashReporterException(
            QStringLiteral("Missing KTLCrashReporterCrashSubmissionURL"),
            QStringLiteral("You must specify the URL for crash log submission as the "
                           "KTLCrashReporterCrashSubmissionURL in either Info.plist or the user "
                           "defaults!"));
    }

    std::optional<QDateTime> lastReport = lastCrashReportDate(defaults);
    if (!lastReport) {
        // The first launch: only crashes from now on count.
        lastReport = QDateTime::currentDateTimeUtc();
        // The seeded moment is saved at once, so a log modified before the first launch is not
        // offered, since only logs modified strictly after it count.
        setLastCrashReportDate(defaults, *lastReport);
    }

    // The oldest new log first: once it is sent, its date becomes the
    // last-report date, and a log older than that would never be offered.
    std::optional<std::pair<QDateTime, QString>> oldest;
    for (const QString& path : crashLogPaths()) {
        const KTLCrashLogFile::Item item = KTLCrashLogFile::itemAtPath(path);
        // Refused items are logged on every check, while Missing and Folder items are skipped
        // silently.
        if (item.kind == KTLCrashLogFile::Kind::Refused) {
            platform::log(
                QStringLiteral("KTLCrashReporter: Left %1 alone: it is %2, not a crash log")
                    .arg(path, item.what));
        }
        if (item.kind != KTLCrashLogFile::Kind::Log) {
            continue;
        }
        // The modification date is the one QFileInfo reports for the path now. The log is opened
        // and stat-ed again only when it is sent.
        const QDateTime modified = QFileInfo(path).lastModified();
        // The comparison is strict, so a log whose date equals the stored date is skipped. A date
        // that cannot be read is skipped too.
        if (!modified.isValid() || !(*lastReport < modified)) {
            continue;
        }
        const std::pair<QDateTime, QString> candidate{modified, path};
        // A pair orders by date first, then by path. Of two logs modified at the same moment, say
        // a.crash and b.crash, a.crash wins.
        if (!oldest || candidate < *oldest) {
            oldest = candidate;
        }
    }
    if (oldest) {
        // An address that does not parse in strict mode gives an invalid QUrl, which the parameter
        // check in showWindowForCrashLogPath refuses.
        KTLCrashReporterWindowController::showWindowForCrashLogPath(
            oldest->second, QUrl(address, QUrl::StrictMode), defaults);
    }
}

QStringList KTLCrashReporter::crashLogDirectories() {
    // The user domain is asked for first, so its folder wins when both exist; at most one folder
    // is returned.
    const QStringList libraries = platform::SearchPaths::forDirectoryInDomains(
        platform::SearchPaths::Directory::Library,
        platform::SearchPaths::UserDomain | platform::SearchPaths::LocalDomain);
    for (const QString& library : libraries) {
        const QString folder = library + QLatin1Char('/') + kCrashLogFolder;
        if (QFileInfo(folder).isDir()) {
            return {folder};
        }
    }
    return {};
}

QStringList KTLCrashReporter::crashLogPaths() {
    const QString name = bundleName();
    QStringList paths;
    if (name.isEmpty()) {
        return paths;  // without a name nothing is known to be ours
    }
    // The names the crash log writer gives, "<name>_<yyyy-MM-dd-HHmmss>_<host>.crash",
    // where "-2" to "-9" may follow the host.
    const QRegularExpression ours(QStringLiteral(R"(\A%1_\d{4}-\d\d-\d\d-\d{6}_[^/]+\.crash\z)")
                                      .arg(QRegularExpression::escape(name)));
    for (const QString& folder : crashLogDirectories()) {
        // Hidden and system entries are listed too. A log-named link, pipe or socket is therefore
        // found, then refused and logged by checkForNewCrashes rather than passed over unseen.
        const QStringList entries = QDir(folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QString& entry : entries) {
            if (ours.match(entry).hasMatch()) {
                paths.append(folder + QLatin1Char('/') + entry);
            }
        }
    }
    return paths;
}

std::optional<QDateTime> KTLCrashReporter::lastCrashReportDate(
    const platform::UserDefaults& defaults) {
    const QVariant stored = defaults.objectForKey(kLastCrashReportDateKey);
    QDateTime date;
    // Both a QDateTime stored directly and the ISO text that setLastCrashReportDate writes are
    // accepted. Anything else, or text that does not parse, gives none, and the next check seeds
    // the date again.
    if (stored.typeId() == QMetaType::QDateTime) {
        date = stored.toDateTime();
    } else if (stored.typeId() == QMetaType::QString) {
        date = QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
    }
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

void KTLCrashReporter::setLastCrashReportDate(platform::UserDefaults& defaults,
                                              const QDateTime& date) {
    // Kept as text, to the millisecond, in UTC: readable in the file and
    // exactly as precise as the modification dates it is compared with.
    defaults.setObject(kLastCrashReportDateKey, date.toUTC().toString(Qt::ISODateWithMs));
}

}  // namespace zul
