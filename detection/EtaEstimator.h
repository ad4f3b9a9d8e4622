#pragma once

#include "library/RunController.h"

#include <cstdint>
#include <functional>

namespace platform {
class UserDefaults;
}

namespace zul {

// The time-left estimate of a run: per-stage rates in items per second, read
// from the user defaults when the worker is made, refitted while the run goes
// on and written back at the save stage. Both worker classes own one.
class EtaEstimator {
public:
    // The index an end-of-stage estimate passes for a stage of `count` items:
    // count - 1, or 0 for an empty stage.
    static std::uint64_t lastIndex(std::uint64_t count) { return count > 0 ? count - 1 : 0; }

    enum class Kind {
        Scan,     // the duplicate scan: stages 0..8, 8 = save
        VozarEZ,  // the visual-similarity run: stages 0..5, 5 = save
    };

    // Reads the rates from `defaults` (the standard user defaults when null).
    explicit EtaEstimator(Kind kind, platform::UserDefaults* defaults = nullptr);

    void setDelegate(RunController* delegate) { m_delegate = delegate; }

    // The duplicate scan's hash option: when no exact-pass rate was stored,
    // the pass starts from the rate measured for that option.
    void setHashOption(std::int64_t hashOption);

    // One estimate: refit, sum the terms, send setEta to the delegate. The
    // visual-similarity run passes 0 for imgsToTag and imgsToHash.
    void estTimeRemaining(std::int32_t stage, std::uint64_t curIdx, std::uint64_t totalCount,
                          std::uint64_t imgsToTag, std::uint64_t imgsToIQ,
                          std::uint64_t imgsToTagIQ, std::uint64_t imgsToHash);

    // Seconds on a monotonic clock of any origin; tests replace the clock.
    void setClock(std::function<double()> now) { m_now = std::move(now); }

    double estStartupRate = 0;
    double estDataLoadingRate = 0;
    double estScanRate = 0;
    double estHashRate = 0;  // the duplicate scan only
    double estTaggingRate = 0;
    double estVozarEzRate = 0;
    double estFinalizingRate = 0;
    double prevTime = 0;
    std::uint64_t prevIdx = 0;

private:
    // The arguments of one estimate.
    struct Counts {
        std::uint64_t cur, total, toTag, toIQ, toTagIQ, toHash;
    };

    platform::UserDefaults& userDefaults() const;
    std::uint32_t saveStage() const;
    // The rate that `stage` refits, or null when it refits none.
    double* refittedRate(std::uint32_t stage);
    void refit(std::uint32_t stage, std::uint64_t curIdx, double now);
    double scanEstimate(std::uint32_t stage, const Counts& counts) const;
    double vozarEZEstimate(std::uint32_t stage, const Counts& counts) const;
    void saveRates();

    Kind m_kind;
    platform::UserDefaults* m_defaults;
    RunController* m_delegate = nullptr;
    std::function<double()> m_now;
    bool m_hashRateStored = false;
};

}  // namespace zul
