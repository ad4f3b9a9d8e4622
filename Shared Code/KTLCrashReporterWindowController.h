#pragma once

#include "Shared Code/KTLCrashLogFile.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QCloseEvent;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace Ui {
class KTLCrashReporterWindow;
}

namespace platform {
struct Alert;
class URLConnection;
struct URLResponse;
}  // namespace platform

namespace zul {

// The crash report window and what it does: it offers one crash log, takes
// the user's description of what led up to the crash and sends the report,
// leaves the log for the next launch (Ignore) or moves it to the Trash
// (Discard).
//
// The window comes from resources/KTLCrashReporterWindow.ui. Its two switches
// show the user defaults "KTLCrashReporterIncludeAnonymousSystemInformation"
// and "KTLCrashReporterIncludeEmailAddress" (registered on, written only when
// the user changes them); the e-mail field starts with the address of the
// EMAIL environment variable, and none without it.
//
// Sending builds the whole report in memory (the log read once, at most
// KTLCrashLogFile::kReadLimit of it) and posts it asynchronously; the answers
// arrive on the main thread's event loop. Only the exact answer "ok\n" with
// a success status (2xx) accepts the report: the last-report date then moves
// to the log's modification date as it was read, but never past the moment
// of sending, and the log is deleted when it is still the file that was
// read, unchanged. A redirect is not followed (the report would go where
// nobody configured it to, or, as a GET, not at all): the failure sheet
// names where it pointed. A log that cannot be read is not sent at all. The answer is read no
// further than a few kilobytes, and the whole request ends after a minute however the server
// trickles; both end in the failure sheet. The result is told in a sheet on this window (through
// the alert presenter); when the sheet ends the window is hidden. The buttons stay disabled once
// the report is on its way.
//
// The controller holds itself (self_reference) while its window is in use and
// is deleted once the window is closed; hiding the window is not closing it.
// Main thread only.
class KTLCrashReporterWindowController : public QWidget {
    Q_OBJECT

public:
    static const QString kIncludeAnonymousSystemInformationKey;
    static const QString kIncludeEmailAddressKey;
    static const QString
        kPreferredReportingLocaleKey;  // "KTLCrashReporterPreferredReportingLocale"
    // "81e29ba4f957efe5916039f587fe3ed7", unless a part of the report holds it.
    static const QString kBoundary;
    static const QString kStringsTable;  // the bundle's default strings table

    // Registers the two switches in the registration domain of `defaults`.
    static void initialize(platform::UserDefaults& defaults);

    // Makes a controller for the log, shows its window centred on the screen
    // and returns it. Throws platform::InternalInconsistency for an empty path
    // or an invalid URL.
    static KTLCrashReporterWindowController* showWindowForCrashLogPath(
        const QString& crashLogPath, const QUrl& submissionURL,
        platform::UserDefaults& defaults = platform::UserDefaults::standard());

    explicit KTLCrashReporterWindowController(
        platform::UserDefaults& defaults = platform::UserDefaults::standard());
    ~KTLCrashReporterWindowController() override;

    const std::optional<QString>& emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const std::optional<QString>& address);
    const QString& crashLogPath() const { return m_crashLogPath; }
    void setCrashLogPath(const QString& path) { m_crashLogPath = path; }
    const QUrl& submissionURL() const { return m_submissionURL; }
    void setSubmissionURL(const QUrl& url) { m_submissionURL = url; }
    KTLCrashReporterWindowController* self_reference() const { return m_selfReference; }
    // How long a report may take from sending to the end of the answer: a
    // minute. Tests shorten it.
    void setRequestTimeLimit(std::chrono::milliseconds limit);
    void setSelf_reference(KTLCrashReporterWindowController* controller);

    QPlainTextEdit* commentsTextView() const;
    QPushButton* reportButton() const;
    QPushButton* discardButton() const;
    QPushButton* ignoreButton() const;
    QProgressBar* progressIndicator() const;

    // Title, e-mail address, the comments view's font and placeholder, the
    // texts from the strings table.
    void windowDidLoad();

    // The report's form values as Send would post them now.
    QVariantMap crashReportFormValues() const;
    // The Info.plist value "DurozezuzTitle".
    QString applicationName() const;

public Q_SLOTS:
    void sendReport();
    void ignoreReport();
    void discardReport();
    void sendCrashReport();
    void showSubmissionSucceededSheet();
    void showSubmissionFailedSheet(const QString& errorDescription);

protected:
    // windowWillClose: the controller lets go of itself.
    void closeEvent(QCloseEvent* event) override;

private:
    void bindSwitches();
    void disableChoices();
    void startAnimation();
    void stopAnimation();
    void showSubmissionSheet(const platform::Alert& alert);
    void showSubmissionSheetDidEnd(int returnCode);

    // The upload's events, in the order they come.
    void connectionDidReceiveResponse(const platform::URLResponse& response);
    void connectionDidReceiveData(const QByteArray& data);
    void connectionDidFinishLoading();
    void connectionDidFailWithError(const QString& errorDescription);
    void requestTimedOut();
    void stopConnection();
    void releaseConnection();

    platform::UserDefaults& m_defaults;
    std::unique_ptr<Ui::KTLCrashReporterWindow> m_ui;
    QTimer* m_requestDeadline = nullptr;
    QPointer<platform::URLConnection> _urlConnection;
    std::optional<QByteArray> _responseData;
    int m_responseStatus = 0;                  // of the answer's head
    QUrl m_redirectTarget;                     // where the answer redirected the report, if it did
    std::optional<KTLCrashLogFile> m_sentLog;  // while the report is on its way
    QDateTime m_sentAt;
    std::optional<QString> m_emailAddress;
    QString m_crashLogPath;
    QUrl m_submissionURL;
    KTLCrashReporterWindowController* m_selfReference = nullptr;
};

}  // namespace zul
