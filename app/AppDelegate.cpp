#include "app/AppDelegate.h"

#include "Shared Code/KTLCrashReporter.h"
#include "Shared Code/KTLCrashReporterException.h"
#include "app/InfoPlistValues.h"
#include "app/NotifyingStore.h"
#include "app/QueuedProgressIndicator.h"
#include "app/SelectionQuestion.h"
#include "app/WebPage.h"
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
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextBrowser>

namespace zul {
namespace {

using notifying::storeAndNotify;
using platform::MainThread;

const QString kAssertionName = QStringLiteral("ZUL scan in progress");
// Shown after a pause until the next tick shows the time left.
const QString kResumingText = QStringLiteral("Resuming");

QString pathOfUrl(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

const QString kInfoDocument = QStringLiteral("index.html");

std::uint64_t countOrZero(std::int64_t count) {
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

}  // namespace

AppDelegate::AppDelegate(platform::UserDefaults* defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults != nullptr ? *defaults : platform::UserDefaults::standard()),
      m_workerProgressIndicator(
          std::make_unique<QueuedProgressIndicator>(this, m_progressIndicator)) {
    readOptions();
}

AppDelegate::~AppDelegate() {
    waitForRuns();
    if (m_presentsNotifications) {
        platform::UserNotificationCenter::defaultCenter().setShouldPresent(nullptr);
    }
    stopEtaTimer();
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
    setShowSparkle(InfoPlistValues::flag(QStringLiteral("SUshow")));
    if (!showSparkle() && m_prefTabs && m_updateTab) {
        m_prefTabs->removeTab(m_prefTabs->indexOf(m_updateTab));
    }
    if (!InfoPlistValues::flag(QStringLiteral("LibTabShow")) && m_prefTabs && m_libraryTab) {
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
    m_toolTips = ToolTipTexts::standard();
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

// A missing address, or one that nothing can open, is told in a sheet.
void AppDelegate::openWebPage(const QString& key) {
    if (const std::optional<QString> failure = WebPage::open(key)) {
        showAlert(*failure, WebPage::kNotOpenedTitle);
    }
}

// ------------------------------------------------------------ start actions

void AppDelegate::libraryMode(QObject* /*sender*/) {
    setSelectionMode(false);
    prepareForRunWithFreshCount();
    m_runThreads.startWorker(*this, &comprehensiveMode::comprehensive);
}

void AppDelegate::selectionMode(QObject* /*sender*/) {
    const bool modeBefore = selectionMode();
    setSelectionMode(true);
    QPointer<AppDelegate> self(this);
    const platform::Alert question = SelectionQuestion::alert();
    platform::AlertPresenter::current().beginSheet(question, [self, modeBefore](int answer) {
        if (!self) {
            return;
        }
        if (answer == platform::kAlertDismissedReturn) {
            self->setSelectionMode(modeBefore);
            return;
        }
        self->setSelectionLibraryMode(answer == SelectionQuestion::kLibraryAnswer);
        self->prepareForRunWithFreshCount();
        self->m_runThreads.startWorker(*self, &comprehensiveMode::comprehensive);
    });
}

void AppDelegate::vozarEZMode(QObject* /*sender*/) {
    platform::log(QStringLiteral("VozarEZ Mode"));
    prepareForRunWithFreshCount();
    m_runThreads.startWorker(*this, &VozarEZRunner::vozarEZ);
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

std::size_t AppDelegate::runThreadsWorking() const {
    return m_runThreads.working();
}

void AppDelegate::waitForRuns() {
    m_runThreads.joinFinished();
    if (m_runThreads.count() == 0) {
        return;
    }
    if (runInProgress()) {
        cancelRun();
    }
    // A run may need the main thread to end (runComplete, a last alert), so
    // the main thread keeps serving events while it waits.
    m_runThreads.waitForAll();
}

// A property's setter: one atomic store, then its NOTIFY signal when the
// value changed.
#define ZUL_NOTIFYING_SETTER(setter, Type, member, signal)                          \
    void AppDelegate::setter(Type value) {                                          \
        storeAndNotify(member, value, [this](const auto& v) { Q_EMIT signal(v); }); \
    }

// An option's setter: the same, and the value written through to the user
// defaults at once.
#define ZUL_OPTION_SETTER(setter, Type, member, signal, write, key)                 \
    void AppDelegate::setter(Type value) {                                          \
        storeAndNotify(member, value, [this](const auto& v) { Q_EMIT signal(v); }); \
        m_defaults.write(key, value);                                               \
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

ZUL_OPTION_SETTER(setTagAll, bool, m_tagAll, tagAllChanged, setBool, kTagAllKey)
ZUL_OPTION_SETTER(setTagUnique, bool, m_tagUnique, tagUniqueChanged, setBool, kTagUniqueKey)
ZUL_OPTION_SETTER(setTagHashSets, bool, m_tagHashSets, tagHashSetsChanged, setBool, kTagHashSetsKey)
ZUL_OPTION_SETTER(setPropagateRatings, bool, m_propagateRatings, propagateRatingsChanged, setBool,
                  kPropRatingsKey)
ZUL_OPTION_SETTER(setPropagateComments, bool, m_propagateComments, propagateCommentsChanged,
                  setBool, kPropCommentsKey)
ZUL_OPTION_SETTER(setPropRatingsOption, std::int64_t, m_propRatingsOption, propRatingsOptionChanged,
                  setInteger, kRatingOptionKey)
ZUL_OPTION_SETTER(setPropCommentsOption, std::int64_t, m_propCommentsOption,
                  propCommentsOptionChanged, setInteger, kCommentOptionKey)
ZUL_OPTION_SETTER(setHashOption, std::int64_t, m_hashOption, hashOptionChanged, setInteger,
                  kHashOptionKey)
ZUL_OPTION_SETTER(setAutoTrash, bool, m_autoTrash, autoTrashChanged, setBool, kAutoTrashKey)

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

ZUL_NOTIFYING_SETTER(setSelectionMode, bool, m_selectionMode, selectionModeChanged)
ZUL_NOTIFYING_SETTER(setSelectionLibraryMode, bool, m_selectionLibraryMode,
                     selectionLibraryModeChanged)
ZUL_NOTIFYING_SETTER(setRunInProgress, bool, m_runInProgress, runInProgressChanged)
ZUL_NOTIFYING_SETTER(setPaused, bool, m_paused, pausedChanged)
ZUL_NOTIFYING_SETTER(setCancelled, bool, m_cancelled, cancelledChanged)
ZUL_NOTIFYING_SETTER(setShowSparkle, bool, m_showSparkle, showSparkleChanged)

// ------------------------------------------------------------ run display

ZUL_NOTIFYING_SETTER(setProcessingText, const QString&, m_processingText, processingTextChanged)
ZUL_NOTIFYING_SETTER(setCurrentText, const QString&, m_currentText, currentTextChanged)
ZUL_NOTIFYING_SETTER(setTotalText, std::uint64_t, m_totalText, totalTextChanged)
ZUL_NOTIFYING_SETTER(setFileAText, const QString&, m_fileAText, fileATextChanged)
ZUL_NOTIFYING_SETTER(setFileBText, const QString&, m_fileBText, fileBTextChanged)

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

ZUL_NOTIFYING_SETTER(setHashDuplicateCount, std::uint64_t, m_hashDuplicateCount,
                     hashDuplicateCountChanged)
ZUL_NOTIFYING_SETTER(setTrashedCount, std::uint64_t, m_trashedCount, trashedCountChanged)
ZUL_NOTIFYING_SETTER(setOriginalCount, std::uint64_t, m_originalCount, originalCountChanged)
ZUL_NOTIFYING_SETTER(setFilenameDuplicateCount, std::uint64_t, m_filenameDuplicateCount,
                     filenameDuplicateCountChanged)
ZUL_NOTIFYING_SETTER(setDateDuplicateCount, std::uint64_t, m_dateDuplicateCount,
                     dateDuplicateCountChanged)
ZUL_NOTIFYING_SETTER(setSimilarCount, std::uint64_t, m_similarCount, similarCountChanged)
ZUL_NOTIFYING_SETTER(setFileSizeDupeCount, std::uint64_t, m_fileSizeDupeCount,
                     fileSizeDupeCountChanged)
ZUL_NOTIFYING_SETTER(setSelectionCount, std::uint64_t, m_selectionCount, selectionCountChanged)
ZUL_NOTIFYING_SETTER(setLibraryCount, std::uint64_t, m_libraryCount, libraryCountChanged)
ZUL_NOTIFYING_SETTER(setEtaString, const QString&, m_etaString, etaStringChanged)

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
        m_readAccess.clearRefusals();

        // A run started before the previous one completed would otherwise
        // leave that run's assertion held and its timer ticking for good.
        m_idleSleep.release();
        stopEtaTimer();

        m_idleSleep.take(kAssertionName);
        m_etaClock.start(this, [this] { etaCountDown(); });
        // eta and etaString stay: until the new run sends its first estimate,
        // the ticks count down what the previous run left.
    });
}

void AppDelegate::runComplete() {
    MainThread::invokeBlocking(this, [this] {
        setRunInProgress(false);
        m_idleSleep.release();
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

void AppDelegate::stopEtaTimer() {
    m_etaClock.stop();
}

bool AppDelegate::etaTimerActive() const {
    return m_etaClock.active();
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

// The time left stands still while the run is paused or cancelled, and while
// an application-modal alert or panel is up.
void AppDelegate::etaCountDown() {
    if (paused() || cancelled() || platform::AlertPresenter::modalSessionActive()) {
        return;
    }
    const EtaClock::Tick tick = EtaClock::tick(m_eta);
    if (tick.lowered) {
        Q_EMIT etaChanged(*tick.lowered);
    }
    setEtaString(tick.text);
}

void AppDelegate::showEta(double seconds) {
    setEtaString(EtaClock::format(seconds));
}

QString AppDelegate::formatEta(double seconds) {
    return EtaClock::format(seconds);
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
    if (m_readAccess.ask(path, userSelectedFilesCount(), runInProgress())) {
        const std::uint64_t answered = ++m_userSelectedFilesCount;
        Q_EMIT userSelectedFilesCountChanged(answered);
    }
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

#undef ZUL_NOTIFYING_SETTER
#undef ZUL_OPTION_SETTER

}  // namespace zul
