#pragma once

#include "detection/EtaEstimator.h"
#include "library/RunController.h"
#include "library/SBUtils-iPhoto.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zul {

// The duplicate scan. One object serves one run: the start action makes it,
// with its bridge and its time-left estimate, and runs comprehensive() on a
// thread of its own.
class comprehensiveMode {
public:
    comprehensiveMode();
    ~comprehensiveMode();
    comprehensiveMode(const comprehensiveMode&) = delete;
    comprehensiveMode& operator=(const comprehensiveMode&) = delete;

    // The whole scan, from its checks to its closing alert. Sends runComplete
    // exactly once on every way out, and lets no exception escape.
    void comprehensive(RunController* appDelegate);

    // The scan's time-left estimate (stage, index, total, then the counts
    // still to tag, to analyse, to tag as similar and to compare).
    void estTimeRemaining(std::int32_t stage, std::uint64_t curIdx, std::uint64_t totalCount,
                          std::uint64_t imgsToTag, std::uint64_t imgsToIQ,
                          std::uint64_t imgsToTagIQ, std::uint64_t imgsToHash);

    // The keywords a scan may write with the controller's options as they
    // stand; each must exist before the scan loads anything.
    static QStringList scanKeywords(const RunController& appDelegate);

    EtaEstimator& estimator() { return m_estimator; }

    // Threads that read the exact pass's files ahead of it (0: each file is
    // read when the pass comes to it).
    unsigned exactPassThreads;
    // Told on the scan thread as each stage of a run begins ("loading",
    // "potential pass", "exact pass", "join", "tagging", "similarity pass",
    // "propagation", "trashing", "finish"); benchmarks time the stages by it.
    std::function<void(std::string_view stage)> onStage;

    SBUtils sbutils;
    RunController* delegate = nullptr;
    // Sizes of the date and file-name duplicate sets, kept by the workers.
    std::atomic<std::uint64_t> taggedDateCount{0};
    std::atomic<std::uint64_t> taggedFilenamesCount{0};

private:
    struct Run;

    void scan(Run& run);
    bool chooseScope(Run& run);
    bool load(Run& run);
    void makeRecords(Run& run);
    void startProcessing(Run& run);
    bool potentialPass(Run& run);
    bool exactPass(Run& run);
    bool tagAndCompare(Run& run);
    void finish(Run& run);
    void complete(Run& run);
    std::uint64_t potentialCount() const;
    void stage(std::string_view name) const;

    EtaEstimator m_estimator;
};

}  // namespace zul
