#pragma once

#include "library/RunController.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace zul::test {

// A run controller that tests script: options and flags are plain fields,
// and every call is recorded, in order, as one line "name" or "name:value"
// (for example "setProcessingText:Loading", "cfgProgressBarMaxValue:5",
// "setIndeterminate:1", "showAlert:All Done|message", "runComplete").
// onEvent, when set, is called with each line after it is recorded, on the
// caller's thread: tests use it to pause or cancel at a given point.
class ScriptedRunController : public RunController, private ProgressIndicator {
public:
    std::atomic<bool> optTagAll{false}, optTagUnique{false}, optTagHashSets{false};
    std::atomic<bool> optPropagateRatings{false}, optPropagateComments{false};
    std::atomic<std::int64_t> optHashOption{0}, optPropRatingsOption{0}, optPropCommentsOption{0};
    std::atomic<bool> optAutoTrash{false}, optAutoVozarEZ{false};
    std::atomic<bool> optSelectionMode{false}, optSelectionLibraryMode{false};
    std::optional<QString> optLibraryPath;
    std::atomic<bool> flagPaused{false}, flagCancelled{false};
    std::function<void(const QString&)> onEvent;
    // When set (before the run starts), called with each answer of paused(),
    // on the reading thread: tests use it to see a run waiting in its pause.
    std::function<void(bool)> onPausedRead;

    bool tagAll() const override { return optTagAll; }
    bool tagUnique() const override { return optTagUnique; }
    bool tagHashSets() const override { return optTagHashSets; }
    std::int64_t hashOption() const override { return optHashOption; }
    bool propagateRatings() const override { return optPropagateRatings; }
    bool propagateComments() const override { return optPropagateComments; }
    std::int64_t propRatingsOption() const override { return optPropRatingsOption; }
    std::int64_t propCommentsOption() const override { return optPropCommentsOption; }
    bool autoTrash() const override { return optAutoTrash; }
    bool autoVozarEZ() const override { return optAutoVozarEZ; }
    bool selectionMode() const override { return optSelectionMode; }
    bool selectionLibraryMode() const override { return optSelectionLibraryMode; }
    std::optional<QString> libraryPath() const override { return optLibraryPath; }

    void setProcessingText(const QString& t) override { record("setProcessingText", t); }
    void setCurrentText(const QString& t) override { record("setCurrentText", t); }
    void setTotalText(std::uint64_t n) override { record("setTotalText", n); }
    void setFileAText(const QString& t) override { record("setFileAText", t); }
    void setFileBText(const QString& t) override { record("setFileBText", t); }
    void setEta(double seconds) override;
    void setHashDuplicateCount(std::uint64_t n) override { record("setHashDuplicateCount", n); }
    void setTrashedCount(std::uint64_t n) override { record("setTrashedCount", n); }
    void setOriginalCount(std::uint64_t n) override { record("setOriginalCount", n); }
    void setFilenameDuplicateCount(std::uint64_t n) override { record("setFilenameDuplicateCount", n); }
    void setDateDuplicateCount(std::uint64_t n) override { record("setDateDuplicateCount", n); }
    void setSimilarCount(std::uint64_t n) override { record("setSimilarCount", n); }
    void setFileSizeDupeCount(std::uint64_t n) override { record("setFileSizeDupeCount", n); }

    void cfgInfoText(const QString& t) override { record("cfgInfoText", t); }
    void cfgFileAText(const QString& t) override { record("cfgFileAText", t); }
    void cfgFileBText(const QString& t) override { record("cfgFileBText", t); }
    void cfgCurrentText(const QString& t) override { record("cfgCurrentText", t); }
    void cfgTotalText(std::uint64_t n) override { record("cfgTotalText", n); }
    void cfgProgressBarMaxValue(double v) override { record("cfgProgressBarMaxValue", v); }
    void cfgProgressBarCurrentValue(double v) override { record("cfgProgressBarCurrentValue", v); }
    void cfgProgressBarDeterminate() override { record("cfgProgressBarDeterminate"); }
    void startAnimation() override { record("startAnimation"); }
    void stopAnimation() override { record("stopAnimation"); }
    ProgressIndicator& progressIndicator() override { return *this; }

    bool paused() const override;
    bool cancelled() const override { return flagCancelled; }
    // The user cancels the run, which also ends a pause.
    void cancelRun() {
        flagPaused = false;
        flagCancelled = true;
    }
    void runComplete() override { record("runComplete"); }
    void showAlert(const QString& message, const QString& title) override;
    void userSelectedFiles(const QString& path) override;

    // Everything recorded so far, in order.
    QStringList events() const;
    // The recorded lines that start with `prefix` (e.g. "setEta", "showAlert").
    QStringList events(const QString& prefix) const;
    int count(const QString& line) const;
    std::vector<double> etas() const;
    // Number of read-access requests answered.
    int userSelectedFilesCount() const;
    void clearEvents();

private:
    void setIndeterminate(bool indeterminate) override { record("setIndeterminate", int(indeterminate)); }
    void record(const char* name);
    void record(const char* name, const QString& value);
    void record(const char* name, std::uint64_t value);
    void record(const char* name, int value);
    void record(const char* name, double value);
    void append(const QString& line);

    mutable std::mutex m_mutex;
    QStringList m_events;
    std::vector<double> m_etas;
    int m_userSelectedFiles = 0;
};

}  // namespace zul::test
