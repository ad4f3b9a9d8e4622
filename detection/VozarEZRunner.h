#pragma once

#include "detection/EtaEstimator.h"
#include "library/RunController.h"
#include "library/SBUtils-iPhoto.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zul {

class SimilarityEngine;

// The visual-similarity run over the photos selected in the photo
// application. One runner serves one run; vozarEZ is called once, on the
// run's own thread.
class VozarEZRunner {
public:
    // Makes the run's bridge and reads the estimate's rates.
    VozarEZRunner();
    ~VozarEZRunner();
    VozarEZRunner(const VozarEZRunner&) = delete;
    VozarEZRunner& operator=(const VozarEZRunner&) = delete;

    // The whole run; sends runComplete to `appDelegate` on every way out and
    // lets no exception escape.
    void vozarEZ(RunController* appDelegate);

    void estTimeRemaining(std::int32_t stage, std::uint64_t curIdx, std::uint64_t totalCount,
                          std::uint64_t imgsToIQ, std::uint64_t imgsToTagIQ);

    EtaEstimator& estimator() { return m_eta; }

    // Threads that decode and hash pictures, and compare hashes, for the run
    // (0, the default: one per core). The run's requests, progress, polls and
    // results are the same for any number.
    void setThreads(unsigned threads) { m_threads = threads; }

private:
    // How a step of the run left it.
    enum class Step { Go, End };

    void run();
    Step checks(std::vector<photoapp::ItemRef>& selection);
    bool load(const std::vector<photoapp::ItemRef>& selection);
    bool analyse(const std::vector<photoapp::ItemRef>& selection);
    // The file each photo is expected to have, as the loaded lists name it.
    std::vector<QString> expectedFiles() const;
    bool detect();
    void tag(const std::vector<photoapp::ItemRef>& selection);
    void finish();
    // Reads cancelled, then waits while paused; false when cancelled.
    bool goOn();
    void complete();

    std::unique_ptr<SBUtils> sbutils;
    EtaEstimator m_eta;
    RunController* delegate = nullptr;
    bool m_completed = false;
    unsigned m_threads = 0;

    // The run's hashes and similar photos, from the analysis to the tagging.
    std::unique_ptr<SimilarityEngine> m_engine;
};

}  // namespace zul
