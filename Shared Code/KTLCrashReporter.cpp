#include "Shared Code/KTLCrashReporter.h"

#include "Shared Code/KTLCrashLogFile.h"
#include "Shared Code/KTLCrashReporterException.h"
#include "Shared Code/KTLCrashReporterWindowController.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SearchPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

namespace zul {
namespace {

const QString kCrashLogFolder = QStringLiteral("Logs/DiagnosticReports");

QString bundleName() {
    return platform::Bundle::main()
        .objectForInfoDictionaryKey(QStringLiteral("CFBundleName"))
        .toString();
}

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
        setLastCrashReportDate(defaults, *lastReport);
    }

    for (const QString& path : crashLogPaths()) {
        const KTLCrashLogFile::Item item = KTLCrashLogFile::itemAtPath(path);
        if (item.kind == KTLCrashLogFile::Kind::Refused) {
            platform::log(
                QStringLiteral("KTLCrashReporter: Left %1 alone: it is %2, not a crash log")
                    .arg(path, item.what));
        }
        // A folder is no log (the logs in it are items of their own): offered,
        // it would be sent empty and, once accepted, deleted with its logs.
        if (item.kind != KTLCrashLogFile::Kind::Log) {
            continue;
        }
        const QDateTime modified = QFileInfo(path).lastModified();
        if (!modified.isValid()) {
            continue;
        }
        if (*lastReport < modified) {
            KTLCrashReporterWindowController::showWindowForCrashLogPath(
                path, QUrl(address, QUrl::StrictMode), defaults);
            return;
        }
    }
}

QStringList KTLCrashReporter::crashLogDirectories() {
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
    for (const QString& folder : crashLogDirectories()) {
        const QDir base(folder);
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = base.relativeFilePath(it.next());
            if (relative.startsWith(name, Qt::CaseSensitive)) {
                paths.append(folder + QLatin1Char('/') + relative);
            }
        }
    }
    return paths;
}

std::optional<QDateTime> KTLCrashReporter::lastCrashReportDate(
    const platform::UserDefaults& defaults) {
    const QVariant stored = defaults.objectForKey(kLastCrashReportDateKey);
    QDateTime date;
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
