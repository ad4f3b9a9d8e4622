#include "app/AppDelegate.h"

#include "platform/AlertPresenter.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cmath>

namespace zul {
namespace {

using platform::MainThread;

const QString kAssertionName = QStringLiteral("ZUL scan in progress");
constexpr int kEtaIntervalMs = 1000;

const QString kReadAccessTitle = QStringLiteral("Read Access Required");
const QString kFirstReadAccessMessage = QStringLiteral(
    "ZUL Requires read access to %1.\nPlease select it or it's parent folder and hit the Open "
    "button.");
const QString kLaterReadAccessMessage = QStringLiteral(
    "ZUL Requires read access to %1.\nThis is due to externally referenced images in your "
    "library.  To avoid being asked again please select the parent folder for all your "
    "externally referenced pictures.");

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
    stopEtaTimer();
    releaseIdleSleepAssertion();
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
    });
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
        setEtaString(nowPaused ? QStringLiteral("Paused") : QStringLiteral("Resuming"));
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
    platform::Alert alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = platform::AlertStyle::Warning;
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

    platform::OpenPanel panel;
    panel.title = kReadAccessTitle;
    panel.directory = info.path();
    panel.canChooseFiles = true;
    panel.canChooseDirectories = true;
    panel.message =
        (userSelectedFilesCount() == 0 ? kFirstReadAccessMessage : kLaterReadAccessMessage)
            .arg(info.fileName());

    // Pressing Open is the whole answer: what the user chose is not read.
    // Cancel brings the panel back, since the run needs the answer; but a
    // user who cancels it kReadAccessPanelShows times is let go, and the
    // caller then finds the file still unreadable and goes on without it.
    for (int shown = 0; shown < kReadAccessPanelShows; ++shown) {
        if (platform::AlertPresenter::current().runOpenPanel(panel).ok) {
            const std::uint64_t answered = ++m_userSelectedFilesCount;
            Q_EMIT userSelectedFilesCountChanged(answered);
            return;
        }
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
