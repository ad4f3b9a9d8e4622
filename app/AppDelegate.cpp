#include "app/AppDelegate.h"

#include "Shared Code/KTLCrashReporter.h"
#include "Shared Code/KTLCrashReporterException.h"
#include "detection/VozarEZRunner.h"
#include "detection/comprehensiveMode.h"
#include "library/SBUtils-iPhoto.h"
#include "move/OfferMoveToApplicationsFolder.h"
#include "platform/AlertPresenter.h"
#include "platform/Bundle.h"
#include "platform/InternalInconsistency.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <exception>

namespace zul {
namespace {

using platform::MainThread;

const QString kAssertionName = QStringLiteral("ZUL scan in progress");
constexpr int kEtaIntervalMs = 1000;
// Shown after a pause until the next tick shows the time left.
const QString kResumingText = QStringLiteral("Resuming");

const QString kReadAccessTitle = QStringLiteral("Read Access Required");
const QString kFirstReadAccessMessage = QStringLiteral(
    "ZUL Requires read access to %1.\nPlease select it or it's parent folder and hit the Open "
    "button.");
const QString kLaterReadAccessMessage = QStringLiteral(
    "ZUL Requires read access to %1.\nThis is due to externally referenced images in your "
    "library.  To avoid being asked again please select the parent folder for all your "
    "externally referenced pictures.");
// Added to the panel's message, during a run, when cancelling it once more
// lets the run go on without the files of the folder.
const QString kReadAccessSkipNotice = QStringLiteral(
    "\n\nIf you cancel again, ZUL will not ask again for files in %1 during this run: they will "
    "be skipped as unreadable.");

// Stores `value` in one atomic step and tells the observers when it changed.
template <typename T, typename Notify>
void storeAndNotify(std::atomic<T>& field, T value, Notify notify) {
    if (field.exchange(value) != value) {
        notify(value);
    }
}

template <typename T, typename Notify>
void storeAndNotify(platform::AtomicValue<T>& field, T value, Notify notify) {
    if (field.exchange(value) != value) {
        notify(value);
    }
}

QString pathOfUrl(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

const QString kSelectionQuestion = QStringLiteral(
    "Do you wish to compare the selected images with the entire library to find duplicates?  "
    "Alternatively, ZUL will detect duplicates only amongst the selected images.");

const QString kInfoDocument = QStringLiteral("index.html");
const QString kWebPageNotOpened = QStringLiteral("Cannot Open Web Page");

// An Info.plist value read as a boolean: a missing value is NO; a text is YES
// when it starts with Y, y, T, t or a digit other than 0.
bool infoBool(const QString& key) {
    const QVariant value = platform::Bundle::main().objectForInfoDictionaryKey(key);
    if (!value.isValid()) {
        return false;
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) {
            return false;
        }
        const QChar first = text.at(0);
        return QStringLiteral("YyTt123456789").contains(first);
    }
    return value.toBool();
}

std::uint64_t countOrZero(std::int64_t count) {
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

}  // namespace

const QString AppDelegate::kTagAllKey = QStringLiteral("TAGALL");
const QString AppDelegate::kTagUniqueKey = QStringLiteral("TAGUNIQUE");
const QString AppDelegate::kTagHashSetsKey = QStringLiteral("TAGHASHSETS");
const QString AppDelegate::kPropRatingsKey = QStringLiteral("PROPRATINGS");
const QString AppDelegate::kPropCommentsKey = QStringLiteral("PROPCOMMENTS");
const QString AppDelegate::kRatingOptionKey = QStringLiteral("RATINGOPTION");
const QString AppDelegate::kCommentOptionKey = QStringLiteral("COMMENTOPTION");
const QString AppDelegate::kHashOptionKey = QStringLiteral("HASHOPTION");
const QString AppDelegate::kAutoTrashKey = QStringLiteral("AUTOTRASH");
const QString AppDelegate::kAutoVozarEZKey = QStringLiteral("AUTOVOZAREZ");
const QString AppDelegate::kLibraryUrlKey = QStringLiteral("APERTURELIBRARYURL");
const QString AppDelegate::kNoEtaText = QStringLiteral("--:--:--");
const QString AppDelegate::kCompletedText = QStringLiteral("Completed");
const QString AppDelegate::kInitialToolTipDelayKey = QStringLiteral("NSInitialToolTipDelay");

// What a worker gets as the progress indicator: every change is queued to the
// main thread, behind the worker's earlier progress calls.
class AppDelegate::QueuedProgressIndicator : public ProgressIndicator {
public:
    explicit QueuedProgressIndicator(AppDelegate* delegate) : m_delegate(delegate) {}

    void setIndeterminate(bool indeterminate) override {
        AppDelegate* delegate = m_delegate;
        MainThread::invokeQueued(delegate, [delegate, indeterminate] {
            delegate->m_progressIndicator.setIndeterminate(indeterminate);
        });
    }

private:
    AppDelegate* m_delegate;
};

AppDelegate::AppDelegate(platform::UserDefaults* defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults != nullptr ? *defaults : platform::UserDefaults::standard()),
      m_workerProgressIndicator(std::make_unique<QueuedProgressIndicator>(this)) {
    readOptions();
}

AppDelegate::~AppDelegate() {
    waitForRuns();
    if (m_presentsNotifications) {
        platform::UserNotificationCenter::defaultCenter().setShouldPresent(nullptr);
    }
    stopEtaTimer();
    releaseIdleSleepAssertion();
}

// ------------------------------------------------- start-up and activation

void AppDelegate::setOutlets(const Outlets& outlets) {
    m_window = outlets.window;
    m_infoTextView = outlets.infoTextView;
    m_prefTabs = outlets.prefTabs;
    m_updateTab = outlets.updateTab;
    m_libraryTab = outlets.libraryTab;
    m_libraryLocationText = outlets.libraryLocationText;
}

void AppDelegate::awakeFromNib() {
    const platform::Bundle& bundle = platform::Bundle::main();
    if (m_infoTextView) {
        // The information text is a folder: an HTML document and its pictures.
        const QString folder =
            bundle.pathForResource(QStringLiteral("InfoScreen2"), QStringLiteral("rtfd"));
        if (folder.isEmpty()) {
            platform::log(QStringLiteral("The information text InfoScreen2 is missing"));
        } else {
            m_infoTextView->setSearchPaths({folder});
            m_infoTextView->setSource(
                QUrl::fromLocalFile(folder + QLatin1Char('/') + kInfoDocument));
        }
    }
    if (m_window) {
        m_window->setWindowTitle(
            bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString());
    }
    setShowSparkle(infoBool(QStringLiteral("SUshow")));
    if (!showSparkle() && m_prefTabs && m_updateTab) {
        m_prefTabs->removeTab(m_prefTabs->indexOf(m_updateTab));
    }
    if (!infoBool(QStringLiteral("LibTabShow")) && m_prefTabs && m_libraryTab) {
        m_prefTabs->removeTab(m_prefTabs->indexOf(m_libraryTab));
    }
    configureToolTips();
}

void AppDelegate::applicationDidFinishLaunching() {
    offerMoveToApplicationsFolder();
    if (m_infoTextView) {
        m_infoTextView->setToolTip(QString());
    }
    m_defaults.setInteger(kInitialToolTipDelayKey, 1);
    platform::UserNotificationCenter::defaultCenter().setShouldPresent(
        [this](const platform::UserNotification& notification) {
            return userNotificationCenterShouldPresentNotification(notification);
        });
    m_presentsNotifications = true;
    // Before the first activation counts the selection.
    SBUtils::restoreKeptSelection();
    setLibraryCount(0);
    checkForNewCrashes();
}

void AppDelegate::offerMoveToApplicationsFolder() {
    OfferMoveToApplicationsFolder(m_defaults);
}

// Offers the first crash log newer than the last report. A crash reporter
// that cannot work (no submission address, or one that is no URL) is told in
// the log, and ZUL starts without offering a report.
void AppDelegate::checkForNewCrashes() {
    try {
        KTLCrashReporter::checkForNewCrashes(m_defaults);
    } catch (const KTLCrashReporterException& e) {
        platform::log(QStringLiteral("%1: %2").arg(e.name(), e.reason()));
    } catch (const platform::InternalInconsistency& e) {
        platform::log(QStringLiteral("Crash reports cannot be offered: %1").arg(e.reason()));
    }
}

bool AppDelegate::userNotificationCenterShouldPresentNotification(
    const platform::UserNotification& /*notification*/) const {
    return true;
}

void AppDelegate::applicationDidBecomeActive() {
    if (runInProgress()) {
        return;
    }
    setSelectionCount(countOrZero(SBUtils::selectionCount()));
    // Once read as more than nothing, the library count is kept: it is asked
    // for again only while the photo application has given no count.
    if (libraryCount() == 0) {
        setLibraryCount(countOrZero(SBUtils::libraryCount()));
    }
}

void AppDelegate::applicationWillTerminate() {}

void AppDelegate::configureToolTips() {
    m_duplicatesDetectedBoxToolTip = QStringLiteral(
        "Hash duplicate count represents the total number of images tagged with Hash Duplicate or "
        "Hash Original keywords.  The images detected by this process are supplied by the File "
        "Size potential duplicates.\n\nWARNING: Unless you have enabled the Auto-Reject option in "
        "preferences all images in a set of duplicates will be tagged with the \"Hash Duplicate\" "
        "keyword.  Be sure you always save one image in a set of duplicates when you process them "
        "in iPhoto.");
    m_autoRejectBoxToolTip = QStringLiteral(
        "Auto-Reject declares an original in a set of duplicates.  The originals count is the "
        "number of images that have been declared an original and received the \"Hash Original\" "
        "keyword.  The reject count is the number of images that have been declared duplicates, "
        "received the \"Hash Duplicate\" keyword, and have been moved to iPhoto's Trash.");
    m_selectionBoxToolTip = QStringLiteral("The number of images currently selected in iPhoto.");
    m_scanSelectionToolTip = QStringLiteral(
        "Once you have selected a subset of images in iPhoto you can scan just that selection for "
        "duplicates.");
    m_vozarEzSelectionToolTip = QStringLiteral(
        "Once you have selected a subset of images in iPhoto you can scan just that selection for "
        "similarities regardless of their Potential Duplicate status.");
    m_libraryBoxToolTip = QStringLiteral("The number of images in your current iPhoto library.");
    m_scanLibraryToolTip = QStringLiteral("This will scan your entire iPhoto library.");
    Q_EMIT toolTipsChanged();
}

void AppDelegate::quit(QObject* /*sender*/) {
    QCoreApplication::quit();
}

// ------------------------------------------------------------- web pages

void AppDelegate::brevant(QObject* /*sender*/) {
    openWebPage(QStringLiteral("WebPageURL"));
}

void AppDelegate::addWebpage(QObject* /*sender*/) {
    openWebPage(QStringLiteral("WebPageURL"));
}

void AppDelegate::techSupport(QObject* /*sender*/) {
    openWebPage(QStringLiteral("SupportURL"));
}

// An address that is not absolute names a file of the bundle's resources.
// A missing address, or one that nothing can open, is told in a sheet.
void AppDelegate::openWebPage(const QString& key) {
    const platform::Bundle& bundle = platform::Bundle::main();
    const QString text = bundle.objectForInfoDictionaryKey(key).toString().trimmed();
    QUrl url(text);
    if (!text.isEmpty() && url.isValid() && url.isRelative() && !bundle.resourcePath().isEmpty()) {
        url = QUrl::fromLocalFile(bundle.resourcePath() + QLatin1Char('/')).resolved(url);
    }
    if (text.isEmpty() || !url.isValid()) {
        platform::log(QStringLiteral("No web address under %1 in Info.plist").arg(key));
        showAlert(QStringLiteral("ZUL has no address for this page (%1).").arg(key),
                  kWebPageNotOpened);
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        platform::log(QStringLiteral("Could not open %1").arg(url.toString()));
        showAlert(QStringLiteral("No program could open %1.").arg(url.toString()),
                  kWebPageNotOpened);
    }
}

// ------------------------------------------------------------ start actions

void AppDelegate::libraryMode(QObject* /*sender*/) {
    setSelectionMode(false);
    prepareForRunWithFreshCount();
    startWorker(&comprehensiveMode::comprehensive);
}

void AppDelegate::selectionMode(QObject* /*sender*/) {
    const bool modeBefore = selectionMode();
    setSelectionMode(true);
    platform::Alert question;
    question.buttons = {QStringLiteral("Library"), QStringLiteral("Selection")};
    question.messageText = QStringLiteral("Selection Mode");
    question.informativeText = kSelectionQuestion;
    question.style = platform::AlertStyle::Warning;
    question.dismissable = true;
    // Each button starts the scan: "Library" compares the selection with the
    // whole library, "Selection" only within itself. A question put away
    // without a button (Escape, its window closed) starts nothing.
    QPointer<AppDelegate> self(this);
    platform::AlertPresenter::current().beginSheet(question, [self, modeBefore](int answer) {
        if (!self) {
            return;
        }
        if (answer == platform::kAlertDismissedReturn) {
            self->setSelectionMode(modeBefore);
            return;
        }
        self->setSelectionLibraryMode(answer == kSelectionQuestionLibraryAnswer);
        self->prepareForRunWithFreshCount();
        self->startWorker(&comprehensiveMode::comprehensive);
    });
}

void AppDelegate::vozarEZMode(QObject* /*sender*/) {
    platform::log(QStringLiteral("VozarEZ Mode"));
    prepareForRunWithFreshCount();
    startWorker(&VozarEZRunner::vozarEZ);
}

// The photo application may have opened another library since the library
// count was read (activation reads it only while it is 0), and the run shows
// that count as its total: every start reads it again. A selection that a
// killed run kept for a library not open at ZUL's start is put back once that
// library is open, before the run reads the selection.
void AppDelegate::prepareForRunWithFreshCount() {
    SBUtils::restoreKeptSelection();
    setLibraryCount(countOrZero(SBUtils::libraryCount()));
    prepareForRun();
}

// The worker is made here, on the main thread, so its start (rates read,
// bridge made) happens before the run's thread exists. The thread holds the
// worker until the run method returns.
template <typename Worker>
void AppDelegate::startWorker(void (Worker::*runMethod)(RunController*)) {
    std::shared_ptr<Worker> worker;
    try {
        worker = std::make_shared<Worker>();
    } catch (const std::exception& e) {
        endRunThatCouldNotStart(QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        endRunThatCouldNotStart(QStringLiteral("unknown error"));
        return;
    }
    startOnNewThread([this, worker, runMethod] { ((*worker).*runMethod)(this); });
}

void AppDelegate::endRunThatCouldNotStart(const QString& reason) {
    platform::log(QStringLiteral("The run could not start: %1").arg(reason));
    showAlert(reason, QStringLiteral("Error"));
    runComplete();
}

void AppDelegate::startOnNewThread(std::function<void()> run) {
    joinFinishedRuns();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, run = std::move(run), finished]() mutable {
        // The workers end every run with runComplete and throw nothing; should
        // one throw after all, the run is ended here so the window does not
        // stay busy, and the exception goes no further.
        try {
            run();
        } catch (const std::exception& e) {
            endRunThatFailed(QString::fromUtf8(e.what()));
        } catch (...) {
            endRunThatFailed(QStringLiteral("unknown error"));
        }
        run = nullptr;  // the worker goes with its run
        finished->store(true);
    });
    m_runThreads.push_back({std::move(thread), std::move(finished)});
}

// On the run's thread, after its worker threw.
void AppDelegate::endRunThatFailed(const QString& reason) noexcept {
    try {
        platform::log(QStringLiteral("The run ended on an error: %1").arg(reason));
        showAlert(reason, QStringLiteral("Error"));
        runComplete();
    } catch (...) {
        platform::log(QStringLiteral("The run could not be ended"));
    }
}

void AppDelegate::joinFinishedRuns() {
    for (auto it = m_runThreads.begin(); it != m_runThreads.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = m_runThreads.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t AppDelegate::runThreadsWorking() const {
    std::size_t working = 0;
    for (const RunThread& run : m_runThreads) {
        working += run.finished->load() ? 0 : 1;
    }
    return working;
}

void AppDelegate::waitForRuns() {
    joinFinishedRuns();
    if (m_runThreads.empty()) {
        return;
    }
    if (runInProgress()) {
        cancelRun();
    }
    // A run may need the main thread to end (runComplete, a last alert), so
    // the main thread keeps serving events while it waits.
    while (runThreadsWorking() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    joinFinishedRuns();
}

// ---------------------------------------------------------------- options

void AppDelegate::readOptions() {
    m_tagAll = m_defaults.boolForKey(kTagAllKey);
    m_tagUnique = m_defaults.boolForKey(kTagUniqueKey);
    m_propagateRatings = m_defaults.boolForKey(kPropRatingsKey);
    m_propagateComments = m_defaults.boolForKey(kPropCommentsKey);
    m_propRatingsOption = m_defaults.integerForKey(kRatingOptionKey);
    m_propCommentsOption = m_defaults.integerForKey(kCommentOptionKey);
    m_hashOption = m_defaults.integerForKey(kHashOptionKey);
    m_tagHashSets = m_defaults.boolForKey(kTagHashSetsKey);
    const QUrl url = m_defaults.urlForKey(kLibraryUrlKey);
    if (url.isValid() && !url.isEmpty()) {
        m_libraryUrl.store(url);
        m_libraryPath.store(pathOfUrl(url));
    }
    m_autoTrash = m_defaults.boolForKey(kAutoTrashKey);
    m_autoVozarEZ = !m_defaults.boolForKey(kAutoVozarEZKey);
}

void AppDelegate::setTagAll(bool on) {
    storeAndNotify(m_tagAll, on, [this](bool v) { Q_EMIT tagAllChanged(v); });
    m_defaults.setBool(kTagAllKey, on);
}

void AppDelegate::setTagUnique(bool on) {
    storeAndNotify(m_tagUnique, on, [this](bool v) { Q_EMIT tagUniqueChanged(v); });
    m_defaults.setBool(kTagUniqueKey, on);
}

void AppDelegate::setTagHashSets(bool on) {
    storeAndNotify(m_tagHashSets, on, [this](bool v) { Q_EMIT tagHashSetsChanged(v); });
    m_defaults.setBool(kTagHashSetsKey, on);
}

void AppDelegate::setPropagateRatings(bool on) {
    storeAndNotify(m_propagateRatings, on, [this](bool v) { Q_EMIT propagateRatingsChanged(v); });
    m_defaults.setBool(kPropRatingsKey, on);
}

void AppDelegate::setPropagateComments(bool on) {
    storeAndNotify(m_propagateComments, on, [this](bool v) { Q_EMIT propagateCommentsChanged(v); });
    m_defaults.setBool(kPropCommentsKey, on);
}

void AppDelegate::setPropRatingsOption(std::int64_t option) {
    storeAndNotify(m_propRatingsOption, option,
                   [this](std::int64_t v) { Q_EMIT propRatingsOptionChanged(v); });
    m_defaults.setInteger(kRatingOptionKey, option);
}

void AppDelegate::setPropCommentsOption(std::int64_t option) {
    storeAndNotify(m_propCommentsOption, option,
                   [this](std::int64_t v) { Q_EMIT propCommentsOptionChanged(v); });
    m_defaults.setInteger(kCommentOptionKey, option);
}

void AppDelegate::setHashOption(std::int64_t option) {
    storeAndNotify(m_hashOption, option, [this](std::int64_t v) { Q_EMIT hashOptionChanged(v); });
    m_defaults.setInteger(kHashOptionKey, option);
}

void AppDelegate::setAutoTrash(bool on) {
    storeAndNotify(m_autoTrash, on, [this](bool v) { Q_EMIT autoTrashChanged(v); });
    m_defaults.setBool(kAutoTrashKey, on);
}

void AppDelegate::setAutoVozarEZ(bool on) {
    storeAndNotify(m_autoVozarEZ, on, [this](bool v) { Q_EMIT autoVozarEZChanged(v); });
    // Stored negated: a missing key leaves the similarity pass on.
    m_defaults.setBool(kAutoVozarEZKey, !on);
}

void AppDelegate::setLibraryUrl(const std::optional<QUrl>& url) {
    storeAndNotify(m_libraryUrl, url, [this](const std::optional<QUrl>& v) {
        Q_EMIT libraryUrlChanged(v.value_or(QUrl()));
    });
}

void AppDelegate::setLibraryPath(const std::optional<QString>& path) {
    storeAndNotify(m_libraryPath, path, [this](const std::optional<QString>& v) {
        Q_EMIT libraryPathChanged(v.value_or(QString()));
    });
}

// -------------------------------------------------------------- run state

void AppDelegate::setSelectionMode(bool on) {
    storeAndNotify(m_selectionMode, on, [this](bool v) { Q_EMIT selectionModeChanged(v); });
}

void AppDelegate::setSelectionLibraryMode(bool on) {
    storeAndNotify(m_selectionLibraryMode, on,
                   [this](bool v) { Q_EMIT selectionLibraryModeChanged(v); });
}

void AppDelegate::setRunInProgress(bool on) {
    storeAndNotify(m_runInProgress, on, [this](bool v) { Q_EMIT runInProgressChanged(v); });
}

void AppDelegate::setPaused(bool on) {
    storeAndNotify(m_paused, on, [this](bool v) { Q_EMIT pausedChanged(v); });
}

void AppDelegate::setCancelled(bool on) {
    storeAndNotify(m_cancelled, on, [this](bool v) { Q_EMIT cancelledChanged(v); });
}

void AppDelegate::setShowSparkle(bool on) {
    storeAndNotify(m_showSparkle, on, [this](bool v) { Q_EMIT showSparkleChanged(v); });
}

// ------------------------------------------------------------ run display

void AppDelegate::setProcessingText(const QString& text) {
    storeAndNotify(m_processingText, text,
                   [this](const QString& v) { Q_EMIT processingTextChanged(v); });
}

void AppDelegate::setCurrentText(const QString& text) {
    storeAndNotify(m_currentText, text, [this](const QString& v) { Q_EMIT currentTextChanged(v); });
}

void AppDelegate::setTotalText(std::uint64_t total) {
    storeAndNotify(m_totalText, total, [this](std::uint64_t v) { Q_EMIT totalTextChanged(v); });
}

void AppDelegate::setFileAText(const QString& text) {
    storeAndNotify(m_fileAText, text, [this](const QString& v) { Q_EMIT fileATextChanged(v); });
}

void AppDelegate::setFileBText(const QString& text) {
    storeAndNotify(m_fileBText, text, [this](const QString& v) { Q_EMIT fileBTextChanged(v); });
}

void AppDelegate::setEta(double seconds) {
    m_eta.store(seconds);
    Q_EMIT etaChanged(seconds);
    // The first estimate of a run shows at once: a run that reaches a stage
    // within its first second would otherwise show nothing there. So does
    // the estimate of a run that has nothing left to do: a run that ends
    // between two ticks would otherwise show the time left of an earlier
    // stage beside "Completed" while its last alert is up.
    if (runInProgress() && (etaString().isEmpty() || endsTimeLeft(seconds))) {
        // Looked at again on the main thread, where a pause or a cancel
        // writes its own text: that text stays.
        MainThread::invokeBlocking(this, [this, seconds] {
            if (runInProgress() && (etaString().isEmpty() || endsTimeLeft(seconds))) {
                showEta(seconds);
            }
        });
    }
}

// Whether an estimate of `seconds` puts an end to the time left shown: none
// is left, and the field shows a time that is not zero yet. "Paused",
// "Canceling" and "Resuming" stay until the next tick, as with any estimate.
bool AppDelegate::endsTimeLeft(double seconds) const {
    if (seconds != 0.0 || paused() || cancelled()) {
        return false;
    }
    const QString shown = etaString();
    return shown != formatEta(0.0) && shown != kResumingText;
}

void AppDelegate::setHashDuplicateCount(std::uint64_t count) {
    storeAndNotify(m_hashDuplicateCount, count,
                   [this](std::uint64_t v) { Q_EMIT hashDuplicateCountChanged(v); });
}

void AppDelegate::setTrashedCount(std::uint64_t count) {
    storeAndNotify(m_trashedCount, count,
                   [this](std::uint64_t v) { Q_EMIT trashedCountChanged(v); });
}

void AppDelegate::setOriginalCount(std::uint64_t count) {
    storeAndNotify(m_originalCount, count,
                   [this](std::uint64_t v) { Q_EMIT originalCountChanged(v); });
}

void AppDelegate::setFilenameDuplicateCount(std::uint64_t count) {
    storeAndNotify(m_filenameDuplicateCount, count,
                   [this](std::uint64_t v) { Q_EMIT filenameDuplicateCountChanged(v); });
}

void AppDelegate::setDateDuplicateCount(std::uint64_t count) {
    storeAndNotify(m_dateDuplicateCount, count,
                   [this](std::uint64_t v) { Q_EMIT dateDuplicateCountChanged(v); });
}

void AppDelegate::setSimilarCount(std::uint64_t count) {
    storeAndNotify(m_similarCount, count,
                   [this](std::uint64_t v) { Q_EMIT similarCountChanged(v); });
}

void AppDelegate::setFileSizeDupeCount(std::uint64_t count) {
    storeAndNotify(m_fileSizeDupeCount, count,
                   [this](std::uint64_t v) { Q_EMIT fileSizeDupeCountChanged(v); });
}

void AppDelegate::setSelectionCount(std::uint64_t count) {
    storeAndNotify(m_selectionCount, count,
                   [this](std::uint64_t v) { Q_EMIT selectionCountChanged(v); });
}

void AppDelegate::setLibraryCount(std::uint64_t count) {
    storeAndNotify(m_libraryCount, count,
                   [this](std::uint64_t v) { Q_EMIT libraryCountChanged(v); });
}

void AppDelegate::setEtaString(const QString& text) {
    storeAndNotify(m_etaString, text, [this](const QString& v) { Q_EMIT etaStringChanged(v); });
}

// ---------------------------------------------------- progress operations

void AppDelegate::cfgInfoText(const QString& text) {
    MainThread::invokeBlocking(this, [this, &text] { m_infoText.setStringValue(text); });
}

void AppDelegate::cfgFileAText(const QString& text) {
    setFileAText(text);
}

void AppDelegate::cfgFileBText(const QString& text) {
    setFileBText(text);
}

void AppDelegate::cfgCurrentText(const QString& text) {
    setCurrentText(text);
}

void AppDelegate::cfgTotalText(std::uint64_t total) {
    setTotalText(total);
}

void AppDelegate::cfgProgressBarMaxValue(double value) {
    MainThread::invokeQueued(this, [this, value] { m_progressIndicator.setMaxValue(value); });
}

void AppDelegate::cfgProgressBarCurrentValue(double value) {
    MainThread::invokeQueued(this, [this, value] { m_progressIndicator.setDoubleValue(value); });
}

void AppDelegate::cfgProgressBarDeterminate() {
    MainThread::invokeQueued(this, [this] { m_progressIndicator.setIndeterminate(false); });
}

void AppDelegate::startAnimation() {
    MainThread::invokeQueued(this, [this] { m_progressIndicator.startAnimation(); });
}

void AppDelegate::stopAnimation() {
    MainThread::invokeQueued(this, [this] { m_progressIndicator.stopAnimation(); });
}

ProgressIndicator& AppDelegate::progressIndicator() {
    return *m_workerProgressIndicator;
}

// ---------------------------------------------------------- run lifecycle

void AppDelegate::prepareForRun() {
    MainThread::invokeBlocking(this, [this] {
        setCurrentText(QStringLiteral("all"));
        setTotalText(selectionMode() ? selectionCount() : libraryCount());
        setFileAText(QString());
        setFileBText(QString());
        setHashDuplicateCount(0);
        setTrashedCount(0);
        setOriginalCount(0);
        setFilenameDuplicateCount(0);
        setDateDuplicateCount(0);
        setSimilarCount(0);
        setFileSizeDupeCount(0);
        setPaused(false);
        setCancelled(false);
        m_cancelButton.setOn(false);
        m_progressIndicator.setUsesThreadedAnimation(true);
        m_progressIndicator.setDoubleValue(0.0);
        setRunInProgress(true);
        m_readAccessRefused.clear();

        // A run started before the previous one completed would otherwise
        // leave that run's assertion held and its timer ticking for good.
        releaseIdleSleepAssertion();
        stopEtaTimer();

        takeIdleSleepAssertion();
        m_etaTimer = new QTimer(this);
        m_etaTimer->setInterval(kEtaIntervalMs);
        connect(m_etaTimer, &QTimer::timeout, this, &AppDelegate::etaCountDown);
        m_etaTimer->start();
        // eta and etaString stay: until the new run sends its first estimate,
        // the ticks count down what the previous run left.
    });
}

void AppDelegate::runComplete() {
    MainThread::invokeBlocking(this, [this] {
        setRunInProgress(false);
        releaseIdleSleepAssertion();
        stopEtaTimer();
        setEtaString(QString());
        showIdleState();
    });
}

// What a run shows only while it lasts goes with it: the warning not to use
// the photo application meanwhile, the name of a stage that did not end in
// "Completed", the file at work and what it is compared with, and a position
// that is no photo's number ("all" of a run that never began, "Data" of one
// that ended while loading), which takes its "of N" along. The counts and
// the position reached stay on show. The run may have changed the photo
// application's selection, so its count is read again, and its library: the
// keyword picture it imported is one photo more, a photo it trashed one less.
void AppDelegate::showIdleState() {
    m_infoText.setStringValue(QString());
    if (processingText() != kCompletedText) {
        setProcessingText(QString());
    }
    setFileAText(QString());
    setFileBText(QString());
    bool position = false;
    currentText().toULongLong(&position);
    if (!position) {
        setCurrentText(QString());
    }
    setSelectionCount(countOrZero(SBUtils::selectionCount()));
    setLibraryCount(countOrZero(SBUtils::libraryCount()));
}

void AppDelegate::takeIdleSleepAssertion() {
    const auto created = platform::IdleSleepAssertion::create(
        platform::IdleSleepAssertion::kNoIdleSleep, platform::IdleSleepAssertion::kLevelOn,
        kAssertionName);
    m_successPreventSleep = created.result;
    m_assertionID = created.id;
    m_assertionHeld = created.result == platform::IdleSleepAssertion::Success;
}

void AppDelegate::releaseIdleSleepAssertion() {
    if (m_assertionHeld) {
        platform::IdleSleepAssertion::release(m_assertionID);
        m_assertionHeld = false;
    }
}

void AppDelegate::stopEtaTimer() {
    if (m_etaTimer != nullptr) {
        m_etaTimer->stop();
        m_etaTimer->deleteLater();
        m_etaTimer = nullptr;
    }
}

bool AppDelegate::etaTimerActive() const {
    return m_etaTimer != nullptr && m_etaTimer->isActive();
}

void AppDelegate::pauseRun() {
    MainThread::invokeBlocking(this, [this] {
        if (cancelled()) {
            return;
        }
        const bool nowPaused = !paused();
        setPaused(nowPaused);
        setEtaString(nowPaused ? QStringLiteral("Paused") : kResumingText);
    });
}

void AppDelegate::cancelRun() {
    MainThread::invokeBlocking(this, [this] {
        setPaused(false);
        setCancelled(true);
        setEtaString(QStringLiteral("Canceling"));
    });
}

// A tick lowers the time left by a second while at least a second is left.
// Less than a second but more than nothing is not shown as a time: the run
// has outlived its estimate. The time left stands still while the run is
// paused or cancelled, and while an application-modal alert or panel is up.
void AppDelegate::etaCountDown() {
    if (paused() || cancelled() || platform::AlertPresenter::modalSessionActive()) {
        return;
    }
    double seconds = m_eta.load();
    // A worker may send a new estimate between the read and the write: the
    // tick then counts down the new one instead of overwriting it.
    while (seconds >= 1.0) {
        if (m_eta.compare_exchange_weak(seconds, seconds - 1.0)) {
            Q_EMIT etaChanged(seconds - 1.0);
            showEta(seconds - 1.0);
            return;
        }
    }
    if (seconds > 0.0) {
        setEtaString(kNoEtaText);
        return;
    }
    showEta(seconds);
}

void AppDelegate::showEta(double seconds) {
    setEtaString(formatEta(seconds));
}

QString AppDelegate::formatEta(double seconds) {
    // Past this the whole seconds no longer fit the integers of the display.
    constexpr double kLargest = 9.0e18;
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= kLargest) {
        return kNoEtaText;
    }
    const auto hours = static_cast<std::uint64_t>(seconds / 3600.0);
    const auto minutes = static_cast<std::uint64_t>(seconds / 60.0) % 60;
    const auto secs = static_cast<std::uint64_t>(seconds) % 60;
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(secs, 2, 10, zero);
}

// ---------------------------------------------------- alerts, read access

void AppDelegate::showAlert(const QString& message, const QString& title) {
    const platform::Alert alert = alertFor(message, title);
    MainThread::invokeBlocking(this, [this, &alert] { doAlertSheet(alert); });
}

void AppDelegate::doAlertSheet(const platform::Alert& alert) {
    platform::AlertPresenter::current().beginSheet(alert, nullptr);
}

void AppDelegate::userSelectedFiles(const QString& path) {
    MainThread::invokeBlocking(this, [this, &path] { requestReadAccess(path); });
}

void AppDelegate::requestReadAccess(const QString& path) {
    QString file = path;
    while (file.size() > 1 && file.endsWith(QLatin1Char('/'))) {
        file.chop(1);
    }
    const QFileInfo info(file);
    // During a run, a folder whose panel the user cancelled for good is not
    // asked for again: its files are skipped as unreadable.
    const bool inRun = runInProgress();
    if (inRun && m_readAccessRefused.contains(info.path())) {
        return;
    }

    platform::OpenPanel panel;
    panel.title = kReadAccessTitle;
    panel.directory = info.path();
    panel.canChooseFiles = true;
    panel.canChooseDirectories = true;
    const QString message =
        (userSelectedFilesCount() == 0 ? kFirstReadAccessMessage : kLaterReadAccessMessage)
            .arg(info.fileName());

    // Pressing Open is the whole answer: what the user chose is not read.
    // Cancel brings the panel back, since the run needs the answer; but a
    // user who cancels it kReadAccessPanelShows times is let go, and the
    // caller then finds the file still unreadable and goes on without it.
    for (int shown = 0; shown < kReadAccessPanelShows; ++shown) {
        const bool last = shown == kReadAccessPanelShows - 1;
        panel.message = inRun && last ? message + kReadAccessSkipNotice.arg(info.path()) : message;
        if (platform::AlertPresenter::current().runOpenPanel(panel).ok) {
            const std::uint64_t answered = ++m_userSelectedFilesCount;
            Q_EMIT userSelectedFilesCountChanged(answered);
            return;
        }
    }
    if (inRun) {
        m_readAccessRefused.insert(info.path());
    }
    platform::log(QStringLiteral("Read access to %1 was not granted").arg(path));
}

void AppDelegate::changeLibrary() {
    MainThread::invokeBlocking(this, [this] {
        platform::OpenPanel panel;
        panel.canChooseFiles = true;
        panel.canChooseDirectories = false;
        panel.allowedFileTypes = {QStringLiteral("aplibrary"), QStringLiteral("photolibrary")};
        panel.directory = QDir::homePath() + QStringLiteral("/Pictures");
        const platform::OpenPanelResult result =
            platform::AlertPresenter::current().runOpenPanel(panel);
        if (!result.ok) {
            setLibraryUrl(std::nullopt);
            m_defaults.removeObjectForKey(kLibraryUrlKey);
            setLibraryPath(QString());
            return;
        }
        if (result.urls.size() != 1) {
            return;
        }
        const QUrl url = result.urls.constFirst();
        setLibraryUrl(url);
        platform::log(QStringLiteral("Aperture Library at %1").arg(url.toString()));
        m_defaults.setUrl(kLibraryUrlKey, url);
        setLibraryPath(pathOfUrl(url));
    });
}

}  // namespace zul
