#pragma once

#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "tests/crash/InfoPlistBundle.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zul {
class KTLCrashReporterWindowController;
}

namespace zul::test {

// What the crash reporter's tests share: the user's Library (XDG_DATA_HOME)
// and the local one in a temporary folder, ZUL's Info.plist (with a submission
// address), user defaults of the test's own, a scripted alert presenter and
// no EMAIL. Every report window still open is deleted at the end.
class CrashReporterFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the bundle's Info.plist `info` instead of ZUL's own.
    void useInfo(const QVariantMap& info);

    // "Logs/DiagnosticReports" of the user's / the local Library, made.
    QString userLogFolder() const;
    QString localLogFolder() const;
    // Writes a file under `folder` (subfolders made) modified at `modified`.
    static QString writeLog(const QString& folder, const QString& relativePath,
                            const QDateTime& modified, const QByteArray& content = "crash log");

    // Sets the last-report date a moment ago and writes a log modified 30 s
    // after it into the user's folder: m_lastReport, m_log, m_logModified.
    void prepareNewLog(const QByteArray& content = "crash log");
    // Shows the report window for m_log, posting to `url`; once it is up.
    KTLCrashReporterWindowController* showWindow(
        const QUrl& url = QUrl(QStringLiteral("http://127.0.0.1:9/reports")));

    // The report windows that exist, and the one shown (if exactly one is).
    static QList<KTLCrashReporterWindowController*> controllers();
    static KTLCrashReporterWindowController* shownController();

    // A moment with whole seconds, well in the past.
    static QDateTime aMomentAgo();

    QTemporaryDir m_dir;
    platform::ScriptedAlertPresenter m_presenter;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<InfoPlistBundle> m_bundle;
    QDateTime m_lastReport;
    QString m_log;
    QDateTime m_logModified;

private:
    std::optional<QByteArray> m_savedEmail;
    QByteArray m_savedDataHome;
};

}  // namespace zul::test
