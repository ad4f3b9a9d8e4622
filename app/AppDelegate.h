#pragma once

#include "app/ButtonModel.h"
#include "app/EtaClock.h"
#include "app/IdleSleepHold.h"
#include "app/ProgressBarModel.h"
#include "app/ReadAccessRequest.h"
#include "app/RunThreads.h"
#include "app/SelectionQuestion.h"
#include "app/TextFieldModel.h"
#include "app/ToolTipTexts.h"
#include "library/RunController.h"
#include "platform/AtomicValue.h"
#include "platform/IdleSleepAssertion.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QTabWidget;
class QTextBrowser;
class QTimer;
class QWidget;

namespace platform {
struct Alert;
class UserDefaults;
struct UserNotification;
}  // namespace platform

namespace zul {

// The application delegate: the options, the run controller that the workers
// talk to, and the window's run display.
//
// Threads. The window, the timer and the actions (pause, cancel, start, the
// library choice) live on the main thread. A run works on a thread of its own
// and calls the RunController members from there. Every property is one
// atomic value (std::atomic, or a platform::AtomicValue swapped whole), so a
// worker's setter is a single store and a getter a single load; each setter
// then emits its NOTIFY signal, which reaches the window through its queued
// connection. What changes a widget model (progress bar, information text,
// cancel button) or the timer is carried to the main thread: the progress-bar
// and animation calls queued, in the order a worker sent them; cfgInfoText,
// runComplete, the alerts and the read-access request blocking the worker
// until they are done there. The main thread never waits for a worker.
//
// Time left. prepareForRun starts a one-second timer whose ticks count `eta`
// down and show it as etaString. A tick does nothing while the run is paused
// or cancelled, or while an application-modal alert or panel is up.
//
// Start-up. The constructor reads the options; the main window, once loaded,
// hands over its outlets and sends awakeFromNib; the application then sends
// applicationDidFinishLaunching and, at every activation,
// applicationDidBecomeActive.
//
// Runs. Each start action makes a fresh worker on the main thread and runs it
// on a std::thread of its own; the thread owns the worker and drops it when
// the run method returns. The delegate keeps the thread objects only to join
// them: finished ones at the next start, all of them at quit, so none is left
// unjoined; it never waits for a run that is still working.
class AppDelegate : public QObject, public RunController {
    Q_OBJECT

    // Run display.
    Q_PROPERTY(QString processingText READ processingText WRITE setProcessingText NOTIFY
                   processingTextChanged)
    Q_PROPERTY(quint64 totalText READ totalText WRITE setTotalText NOTIFY totalTextChanged)
    Q_PROPERTY(QString currentText READ currentText WRITE setCurrentText NOTIFY currentTextChanged)
    Q_PROPERTY(QString fileAText READ fileAText WRITE setFileAText NOTIFY fileATextChanged)
    Q_PROPERTY(QString fileBText READ fileBText WRITE setFileBText NOTIFY fileBTextChanged)
    Q_PROPERTY(quint64 hashDuplicateCount READ hashDuplicateCount WRITE setHashDuplicateCount NOTIFY
                   hashDuplicateCountChanged)
    Q_PROPERTY(
        quint64 trashedCount READ trashedCount WRITE setTrashedCount NOTIFY trashedCountChanged)
    Q_PROPERTY(
        quint64 originalCount READ originalCount WRITE setOriginalCount NOTIFY originalCountChanged)
    Q_PROPERTY(quint64 filenameDuplicateCount READ filenameDuplicateCount WRITE
                   setFilenameDuplicateCount NOTIFY filenameDuplicateCountChanged)
    Q_PROPERTY(quint64 dateDuplicateCount READ dateDuplicateCount WRITE setDateDuplicateCount NOTIFY
                   dateDuplicateCountChanged)
    Q_PROPERTY(
        quint64 similarCount READ similarCount WRITE setSimilarCount NOTIFY similarCountChanged)
    Q_PROPERTY(quint64 fileSizeDupeCount READ fileSizeDupeCount WRITE setFileSizeDupeCount NOTIFY
                   fileSizeDupeCountChanged)
    Q_PROPERTY(quint64 selectionCount READ selectionCount WRITE setSelectionCount NOTIFY
                   selectionCountChanged)
    Q_PROPERTY(
        quint64 libraryCount READ libraryCount WRITE setLibraryCount NOTIFY libraryCountChanged)
    Q_PROPERTY(double eta READ eta WRITE setEta NOTIFY etaChanged)
    Q_PROPERTY(QString etaString READ etaString WRITE setEtaString NOTIFY etaStringChanged)
    Q_PROPERTY(quint64 userSelectedFilesCount READ userSelectedFilesCount NOTIFY
                   userSelectedFilesCountChanged)

    // Run state.
    Q_PROPERTY(
        bool selectionMode READ selectionMode WRITE setSelectionMode NOTIFY selectionModeChanged)
    Q_PROPERTY(bool selectionLibraryMode READ selectionLibraryMode WRITE setSelectionLibraryMode
                   NOTIFY selectionLibraryModeChanged)
    Q_PROPERTY(
        bool runInProgress READ runInProgress WRITE setRunInProgress NOTIFY runInProgressChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool cancelled READ cancelled WRITE setCancelled NOTIFY cancelledChanged)
    Q_PROPERTY(bool showSparkle READ showSparkle WRITE setShowSparkle NOTIFY showSparkleChanged)

    // Options, kept in the user defaults.
    Q_PROPERTY(bool tagAll READ tagAll WRITE setTagAll NOTIFY tagAllChanged)
    Q_PROPERTY(bool tagUnique READ tagUnique WRITE setTagUnique NOTIFY tagUniqueChanged)
    Q_PROPERTY(bool tagHashSets READ tagHashSets WRITE setTagHashSets NOTIFY tagHashSetsChanged)
    Q_PROPERTY(bool propagateRatings READ propagateRatings WRITE setPropagateRatings NOTIFY
                   propagateRatingsChanged)
    Q_PROPERTY(bool propagateComments READ propagateComments WRITE setPropagateComments NOTIFY
                   propagateCommentsChanged)
    Q_PROPERTY(qint64 propRatingsOption READ propRatingsOption WRITE setPropRatingsOption NOTIFY
                   propRatingsOptionChanged)
    Q_PROPERTY(qint64 propCommentsOption READ propCommentsOption WRITE setPropCommentsOption NOTIFY
                   propCommentsOptionChanged)
    Q_PROPERTY(qint64 hashOption READ hashOption WRITE setHashOption NOTIFY hashOptionChanged)
    Q_PROPERTY(bool autoTrash READ autoTrash WRITE setAutoTrash NOTIFY autoTrashChanged)
    Q_PROPERTY(bool autoVozarEZ READ autoVozarEZ WRITE setAutoVozarEZ NOTIFY autoVozarEZChanged)
    Q_PROPERTY(QUrl libraryUrl READ libraryUrlValue NOTIFY libraryUrlChanged)
    Q_PROPERTY(QString libraryPath READ libraryPathText NOTIFY libraryPathChanged)

    // Tool tips of the window's controls, set once by configureToolTips.
    Q_PROPERTY(QString duplicatesDetectedBoxToolTip READ duplicatesDetectedBoxToolTip NOTIFY
                   toolTipsChanged)
    Q_PROPERTY(QString autoRejectBoxToolTip READ autoRejectBoxToolTip NOTIFY toolTipsChanged)
    Q_PROPERTY(QString selectionBoxToolTip READ selectionBoxToolTip NOTIFY toolTipsChanged)
    Q_PROPERTY(QString scanSelectionToolTip READ scanSelectionToolTip NOTIFY toolTipsChanged)
    Q_PROPERTY(QString vozarEzSelectionToolTip READ vozarEzSelectionToolTip NOTIFY toolTipsChanged)
    Q_PROPERTY(QString libraryBoxToolTip READ libraryBoxToolTip NOTIFY toolTipsChanged)
    Q_PROPERTY(QString scanLibraryToolTip READ scanLibraryToolTip NOTIFY toolTipsChanged)

public:
    // User-default keys of the options.
    static inline const QString kTagAllKey = QStringLiteral("TAGALL");
    static inline const QString kTagUniqueKey = QStringLiteral("TAGUNIQUE");
    static inline const QString kTagHashSetsKey = QStringLiteral("TAGHASHSETS");
    static inline const QString kPropRatingsKey = QStringLiteral("PROPRATINGS");
    static inline const QString kPropCommentsKey = QStringLiteral("PROPCOMMENTS");
    static inline const QString kRatingOptionKey = QStringLiteral("RATINGOPTION");
    static inline const QString kCommentOptionKey = QStringLiteral("COMMENTOPTION");
    static inline const QString kHashOptionKey = QStringLiteral("HASHOPTION");
    static inline const QString kAutoTrashKey = QStringLiteral("AUTOTRASH");
    // The similarity pass's option is stored negated.
    static inline const QString kAutoVozarEZKey = QStringLiteral("AUTOVOZAREZ");
    static inline const QString kLibraryUrlKey = QStringLiteral("APERTURELIBRARYURL");
    // Written at every launch: the delay before a tool tip shows.
    static inline const QString kInitialToolTipDelayKey = QStringLiteral("NSInitialToolTipDelay");

    // Answer code of the selection question's "Library" button.
    static constexpr int kSelectionQuestionLibraryAnswer = SelectionQuestion::kLibraryAnswer;

    // What the main window connects for start-up (its widgets outlive the
    // delegate's use of them; a missing one is skipped).
    struct Outlets {
        QWidget* window = nullptr;
        QTextBrowser* infoTextView = nullptr;
        QTabWidget* prefTabs = nullptr;
        QWidget* updateTab = nullptr;
        QWidget* libraryTab = nullptr;
        QLineEdit* libraryLocationText = nullptr;
    };

    // How often the read-access panel is shown for one request before the
    // request gives up (the caller then finds the file still unreadable).
    static constexpr int kReadAccessPanelShows = ReadAccessRequest::kPanelShows;
    // Shown as the time left when there is no time to show.
    static inline const QString& kNoEtaText = EtaClock::kNoEtaText;  // "--:--:--"
    // The scan's last stage name.
    static inline const QString kCompletedText = QStringLiteral("Completed");

    // Reads the options from `defaults` (the standard user defaults when
    // null), which must outlive the delegate. Main thread.
    explicit AppDelegate(platform::UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~AppDelegate() override;

    // --- Options (getters from any thread; setters write through at once) ---
    bool tagAll() const override { return m_tagAll; }
    bool tagUnique() const override { return m_tagUnique; }
    bool tagHashSets() const override { return m_tagHashSets; }
    std::int64_t hashOption() const override { return m_hashOption; }
    bool propagateRatings() const override { return m_propagateRatings; }
    bool propagateComments() const override { return m_propagateComments; }
    std::int64_t propRatingsOption() const override { return m_propRatingsOption; }
    std::int64_t propCommentsOption() const override { return m_propCommentsOption; }
    bool autoTrash() const override { return m_autoTrash; }
    bool autoVozarEZ() const override { return m_autoVozarEZ; }
    std::optional<QUrl> libraryUrl() const { return m_libraryUrl.load(); }
    std::optional<QString> libraryPath() const override { return m_libraryPath.load(); }

    void setTagAll(bool on);
    void setTagUnique(bool on);
    void setTagHashSets(bool on);
    void setPropagateRatings(bool on);
    void setPropagateComments(bool on);
    void setPropRatingsOption(std::int64_t option);
    void setPropCommentsOption(std::int64_t option);
    void setHashOption(std::int64_t option);
    void setAutoTrash(bool on);
    void setAutoVozarEZ(bool on);
    // These two change only the values in memory; changeLibrary() stores the
    // location in the user defaults.
    void setLibraryUrl(const std::optional<QUrl>& url);
    void setLibraryPath(const std::optional<QString>& path);

    // --- Run state ---
    bool selectionMode() const override { return m_selectionMode; }
    bool selectionLibraryMode() const override { return m_selectionLibraryMode; }
    bool runInProgress() const { return m_runInProgress; }
    bool paused() const override { return m_paused; }
    bool cancelled() const override { return m_cancelled; }
    bool showSparkle() const { return m_showSparkle; }
    void setSelectionMode(bool on);
    void setSelectionLibraryMode(bool on);
    void setRunInProgress(bool on);
    void setPaused(bool on);
    void setCancelled(bool on);
    void setShowSparkle(bool on);

    // --- Run display ---
    QString processingText() const { return m_processingText.load(); }
    std::uint64_t totalText() const { return m_totalText; }
    QString currentText() const { return m_currentText.load(); }
    QString fileAText() const { return m_fileAText.load(); }
    QString fileBText() const { return m_fileBText.load(); }
    std::uint64_t hashDuplicateCount() const { return m_hashDuplicateCount; }
    std::uint64_t trashedCount() const { return m_trashedCount; }
    std::uint64_t originalCount() const { return m_originalCount; }
    std::uint64_t filenameDuplicateCount() const { return m_filenameDuplicateCount; }
    std::uint64_t dateDuplicateCount() const { return m_dateDuplicateCount; }
    std::uint64_t similarCount() const { return m_similarCount; }
    std::uint64_t fileSizeDupeCount() const { return m_fileSizeDupeCount; }
    std::uint64_t selectionCount() const { return m_selectionCount; }
    std::uint64_t libraryCount() const { return m_libraryCount; }
    double eta() const { return m_eta; }
    QString etaString() const { return m_etaString.load(); }
    std::uint64_t userSelectedFilesCount() const { return m_userSelectedFilesCount; }

    void setProcessingText(const QString& text) override;
    void setCurrentText(const QString& text) override;
    void setTotalText(std::uint64_t total) override;
    void setFileAText(const QString& text) override;
    void setFileBText(const QString& text) override;
    void setEta(double seconds) override;
    void setHashDuplicateCount(std::uint64_t count) override;
    void setTrashedCount(std::uint64_t count) override;
    void setOriginalCount(std::uint64_t count) override;
    void setFilenameDuplicateCount(std::uint64_t count) override;
    void setDateDuplicateCount(std::uint64_t count) override;
    void setSimilarCount(std::uint64_t count) override;
    void setFileSizeDupeCount(std::uint64_t count) override;
    void setSelectionCount(std::uint64_t count);
    void setLibraryCount(std::uint64_t count);
    void setEtaString(const QString& text);

    // --- Progress operations of the workers ---
    void cfgInfoText(const QString& text) override;
    void cfgFileAText(const QString& text) override;
    void cfgFileBText(const QString& text) override;
    void cfgCurrentText(const QString& text) override;
    void cfgTotalText(std::uint64_t total) override;
    void cfgProgressBarMaxValue(double value) override;
    void cfgProgressBarCurrentValue(double value) override;
    void cfgProgressBarDeterminate() override;
    void startAnimation() override;
    void stopAnimation() override;
    ProgressIndicator& progressIndicator() override;

    // --- Run lifecycle ---
    // Readies the controller for a run (main thread): clears the display and
    // the flags, takes the idle-sleep assertion and starts the timer.
    void prepareForRun();
    void runComplete() override;

    // --- Alerts and read access ---
    void showAlert(const QString& message, const QString& title) override;
    void doAlertSheet(const platform::Alert& alert);
    void userSelectedFiles(const QString& path) override;

    // --- Start-up, activation and quit (main thread) ---
    void setOutlets(const Outlets& outlets);
    // Information text, window title, preference tabs, tool tips.
    void awakeFromNib();
    // The move offer; the selection that a run which never ended kept on
    // disk put back; notifications; the library count 0; crash reports.
    void applicationDidFinishLaunching();
    // Refreshes the selection count, and the library count while it is 0,
    // unless a run is in progress.
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    void configureToolTips();
    // Every notification is shown, also while ZUL is in front.
    bool userNotificationCenterShouldPresentNotification(
        const platform::UserNotification& notification) const;

    // Cancels a run still in progress and serves the main thread's events
    // until every run thread has ended, then joins them (at quit).
    void waitForRuns();
    // Run threads not joined yet (finished or not), and those still working.
    std::size_t runThreadCount() const { return m_runThreads.count(); }
    std::size_t runThreadsWorking() const;

    // --- Tool tips ---
    QString duplicatesDetectedBoxToolTip() const { return m_toolTips.duplicatesDetectedBox; }
    QString autoRejectBoxToolTip() const { return m_toolTips.autoRejectBox; }
    QString selectionBoxToolTip() const { return m_toolTips.selectionBox; }
    QString scanSelectionToolTip() const { return m_toolTips.scanSelection; }
    QString vozarEzSelectionToolTip() const { return m_toolTips.vozarEzSelection; }
    QString libraryBoxToolTip() const { return m_toolTips.libraryBox; }
    QString scanLibraryToolTip() const { return m_toolTips.scanLibrary; }

    // --- Widget models the window binds to (main thread) ---
    ProgressBarModel& progressIndicatorModel() { return m_progressIndicator; }
    TextFieldModel& infoText() { return m_infoText; }
    ButtonModel& cancelButton() { return m_cancelButton; }

    // --- State of the current run, for the window and for tests ---
    std::int32_t successPreventSleep() const { return m_idleSleep.result(); }
    platform::IdleSleepAssertion::AssertionID assertionID() const { return m_idleSleep.id(); }
    bool assertionHeld() const { return m_idleSleep.held(); }
    bool etaTimerActive() const;

    // The time-left text of `seconds`: "hh:mm:ss" (hours not wrapped), or
    // "--:--:--" for a value below 0, not a number or too large to show.
    static QString formatEta(double seconds);

public Q_SLOTS:
    void pauseRun();
    void cancelRun();
    void changeLibrary();

    // Start actions: a duplicate scan of the library; of the selection, after
    // asking how to compare it; a visual-similarity run of the selection.
    void libraryMode(QObject* sender);
    void selectionMode(QObject* sender);
    void vozarEZMode(QObject* sender);

    void quit(QObject* sender);
    // The web page ("WebPageURL") and the support page ("SupportURL").
    void brevant(QObject* sender);
    void addWebpage(QObject* sender);
    void techSupport(QObject* sender);
    // One tick of the time-left timer.
    void etaCountDown();

Q_SIGNALS:
    void processingTextChanged(const QString& text);
    void totalTextChanged(quint64 total);
    void currentTextChanged(const QString& text);
    void fileATextChanged(const QString& text);
    void fileBTextChanged(const QString& text);
    void hashDuplicateCountChanged(quint64 count);
    void trashedCountChanged(quint64 count);
    void originalCountChanged(quint64 count);
    void filenameDuplicateCountChanged(quint64 count);
    void dateDuplicateCountChanged(quint64 count);
    void similarCountChanged(quint64 count);
    void fileSizeDupeCountChanged(quint64 count);
    void selectionCountChanged(quint64 count);
    void libraryCountChanged(quint64 count);
    void etaChanged(double seconds);
    void etaStringChanged(const QString& text);
    void userSelectedFilesCountChanged(quint64 count);
    void selectionModeChanged(bool on);
    void selectionLibraryModeChanged(bool on);
    void runInProgressChanged(bool on);
    void pausedChanged(bool on);
    void cancelledChanged(bool on);
    void showSparkleChanged(bool on);
    void tagAllChanged(bool on);
    void tagUniqueChanged(bool on);
    void tagHashSetsChanged(bool on);
    void propagateRatingsChanged(bool on);
    void propagateCommentsChanged(bool on);
    void propRatingsOptionChanged(qint64 option);
    void propCommentsOptionChanged(qint64 option);
    void hashOptionChanged(qint64 option);
    void autoTrashChanged(bool on);
    void autoVozarEZChanged(bool on);
    void libraryUrlChanged(const QUrl& url);
    void libraryPathChanged(const QString& path);
    void toolTipsChanged();

private:
    // The Q_PROPERTY faces of the library location (nothing reads as an
    // invalid URL and an empty text).
    QUrl libraryUrlValue() const { return m_libraryUrl.load().value_or(QUrl()); }
    QString libraryPathText() const { return m_libraryPath.load().value_or(QString()); }

    void readOptions();
    void stopEtaTimer();
    void showIdleState();
    void showEta(double seconds);
    bool endsTimeLeft(double seconds) const;
    void requestReadAccess(const QString& path);

    // Start-up steps whose subsystems come later: they do nothing yet.
    void offerMoveToApplicationsFolder();
    void checkForNewCrashes();

    // Reads the library count again, then prepareForRun (the start actions).
    void prepareForRunWithFreshCount();
    void openWebPage(const QString& key);

    platform::UserDefaults& m_defaults;

    // Options.
    std::atomic<bool> m_tagAll{false};
    std::atomic<bool> m_tagUnique{false};
    std::atomic<bool> m_tagHashSets{false};
    std::atomic<bool> m_propagateRatings{false};
    std::atomic<bool> m_propagateComments{false};
    std::atomic<std::int64_t> m_propRatingsOption{0};
    std::atomic<std::int64_t> m_propCommentsOption{0};
    std::atomic<std::int64_t> m_hashOption{0};
    std::atomic<bool> m_autoTrash{false};
    std::atomic<bool> m_autoVozarEZ{true};
    platform::AtomicValue<std::optional<QUrl>> m_libraryUrl;
    platform::AtomicValue<std::optional<QString>> m_libraryPath;

    // Run state.
    std::atomic<bool> m_selectionMode{false};
    std::atomic<bool> m_selectionLibraryMode{false};
    std::atomic<bool> m_runInProgress{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_showSparkle{false};

    // Run display.
    platform::AtomicValue<QString> m_processingText;
    std::atomic<std::uint64_t> m_totalText{0};
    platform::AtomicValue<QString> m_currentText;
    platform::AtomicValue<QString> m_fileAText;
    platform::AtomicValue<QString> m_fileBText;
    std::atomic<std::uint64_t> m_hashDuplicateCount{0};
    std::atomic<std::uint64_t> m_trashedCount{0};
    std::atomic<std::uint64_t> m_originalCount{0};
    std::atomic<std::uint64_t> m_filenameDuplicateCount{0};
    std::atomic<std::uint64_t> m_dateDuplicateCount{0};
    std::atomic<std::uint64_t> m_similarCount{0};
    std::atomic<std::uint64_t> m_fileSizeDupeCount{0};
    std::atomic<std::uint64_t> m_selectionCount{0};
    std::atomic<std::uint64_t> m_libraryCount{0};
    std::atomic<double> m_eta{0.0};
    platform::AtomicValue<QString> m_etaString;
    std::atomic<std::uint64_t> m_userSelectedFilesCount{0};
    ReadAccessRequest m_readAccess;  // main thread only

    // Widget models and the run's timer and assertion: main thread only.
    ProgressBarModel m_progressIndicator;
    TextFieldModel m_infoText;
    ButtonModel m_cancelButton;
    std::unique_ptr<ProgressIndicator> m_workerProgressIndicator;
    QPointer<QWidget> m_window;
    QPointer<QTextBrowser> m_infoTextView;
    QPointer<QTabWidget> m_prefTabs;
    QPointer<QWidget> m_updateTab;
    QPointer<QWidget> m_libraryTab;
    QPointer<QLineEdit> m_libraryLocationText;
    bool m_presentsNotifications = false;

    ToolTipTexts m_toolTips;

    RunThreads m_runThreads;  // main thread only
    EtaClock m_etaClock;
    IdleSleepHold m_idleSleep;
};

}  // namespace zul
