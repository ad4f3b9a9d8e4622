#pragma once

#include "library/ProgressIndicator.h"
#include "platform/AlertPresenter.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace zul {

// What the run workers (and the bridge on their behalf) may ask of the
// application while a run lasts. The application's AppDelegate implements it;
// tests use a scripted controller. Workers call it from their own threads:
// getters and property setters are single atomic accesses; everything that
// reaches a widget or the timer is carried to the main thread by the
// implementation, in the order the worker sent it.
class RunController {
public:
    virtual ~RunController() = default;

    // Options.
    virtual bool tagAll() const = 0;
    virtual bool tagUnique() const = 0;
    virtual bool tagHashSets() const = 0;
    virtual std::int64_t hashOption() const = 0;
    virtual bool propagateRatings() const = 0;
    virtual bool propagateComments() const = 0;
    virtual std::int64_t propRatingsOption() const = 0;
    virtual std::int64_t propCommentsOption() const = 0;
    virtual bool autoTrash() const = 0;
    virtual bool autoVozarEZ() const = 0;

    // Scope of the run.
    virtual bool selectionMode() const = 0;
    virtual bool selectionLibraryMode() const = 0;
    // The chosen library location: nothing, or its path.
    virtual std::optional<QString> libraryPath() const = 0;

    // Progress values (the caller does not wait).
    virtual void setProcessingText(const QString& text) = 0;
    virtual void setCurrentText(const QString& text) = 0;
    virtual void setTotalText(std::uint64_t total) = 0;
    virtual void setFileAText(const QString& text) = 0;
    virtual void setFileBText(const QString& text) = 0;
    virtual void setEta(double seconds) = 0;
    virtual void setHashDuplicateCount(std::uint64_t count) = 0;
    virtual void setTrashedCount(std::uint64_t count) = 0;
    virtual void setOriginalCount(std::uint64_t count) = 0;
    virtual void setFilenameDuplicateCount(std::uint64_t count) = 0;
    virtual void setDateDuplicateCount(std::uint64_t count) = 0;
    virtual void setSimilarCount(std::uint64_t count) = 0;
    virtual void setFileSizeDupeCount(std::uint64_t count) = 0;

    // Progress operations. cfgInfoText returns once the text is shown; the
    // others do not wait.
    virtual void cfgInfoText(const QString& text) = 0;
    virtual void cfgFileAText(const QString& text) = 0;
    virtual void cfgFileBText(const QString& text) = 0;
    virtual void cfgCurrentText(const QString& text) = 0;
    virtual void cfgTotalText(std::uint64_t total) = 0;
    virtual void cfgProgressBarMaxValue(double value) = 0;
    virtual void cfgProgressBarCurrentValue(double value) = 0;
    virtual void cfgProgressBarDeterminate() = 0;
    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
    virtual ProgressIndicator& progressIndicator() = 0;

    // Pause and cancel, polled by the workers.
    virtual bool paused() const = 0;
    virtual bool cancelled() const = 0;

    // Ends the run; returns once done on the main thread. Sent exactly once on
    // every way out of a run.
    virtual void runComplete() = 0;

    // The alert as a sheet on the main window: returns once the sheet is up,
    // without waiting for the user. Message first, title second.
    virtual void showAlert(const QString& message, const QString& title) = 0;

    // Lets the user grant read access to `path`. Runs on the main thread and
    // returns once the user has answered.
    virtual void userSelectedFiles(const QString& path) = 0;

    // The poll of a run's loops: false when the run is cancelled; otherwise
    // returns once the run is not paused, looking again every `interval`
    // (1 s for loading, the size pass and the scan's two workers, 0.5 s for
    // the other passes). `beforePause` runs once when the run is found paused,
    // before the wait. A cancel made during the pause is seen at the next poll.
    static bool goOn(const RunController& controller, std::chrono::milliseconds interval,
                     const std::function<void()>& beforePause = {});

    // How a worker sends runComplete: through the main thread's queue, so it
    // reaches the controller after every progress call the run has queued
    // there, and the worker waits until it has run.
    static void sendRunComplete(RunController& controller);

    // The application-modal alert, from any thread: shown on the main thread;
    // the caller waits until the user has dismissed it. Message first, title
    // second.
    static void showAlertModal(const QString& message, const QString& title);

    // The alert both forms show: the title as its message text, the message
    // as its informative text, one "OK" button, warning style.
    static platform::Alert alertFor(const QString& message, const QString& title);
};

}  // namespace zul
