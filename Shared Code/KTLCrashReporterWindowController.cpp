/*
 * Drives the crash report window. It fills the window from bundle strings, mirrors two switches
 * into the user defaults, and on Report builds the form values, encodes them with GenerateFormData
 * and posts them through a platform::URLConnection guarded by a one-shot deadline timer. The
 * connection callbacks collect the status, redirect target and body. When loading finishes, only a
 * 2xx answer of exactly "ok\n" advances the last-report date and deletes the sent log if it is
 * unchanged. Each outcome is shown in a sheet queued after the current callback, and ending the
 * sheet hides the window. The controller keeps itself alive through setSelf_reference until an
 * accepted close lets it go.
 */
#include "Shared Code/KTLCrashReporterWindowController.h"

#include "Shared Code/GenerateFormData.h"
#include "Shared Code/KTLCrashReporter.h"
#include "Shared Code/KTLCrashReporterException.h"
#include "Shared Code/KTLSystemInformation.h"
#include "platform/AlertPresenter.h"
#include "platform/Bundle.h"
#include "platform/DateFormat.h"
#include "platform/FileManager.h"
#include "platform/InternalInconsistency.h"
#include "platform/Log.h"
#include "platform/URLConnection.h"
#include "ui_KTLCrashReporterWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace zul {
namespace {

// This is used when neither the defaults nor Info.plist name a reporting locale. It shapes only
// the date field.
const QString kDefaultReportingLocale = QStringLiteral("en_US");
// The whole request, from sending the report to the end of the answer, may
// take a minute: ample for a report of a few kilobytes on a slow line, and no
// longer than anyone watching the disabled buttons should wait for a server
// that has gone quiet or answers a byte at a time.
constexpr std::chrono::milliseconds kRequestTimeLimit{60000};
// Only "ok\n" accepts a report, so an answer is read no further than this:
// a longer one is some other answer, however much more the server sends.
constexpr qint64 kAnswerReadLimit = 4096;
const QString kUnrecognizedResponse = QStringLiteral("Unrecognized response from the server");
const QString kNoAnswerInTime = QStringLiteral("The server did not answer in time");
// The %1 takes the redirect target as text.
const QString kRedirected = QStringLiteral("The server redirected the report to %1");
constexpr int kCommentsFontPointSize = 10;

// A text of the window, from the bundle's default strings table (the English
// text is the key), with each "%@" filled by the next argument.
QString localized(const QString& key, const QStringList& arguments = {}) {
    // Placeholders are filled from left to right, and the search resumes after the inserted text,
    // so an argument that itself contains "%@" is not filled again. For example, "Crash Reporter:
    // %@ (%@)" with {A, 2} gives "Crash Reporter: A (2)". Extra arguments are dropped, and missing
    // ones leave "%@" in place.
    QString text = platform::Bundle::main().localizedString(
        key, KTLCrashReporterWindowController::kStringsTable);
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = text.indexOf(QLatin1String("%@"), from);
        if (at < 0) {
            break;
        }
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

// Puts each fact that could be read under its field name.
template <typename T>
void putFact(QVariantMap& values, const char* field, const std::optional<T>& fact) {
    // A fact that could not be read is an empty optional. It leaves its field out entirely rather
    // than sending an empty value.
    if (fact) {
        values.insert(QString::fromLatin1(field), QVariant::fromValue(*fact));
    }
}

}  // namespace

const QString KTLCrashReporterWindowController::kIncludeAnonymousSystemInformationKey =
    QStringLiteral("KTLCrashReporterIncludeAnonymousSystemInformation");
const QString KTLCrashReporterWindowController::kIncludeEmailAddressKey =
    QStringLiteral("KTLCrashReporterIncludeEmailAddress");
const QString KTLCrashReporterWindowController::kPreferredReportingLocaleKey =
    QStringLiteral("KTLCrashReporterPreferredReportingLocale");
const QString KTLCrashReporterWindowController::kBoundary =
    QStringLiteral("81e29ba4f957efe5916039f587fe3ed7");
const QString KTLCrashReporterWindowController::kStringsTable = QStringLiteral("Localizable");

// registerDefaults supplies fallbacks only, so a value already stored is kept. Both switches start
// on.
void KTLCrashReporterWindowController::initialize(platform::UserDefaults& defaults) {
    defaults.registerDefaults(
        {{kIncludeAnonymousSystemInformationKey, true}, {kIncludeEmailAddressKey, true}});
}

KTLCrashReporterWindowController* KTLCrashReporterWindowController::showWindowForCrashLogPath(
    const QString& crashLogPath, const QUrl& submissionURL, platform::UserDefaults& defaults) {
    platform::requireParameter(!crashLogPath.isEmpty(), "nil != crashLogPath");
    platform::requireParameter(submissionURL.isValid() && !submissionURL.isEmpty(),
                               "nil != submissionURL");

    // The controller is created with no parent, and nothing else owns it. It lives until
    // setSelf_reference(nullptr) schedules its deletion.
    auto* controller = new KTLCrashReporterWindowController(defaults);
    controller->setCrashLogPath(crashLogPath);
    controller->setSubmissionURL(submissionURL);
    // The path and URL are set first, and the window is not yet shown. It therefore appears
    // already titled and localized.
    controller->windowDidLoad();

    // The window is centered on the available area of the primary screen. Without a screen it
    // keeps its default place.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = controller->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        controller->move(frame.topLeft());
    }
    controller->show();
    controller->raise();
    controller->activateWindow();
    // The self reference keeps the controller alive after this function returns. closeEvent clears
    // it.
    controller->setSelf_reference(controller);
    return controller;
}

KTLCrashReporterWindowController::KTLCrashReporterWindowController(platform::UserDefaults& defaults)
    : QWidget(nullptr),
      m_defaults(defaults),
      m_ui(std::make_unique<Ui::KTLCrashReporterWindow>()),
      m_requestDeadline(new QTimer(this)) {
    initialize(m_defaults);
    m_requestDeadline->setSingleShot(true);
    m_requestDeadline->setInterval(kRequestTimeLimit);
    connect(m_requestDeadline, &QTimer::timeout, this,
            &KTLCrashReporterWindowController::requestTimedOut);
    m_ui->setupUi(this);
    QSizePolicy keepPlace = m_ui->progressIndicator->sizePolicy();
    // The bar keeps its place while hidden, so the layout does not shift when sending starts or
    // stops.
    keepPlace.setRetainSizeWhenHidden(true);
    m_ui->progressIndicator->setSizePolicy(keepPlace);
    m_ui->progressIndicator->hide();
    bindSwitches();
    connect(m_ui->reportButton, &QPushButton::clicked, this,
            &KTLCrashReporterWindowController::sendReport);
    connect(m_ui->ignoreButton, &QPushButton::clicked, this,
            &KTLCrashReporterWindowController::ignoreReport);
    connect(m_ui->discardButton, &QPushButton::clicked, this,
            &KTLCrashReporterWindowController::discardReport);
    // textEdited fires only on user edits, not on setText. That is why setEmailAddress sets both
    // the field and the member.
    connect(m_ui->emailAddressField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_emailAddress = text; });
    // The address is only there to edit while it is to be sent.
    connect(m_ui->includeEmailAddressSwitch, &QCheckBox::toggled, m_ui->emailAddressField,
            &QLineEdit::setEnabled);
    m_ui->emailAddressField->setEnabled(m_ui->includeEmailAddressSwitch->isChecked());
}

KTLCrashReporterWindowController::~KTLCrashReporterWindowController() {
    // A request still running is canceled when the controller goes away.
    if (_urlConnection) {
        _urlConnection->cancel();
    }
}

// The switches show the user defaults and write them only when the user
// changes them.
void KTLCrashReporterWindowController::bindSwitches() {
    // key refers to a static member and is copied into each lambda. clicked fires only on user
    // action, so the setChecked calls here write nothing back.
    const struct {
        QCheckBox* box;
        const QString& key;
    } switches[] = {
        {m_ui->includeSystemInformationSwitch, kIncludeAnonymousSystemInformationKey},
        {m_ui->includeEmailAddressSwitch, kIncludeEmailAddressKey},
    };
    for (const auto& s : switches) {
        s.box->setChecked(m_defaults.boolForKey(s.key));
        const QString key = s.key;
        connect(s.box, &QCheckBox::clicked, this,
                [this, key](bool checked) { m_defaults.setBool(key, checked); });
    }
}

void KTLCrashReporterWindowController::setEmailAddress(const std::optional<QString>& address) {
    m_emailAddress = address;
    m_ui->emailAddressField->setText(address.value_or(QString()));
}

void KTLCrashReporterWindowController::setRequestTimeLimit(std::chrono::milliseconds limit) {
    m_requestDeadline->setInterval(limit);
}

void KTLCrashReporterWindowController::setSelf_reference(
    KTLCrashReporterWindowController* controller) {
    // Only dropping a reference the controller holds to itself schedules deletion. Setting it to
    // this and then to nullptr calls deleteLater once; a second nullptr finds no reference and
    // does nothing. deleteLater defers the deletion until the event loop, so the calling
    // closeEvent can finish.
    const bool lettingGo = m_selfReference == this && controller == nullptr;
    m_selfReference = controller;
    if (lettingGo) {
        deleteLater();
    }
}

QPlainTextEdit* KTLCrashReporterWindowController::commentsTextView() const {
    return m_ui->commentsTextView;
}

QPushButton* KTLCrashReporterWindowController::reportButton() const {
    return m_ui->reportButton;
}

QPushButton* KTLCrashReporterWindowController::discardButton() const {
    return m_ui->discardButton;
}

QPushButton* KTLCrashReporterWindowController::ignoreButton() const {
    return m_ui->ignoreButton;
}

QProgressBar* KTLCrashReporterWindowController::progressIndicator() const {
    return m_ui->progressIndicator;
}

void KTLCrashReporterWindowController::windowDidLoad() {
    const platform::Bundle& bundle = platform::Bundle::main();
    const QString displayName =
        bundle.infoDictionary().value(QStringLiteral("DurozezuzTitle")).toString();
    const QString version =
        bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString();
    // Without a short version the title has one placeholder; with one it has two.
    setWindowTitle(
        version.isEmpty()
            ? localized(QStringLiteral("Crash Reporter: %@"), {displayName})
            : localized(QStringLiteral("Crash Reporter: %@ (%@)"), {displayName, version}));

    if (qEnvironmentVariableIsSet("EMAIL")) {
        setEmailAddress(qEnvironmentVariable("EMAIL"));
    } else {
        setEmailAddress(std::nullopt);
    }

    QFont font = QGuiApplication::font();
    font.setPointSize(kCommentsFontPointSize);
    m_ui->commentsTextView->setFont(font);
    m_ui->commentsTextView->setPlaceholderText(localized(
        QStringLiteral("Please enter a description of the actions leading up to the crash.")));

    // The lookup key is the label's own text as laid out in the form, and its %@ takes the
    // application name. Each button is likewise looked up by its current text.
    m_ui->explanationText->setText(localized(m_ui->explanationText->text(), {applicationName()}));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(m_ui->includeSystemInformationSwitch),
          static_cast<QAbstractButton*>(m_ui->includeEmailAddressSwitch),
          static_cast<QAbstractButton*>(m_ui->discardButton),
          static_cast<QAbstractButton*>(m_ui->ignoreButton),
          static_cast<QAbstractButton*>(m_ui->reportButton)}) {
        button->setText(localized(button->text()));
    }
    m_ui->commentsTextView->setFocus();
}

QString KTLCrashReporterWindowController::applicationName() const {
    return platform::Bundle::main()
        .objectForInfoDictionaryKey(QStringLiteral("DurozezuzTitle"))
        .toString();
}

// ---------------------------------------------------------------- actions

void KTLCrashReporterWindowController::sendReport() {
    sendCrashReport();
}

void KTLCrashReporterWindowController::ignoreReport() {
    hide();
}

void KTLCrashReporterWindowController::discardReport() {
    // A missing log is only logged; in either case the window hides.
    if (!QFileInfo(m_crashLogPath).exists()) {
        platform::log(QStringLiteral("KTLCrashReporter: Unable to create FSRef for file %1")
                          .arg(m_crashLogPath));
    } else {
        QString error;
        // The log is moved to the trash rather than deleted outright. A failure is only logged.
        if (!platform::FileManager::trashItemAtPath(m_crashLogPath, &error)) {
            platform::log(QStringLiteral("KTLCrashReporter: Unable to move %1 to trash: %2")
                              .arg(m_crashLogPath, error));
        }
    }
    hide();
}

void KTLCrashReporterWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The controller is let go only when the close is accepted.
    if (event->isAccepted()) {
        setSelf_reference(nullptr);
    }
}

// ---------------------------------------------------------------- sending

QVariantMap KTLCrashReporterWindowController::crashReportFormValues() const {
    QVariantMap values;
    // System facts are collected only while the switch is on. The systemInformationIncluded field
    // is sent in both cases, as true or false.
    if (m_defaults.boolForKey(kIncludeAnonymousSystemInformationKey)) {
        const KTLSystemInformation facts;
        putFact(values, "machine", facts.machine());
        putFact(values, "model", facts.model());
        putFact(values, "physicalMemory", facts.physicalMemory());
        putFact(values, "busFrequency", facts.busFrequency());
        putFact(values, "CPUFrequency", facts.CPUFrequency());
        putFact(values, "CPUFamily", facts.CPUFamily());
        putFact(values, "CPUType", facts.CPUType());
        putFact(values, "CPUSubtype", facts.CPUSubtype());
        putFact(values, "numberOfCPUs", facts.numberOfCPUs());
        putFact(values, "physicalCPUs", facts.physicalCPUs());
        putFact(values, "logicalCPUs", facts.logicalCPUs());
        putFact(values, "systemVersion", facts.systemVersion());
        putFact(values, "systemBuildVersion", facts.systemBuildVersion());
        values.insert(QStringLiteral("systemInformationIncluded"), true);
    } else {
        values.insert(QStringLiteral("systemInformationIncluded"), false);
    }

    // The address is sent only while its switch is on and an address is known. A field the user
    // has cleared by editing sends an empty string.
    if (m_defaults.boolForKey(kIncludeEmailAddressKey) && m_emailAddress) {
        values.insert(QStringLiteral("emailAddress"), *m_emailAddress);
    }
    const QString comments = m_ui->commentsTextView->toPlainText();
    if (!comments.isEmpty()) {
        values.insert(QStringLiteral("comments"), comments);
    }
    // GenerateFormData turns this file URL into the file part, so the log is read when the form is
    // encoded, not before.
    values.insert(QStringLiteral("crashLog"), QUrl::fromLocalFile(m_crashLogPath));

    const platform::Bundle& bundle = platform::Bundle::main();
    const struct {
        const char* field;
        const char* infoKey;
    } application[] = {
        {"applicationName", "DurozezuzTitle"},
        {"applicationIdentifier", "CFBundleIdentifier"},
        {"applicationVersion", "CFBundleVersion"},
        {"applicationShortVersion", "CFBundleShortVersionString"},
    };
    // A missing Info.plist key gives an invalid variant and leaves its field out.
    for (const auto& a : application) {
        const QVariant value = bundle.objectForInfoDictionaryKey(QString::fromLatin1(a.infoKey));
        if (value.isValid()) {
            values.insert(QString::fromLatin1(a.field), value);
        }
    }

    // The locale is looked up in the user defaults, then in Info.plist, then falls back to en_US.
    QString locale = m_defaults.stringForKey(kPreferredReportingLocaleKey);
    if (locale.isEmpty()) {
        locale = bundle.objectForInfoDictionaryKey(kPreferredReportingLocaleKey).toString();
    }
    if (locale.isEmpty()) {
        locale = kDefaultReportingLocale;
    }
    // The date is the moment the form is built, in local time, formatted for the reporting locale.
    values.insert(QStringLiteral("date"),
                  platform::localizedStringFromDate(QDateTime::currentDateTime(),
                                                    platform::DateFormatStyle::Medium,
                                                    platform::DateFormatStyle::Medium, locale));
    return values;
}

void KTLCrashReporterWindowController::sendCrashReport() {
    // The progress bar shows and the buttons are disabled before the log is read. If reading
    // fails, they stay that way until the sheet ends and hides the window.
    startAnimation();
    disableChoices();
    FormData form;
    try {
        // The log is read inside this call. A KTLCrashReporterException stops the sending before
        // any request is made.
        form = GenerateFormData(crashReportFormValues(), kBoundary);
    } catch (const KTLCrashReporterException& e) {
        // No report goes without its log; the log stays for another try.
        const QString error = e.reason();
        // Queuing the sheet lets this call return first, so the sheet is not begun from inside the
        // click handler.
        QMetaObject::invokeMethod(
            this, [this, error] { showSubmissionFailedSheet(error); }, Qt::QueuedConnection);
        return;
    }

    const auto log = form.files.find(QStringLiteral("crashLog"));
    if (log != form.files.end()) {
        // The log moves into the controller together with its folder descriptor and stat facts. It
        // is deleted only after the server accepts the report.
        m_sentLog.emplace(std::move(log->second));
    }
    // The moment of sending later caps the stored last-report date.
    m_sentAt = QDateTime::currentDateTimeUtc();

    // The connection is a child of this widget; _urlConnection only tracks it.
    auto* connection = new platform::URLConnection(this);
    _urlConnection = connection;
    connect(connection, &platform::URLConnection::didReceiveResponse, this,
            &KTLCrashReporterWindowController::connectionDidReceiveResponse);
    connect(connection, &platform::URLConnection::didReceiveData, this,
            &KTLCrashReporterWindowController::connectionDidReceiveData);
    connect(connection, &platform::URLConnection::didFinishLoading, this,
            &KTLCrashReporterWindowController::connectionDidFinishLoading);
    connect(connection, &platform::URLConnection::didFailWithError, this,
            &KTLCrashReporterWindowController::connectionDidFailWithError);
    // The answer is read no further than it takes to tell that it is not
    // "ok\n"; what the server sends beyond that stays with it.
    connection->start(
        "POST", m_submissionURL,
        {{"Content-Type",
          QStringLiteral("multipart/form-data; boundary=%1").arg(form.boundary).toUtf8()},
         {"User-Agent", "KTLCrashReporter"},
         {"Content-Length", QByteArray::number(form.body.size())}},
        form.body, kAnswerReadLimit);
    // The deadline starts once the request is under way and covers the whole exchange.
    // releaseConnection stops it.
    m_requestDeadline->start();
}

void KTLCrashReporterWindowController::disableChoices() {
    m_ui->reportButton->setEnabled(false);
    m_ui->ignoreButton->setEnabled(false);
    m_ui->discardButton->setEnabled(false);
}

void KTLCrashReporterWindowController::connectionDidReceiveResponse(
    const platform::URLResponse& response) {
    // A new response, for example after a redirect, discards any body gathered so far. The status
    // and redirect target kept are those of the latest response.
    _responseData = QByteArray();
    m_responseStatus = response.statusCode;
    m_redirectTarget = response.redirectTarget();
}

void KTLCrashReporterWindowController::connectionDidReceiveData(const QByteArray& data) {
    // Data that arrives before any response still gets a buffer.
    if (!_responseData) {
        _responseData = QByteArray();
    }
    _responseData->append(data);
}

void KTLCrashReporterWindowController::connectionDidFinishLoading() {
    // Acceptance needs both a 2xx status and a body of exactly the three bytes ok and newline. A
    // 200 with "ok" and no newline fails, as does "OK\n" or no body at all.
    const bool accepted = m_responseStatus >= 200 && m_responseStatus < 300 &&
                          _responseData.value_or(QByteArray()) == QByteArrayLiteral("ok\n");
    // The error text is built here because releaseConnection clears the redirect target.
    const QString error = m_redirectTarget.isEmpty() ? kUnrecognizedResponse
                                                     : kRedirected.arg(m_redirectTarget.toString());
    // The log is taken before releaseConnection resets m_sentLog. On refusal it is destroyed at
    // return, which closes its folder descriptor and leaves the file on disk.
    const std::optional<KTLCrashLogFile> log = std::move(m_sentLog);
    releaseConnection();
    if (!accepted) {
        QMetaObject::invokeMethod(
            this, [this, error] { showSubmissionFailedSheet(error); }, Qt::QueuedConnection);
        return;
    }
    // Only an accepted report advances the date and deletes the log. For example, a log dated
    // 10:05 but sent at 10:00 stores 10:00.
    if (log) {
        // A log dated after its sending (a clock that was wrong) would keep
        // every real crash from being offered until that date.
        KTLCrashReporter::setLastCrashReportDate(m_defaults,
                                                 std::min(log->modificationDate(), m_sentAt));
        QString why;
        // A log that changed since it was read, or cannot be removed, stays on disk, and the
        // reason is logged.
        if (!log->removeIfUnchanged(&why)) {
            platform::log(
                QStringLiteral(
                    "KTLCrashReporter error: Unable to delete the submitted crash log (%1): %2")
                    .arg(log->fileName(), why));
        }
    }
    QMetaObject::invokeMethod(
        this, [this] { showSubmissionSucceededSheet(); }, Qt::QueuedConnection);
}

void KTLCrashReporterWindowController::connectionDidFailWithError(const QString& errorDescription) {
    // Releasing the connection drops the held log, which stays on disk for another try.
    releaseConnection();
    QMetaObject::invokeMethod(
        this, [this, errorDescription] { showSubmissionFailedSheet(errorDescription); },
        Qt::QueuedConnection);
}

void KTLCrashReporterWindowController::requestTimedOut() {
    // releaseConnection stops the timer, but a timeout already queued can still arrive. It does
    // nothing once the connection is gone.
    if (!_urlConnection) {
        return;
    }
    // The transfer is canceled first, then reported like any other failure with its own message.
    stopConnection();
    connectionDidFailWithError(kNoAnswerInTime);
}

// Ends the transfer without hearing of it again.
void KTLCrashReporterWindowController::stopConnection() {
    // The only caller, requestTimedOut, checks first that a connection exists.
    _urlConnection->cancel();
}

void KTLCrashReporterWindowController::releaseConnection() {
    // Every per-request field is reset so that the next request starts clean. deleteLater is used
    // because this can run inside the connection's own signal.
    m_requestDeadline->stop();
    if (_urlConnection) {
        _urlConnection->deleteLater();
    }
    _urlConnection = nullptr;
    _responseData.reset();
    m_responseStatus = 0;
    m_redirectTarget.clear();
    m_sentLog.reset();
}

// ---------------------------------------------------------------- sheets

void KTLCrashReporterWindowController::showSubmissionSucceededSheet() {
    stopAnimation();
    platform::Alert alert;
    alert.messageText = localized(QStringLiteral("The crash report was successfully submitted."));
    alert.informativeText = localized(
        QStringLiteral("Thank you for taking the time to help improve %@!"), {applicationName()});
    alert.style = platform::AlertStyle::Informational;
    showSubmissionSheet(alert);
}

void KTLCrashReporterWindowController::showSubmissionFailedSheet(const QString& errorDescription) {
    stopAnimation();
    platform::Alert alert;
    alert.messageText =
        localized(QStringLiteral("An error occurred while submitting the crash report."));
    // The error text fills the %@ after the lookup, so it is shown as given.
    alert.informativeText = localized(QStringLiteral("The error was: %@"), {errorDescription});
    showSubmissionSheet(alert);
}

void KTLCrashReporterWindowController::showSubmissionSheet(const platform::Alert& base) {
    platform::Alert alert = base;
    // Each sheet has a single OK button and is attached to this window.
    alert.buttons = {localized(QStringLiteral("OK"))};
    alert.sheetWindow = this;
    // The QPointer lets the callback skip the controller if it was deleted before the sheet ended.
    QPointer<KTLCrashReporterWindowController> self(this);
    platform::AlertPresenter::current().beginSheet(alert, [self](int returnCode) {
        if (self) {
            self->showSubmissionSheetDidEnd(returnCode);
        }
    });
}

void KTLCrashReporterWindowController::showSubmissionSheetDidEnd(int /*returnCode*/) {
    // Ending the sheet hides the window, after success and failure alike.
    hide();
}

void KTLCrashReporterWindowController::startAnimation() {
    // Showing the bar takes no new room, since its place was kept while it was hidden.
    m_ui->progressIndicator->show();
}

void KTLCrashReporterWindowController::stopAnimation() {
    m_ui->progressIndicator->hide();
}

}  // namespace zul
