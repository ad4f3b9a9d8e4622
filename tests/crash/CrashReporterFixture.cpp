/*
 * Sets up each crash-reporter test inside a temporary folder: SetUp points XDG_DATA_HOME and the
 * local Library at it, installs the scripted alert presenter, opens the test's own defaults file,
 * loads ZUL's Info.plist and clears EMAIL, and TearDown puts each of these back. prepareNewLog
 * sets the last-report date and writes a crash log newer than it, and showWindow then opens the
 * report window on that log, so the two must run in that order. controllers and shownController
 * find report windows among the application's top-level widgets.
 */
#include "tests/crash/CrashReporterFixture.h"

#include "Shared Code/KTLCrashReporter.h"
#include "Shared Code/KTLCrashReporterWindowController.h"
#include "platform/SearchPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace zul::test {
namespace {

using platform::SearchPaths;

// An upper bound only: qWaitForWindowExposed returns as soon as the window is exposed.
constexpr int kGenerousWaitMs = 120000;

}  // namespace

void CrashReporterFixture::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    // Kept so TearDown can restore it once the test ends.
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("user")).toUtf8());
    SearchPaths::setLocalLibraryFolder(m_dir.filePath(QStringLiteral("local")));
    // The presenter is a member of the fixture, so TearDown must clear it before the fixture goes
    // away.
    platform::AlertPresenter::setCurrent(&m_presenter);
    m_defaults =
        std::make_unique<platform::UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
    useInfo(InfoPlistBundle::zulInfo());
    // The optional tells "was unset" apart from "was set to empty", so TearDown can unset it
    // again.
    if (qEnvironmentVariableIsSet("EMAIL")) {
        m_savedEmail = qgetenv("EMAIL");
    }
    qunsetenv("EMAIL");
}

void CrashReporterFixture::TearDown() {
    // Windows are deleted before the bundle and the presenter are released.
    qDeleteAll(controllers());
    m_bundle.reset();
    platform::AlertPresenter::setCurrent(nullptr);
    qputenv("XDG_DATA_HOME", m_savedDataHome);
    SearchPaths::setLocalLibraryFolder({});
    if (m_savedEmail) {
        qputenv("EMAIL", *m_savedEmail);
    } else {
        qunsetenv("EMAIL");
    }
}

void CrashReporterFixture::useInfo(const QVariantMap& info) {
    // Resetting first destroys the old bundle before the new one is built, so two never exist at
    // once.
    m_bundle.reset();
    m_bundle = std::make_unique<InfoPlistBundle>(info);
}

QString CrashReporterFixture::userLogFolder() const {
    const QString folder = m_dir.filePath(QStringLiteral("user/Logs/DiagnosticReports"));
    // mkpath also succeeds when the folder exists, so repeated calls are harmless.
    QDir().mkpath(folder);
    return folder;
}

QString CrashReporterFixture::localLogFolder() const {
    const QString folder = m_dir.filePath(QStringLiteral("local/Logs/DiagnosticReports"));
    QDir().mkpath(folder);
    return folder;
}

QString CrashReporterFixture::writeLog(const QString& folder, const QString& relativePath,
                                       const QDateTime& modified, const QByteArray& content) {
    const QString path = folder + QLatin1Char('/') + relativePath;
    // relativePath may hold subfolders, so the file's own parent folder is made.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    file.flush();  // a later write would move the modification date again
    EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    return path;
}

void CrashReporterFixture::prepareNewLog(const QByteArray& content) {
    // For example, at 10:00:00.7 UTC the last report becomes 09:00:00 and the log is dated
    // 09:00:30, newer than the report but still in the past.
    m_lastReport = aMomentAgo();
    KTLCrashReporter::setLastCrashReportDate(*m_defaults, m_lastReport);
    m_log = writeLog(userLogFolder(), QStringLiteral("ZUL_2024-05-01-100000_host.crash"),
                     m_lastReport.addSecs(30), content);
    // Read back from the file system, so tests compare against what it stored.
    m_logModified = QFileInfo(m_log).lastModified();
}

KTLCrashReporterWindowController* CrashReporterFixture::showWindow(const QUrl& url) {
    KTLCrashReporterWindowController* controller =
        KTLCrashReporterWindowController::showWindowForCrashLogPath(m_log, url, *m_defaults);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(controller, kGenerousWaitMs));
    return controller;
}

QList<KTLCrashReporterWindowController*> CrashReporterFixture::controllers() {
    QList<KTLCrashReporterWindowController*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* controller = qobject_cast<KTLCrashReporterWindowController*>(widget)) {
            found.append(controller);
        }
    }
    return found;
}

KTLCrashReporterWindowController* CrashReporterFixture::shownController() {
    QList<KTLCrashReporterWindowController*> shown;
    for (KTLCrashReporterWindowController* controller : controllers()) {
        if (controller->isVisible()) {
            shown.append(controller);
        }
    }
    // Null when no window or more than one is visible, e.g. two shown windows give nullptr.
    return shown.size() == 1 ? shown.front() : nullptr;
}

QDateTime CrashReporterFixture::aMomentAgo() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Going through whole seconds drops the milliseconds, so the value matches dates stored at
    // second precision.
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() - 3600, Qt::UTC);
}

}  // namespace zul::test
