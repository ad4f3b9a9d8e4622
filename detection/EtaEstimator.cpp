// The time-left estimate.
//
// A run is split into numbered stages, each with a rate in items per second.
// Every call refits the rate of the current stage from the time the items
// since the previous call took (c items over the whole time measured in the
// stage, the earlier items counted at the old rate), then adds the time the
// rest of the current stage needs to the time of every later stage, and hands
// the sum to the run controller. The save stage writes the rates back to the
// user defaults, so the next run of either kind starts from what this one
// measured. The estimator belongs to one run and is called from that run's
// thread only; it takes no lock.
#include "detection/EtaEstimator.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <chrono>
#include <iterator>

namespace zul {
namespace {

// Only differences of these readings count, so the clock is a monotonic one:
// a change of the wall clock during a run must not show as elapsed time.
double secondsOnSteadyClock() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceStart).count();
}

struct RateKey {
    const char* key;
    double EtaEstimator::*rate;
    double scanStart;
    double vozarEZStart;  // 0: the visual-similarity run neither reads nor writes it
};

// The starting rates, in items per second: what runs on this platform
// measured, for a run that finds no stored rate. They were taken from the
// rates that a first run stores at its end ("rates stored" of the benchmarks
// library_scan_bench and similarity_run_bench), on 8 cores shared with other
// work and with the files in the page cache: the duplicate scan of the
// measuring library (2,318 photos, 8.5 GB, mostly 12-megapixel JPEGs) with
// each hash option, Find Similar over all of its photos, and both on 5,000
// small pictures (64x64 BMPs, large_library_bench --keep). Each is about the
// lowest figure measured on the measuring library, so a first run rather
// overestimates; a run replaces a stage's rate with its own measurement as
// soon as the stage has made progress.
//   start-up       checks before loading, per photo of the run: over 6e7 a
//                  second for the scan (40,000,000 kept), over 1e7 for Find
//                  Similar
//   loading        the photo application's per-photo data: 54,000 to
//                  110,000 photos a second
//   potential      the scan's pass over the file sizes: 1.8 to 4.8 million
//   exact pass     photos of equal size a second, by hash option: see
//                  kHashStart
//   tagging        photos tagged a second through the photo application:
//                  8,000 to 17,000 in the scan (one to three keywords a
//                  photo), 2,300 to 4,100 similar photos in Find Similar (up
//                  to nine keywords), more on small libraries
//   visual hash    pictures decoded and hashed a second on the pool: 44 to
//                  91 for Find Similar's photos, 100 to 111 for the scan's
//                  candidates (300 to 580 for the small pictures)
//   finalizing     propagation and trashing, per photo: over 1e8 with both
//                  off (1,000,000 kept)
// Find Similar never uses the potential-pass and finalizing rates but stores
// them back, so it starts from the scan's: a scan after a first Find Similar
// then starts from rates of this platform too.
// In the order the rates are read and stored.
constexpr RateKey kRateKeys[] = {
    {"estStartupRate", &EtaEstimator::estStartupRate, 40000000.0, 10000000.0},
    {"estDataLoadingRate", &EtaEstimator::estDataLoadingRate, 50000.0, 50000.0},
    {"estScanRate", &EtaEstimator::estScanRate, 1800000.0, 1800000.0},
    {"estHashRate", &EtaEstimator::estHashRate, 2500.0, 0.0},
    {"estTaggingRate", &EtaEstimator::estTaggingRate, 8000.0, 2000.0},
    {"estIqRate", &EtaEstimator::estVozarEzRate, 100.0, 50.0},
    {"estFinalizingRate", &EtaEstimator::estFinalizingRate, 1000000.0, 1000000.0},
};

// The exact pass's starting rate by hash option (0 automatic, 1 SHA-1, 2 MD5,
// 3 MD4, 4 MD2, 5 byte comparison), photos of equal size compared a second on
// the measuring library. Digest speed on one core for a 256 MiB file
// (hash_bench): SHA-1 1,480 MB/s, MD5 600, MD4 1,040, MD2 11; the pass reads
// and digests on one thread per core. Small files go much faster (95,000 to
// 230,000 photos a second for 12 KB pictures; 5,700 with MD2).
constexpr double kHashStart[] = {2500.0, 1100.0, 540.0, 990.0, 9.0, 4200.0};

bool usedBy(const RateKey& key, EtaEstimator::Kind kind) {
    return kind == EtaEstimator::Kind::Scan || key.vozarEZStart != 0.0;
}

double startingRate(const RateKey& key, EtaEstimator::Kind kind) {
    return kind == EtaEstimator::Kind::Scan ? key.scanStart : key.vozarEZStart;
}

}  // namespace

EtaEstimator::EtaEstimator(Kind kind, platform::UserDefaults* defaults)
    : m_kind(kind), m_defaults(defaults), m_now(secondsOnSteadyClock) {
    for (const RateKey& key : kRateKeys) {
        if (!usedBy(key, m_kind)) {
            continue;
        }
        const double stored = userDefaults().doubleForKey(QString::fromLatin1(key.key));
        this->*key.rate = stored == 0.0 ? startingRate(key, m_kind) : stored;
        if (key.rate == &EtaEstimator::estHashRate) {
            m_hashRateStored = stored != 0.0;
        }
    }
}

void EtaEstimator::setHashOption(std::int64_t hashOption) {
    if (m_kind != Kind::Scan || m_hashRateStored) {
        return;
    }
    const bool known = hashOption >= 0 && hashOption < std::ssize(kHashStart);
    estHashRate = kHashStart[known ? hashOption : 0];
}

platform::UserDefaults& EtaEstimator::userDefaults() const {
    return m_defaults != nullptr ? *m_defaults : platform::UserDefaults::standard();
}

std::uint32_t EtaEstimator::saveStage() const {
    return m_kind == Kind::Scan ? 8 : 5;
}

double* EtaEstimator::refittedRate(std::uint32_t stage) {
    using Rate = double EtaEstimator::*;
    // Stage 6 of the duplicate scan uses the tagging rate without refitting it.
    static constexpr Rate kScan[] = {&EtaEstimator::estStartupRate,
                                     &EtaEstimator::estDataLoadingRate,
                                     &EtaEstimator::estScanRate,
                                     &EtaEstimator::estHashRate,
                                     &EtaEstimator::estTaggingRate,
                                     &EtaEstimator::estVozarEzRate,
                                     nullptr,
                                     &EtaEstimator::estFinalizingRate};
    static constexpr Rate kVozarEZ[] = {
        &EtaEstimator::estStartupRate, &EtaEstimator::estDataLoadingRate,
        &EtaEstimator::estVozarEzRate, &EtaEstimator::estTaggingRate,
        &EtaEstimator::estFinalizingRate};
    const Rate rate = m_kind == Kind::Scan ? kScan[stage] : kVozarEZ[stage];
    return rate == nullptr ? nullptr : &(this->*rate);
}

void EtaEstimator::refit(std::uint32_t stage, std::uint64_t curIdx, double now) {
    double* rate = refittedRate(stage);
    if (rate == nullptr || prevIdx >= curIdx) {
        return;
    }
    // The items before prevIdx are counted at the old rate; the visual-similarity
    // run counts the item at prevIdx as done too.
    const double doneBefore = static_cast<double>(m_kind == Kind::Scan ? prevIdx : prevIdx + 1);
    const double seconds = (now - prevTime) + doneBefore / *rate;
    if (seconds == 0.0) {
        return;  // nothing measured yet: keep the rate rather than make it infinite
    }
    *rate = static_cast<double>(curIdx) / seconds;
}

double EtaEstimator::scanEstimate(std::uint32_t stage, const Counts& n) const {
    // Each stage's term: while it is current, and while it is still to come.
    const double T = static_cast<double>(n.total);
    const double rest = T - static_cast<double>(n.cur);
    const double h = static_cast<double>(n.toHash);
    const double g = static_cast<double>(n.toTag);
    const double q = static_cast<double>(n.toIQ);
    const double u = static_cast<double>(n.toTagIQ);
    const double current[] = {rest / estStartupRate, rest / estDataLoadingRate, rest / estScanRate,
                              h / estHashRate,       g / estTaggingRate,        q / estVozarEzRate,
                              u / estTaggingRate,    rest / estFinalizingRate};
    const double later[] = {0.0,
                            T / estDataLoadingRate,
                            T / estScanRate,
                            h / estHashRate,
                            g / estTaggingRate,
                            q / estVozarEzRate,
                            u / estTaggingRate,
                            T / estFinalizingRate};
    double sum = current[stage];
    for (std::uint32_t s = stage + 1; s < 8; ++s) {
        sum += later[s];
    }
    return sum;
}

double EtaEstimator::vozarEZEstimate(std::uint32_t stage, const Counts& n) const {
    const double T = static_cast<double>(n.total);
    const double rest = T - static_cast<double>(n.cur);
    const double q = static_cast<double>(n.toIQ);
    const double u = static_cast<double>(n.toTagIQ);
    // The run opens its finalizing stage (4) at index 0 and never reports on
    // it, so that stage's rate is never refitted and its term would only add
    // the starting rate's guess to every estimate: it adds nothing.
    const double current[] = {rest / estStartupRate, rest / estDataLoadingRate, q / estVozarEzRate,
                              u / estTaggingRate, 0.0};
    const double later[] = {0.0, T / estDataLoadingRate, q / estVozarEzRate, u / estTaggingRate,
                            0.0};
    double sum = current[stage];
    for (std::uint32_t s = stage + 1; s < 5; ++s) {
        sum += later[s];
    }
    return sum;
}

void EtaEstimator::saveRates() {
    for (const RateKey& key : kRateKeys) {
        if (usedBy(key, m_kind)) {
            userDefaults().setDouble(QString::fromLatin1(key.key), this->*key.rate);
        }
    }
}

void EtaEstimator::estTimeRemaining(std::int32_t stage, std::uint64_t curIdx,
                                    std::uint64_t totalCount, std::uint64_t imgsToTag,
                                    std::uint64_t imgsToIQ, std::uint64_t imgsToTagIQ,
                                    std::uint64_t imgsToHash) {
    if (prevTime == 0.0) {
        prevTime = m_now();
    }
    const double now = m_now();
    // A negative stage compares as a large unsigned one: unknown.
    const auto s = static_cast<std::uint32_t>(stage);

    double estimate = 0.0;
    if (s < saveStage()) {
        refit(s, curIdx, now);
        const Counts counts{curIdx, totalCount, imgsToTag, imgsToIQ, imgsToTagIQ, imgsToHash};
        estimate = m_kind == Kind::Scan ? scanEstimate(s, counts) : vozarEZEstimate(s, counts);
    } else if (s == saveStage()) {
        saveRates();
    } else {
        platform::log(QStringLiteral("Unknown stage for estTimeRemaining"));
    }

    if (m_delegate != nullptr) {
        m_delegate->setEta(estimate);
    }
    prevTime = now;
    prevIdx = curIdx;
}

}  // namespace zul
