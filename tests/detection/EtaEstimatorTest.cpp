#include "detection/EtaEstimator.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "tests/detection/ExampleRates.h"
#include "tests/support/ScriptedRunController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace zul {
namespace {

using Kind = EtaEstimator::Kind;

// An estimator on defaults of its own, a controller that records the
// estimates and a clock the test moves by hand.
class EtaEstimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<platform::UserDefaults>(m_dir.filePath("defaults.ini"));
    }

    // An estimator with the rates it reads from the defaults.
    std::unique_ptr<EtaEstimator> make(Kind kind) {
        auto estimator = std::make_unique<EtaEstimator>(kind, m_defaults.get());
        estimator->setDelegate(&m_controller);
        estimator->setClock([this] { return m_now; });
        return estimator;
    }

    // One with the example rates, for estimates worked out by hand.
    std::unique_ptr<EtaEstimator> makeWithExampleRates(Kind kind) {
        auto estimator = make(kind);
        test::useExampleRates(*estimator, kind);
        return estimator;
    }

    double lastEta() const {
        const auto etas = m_controller.etas();
        return etas.empty() ? -1.0 : etas.back();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    test::ScriptedRunController m_controller;
    double m_now = 1000.0;
};

TEST_F(EtaEstimatorTest, ScanEstimateAddsTheCurrentAndEveryLaterStage) {
    auto eta = makeWithExampleRates(Kind::Scan);
    // stage 4: g / tagging + q / visual + u / tagging + T / finalizing
    eta->estTimeRemaining(4, 0, 1000, 110, 18, 9, 0);
    EXPECT_NEAR(lastEta(), 110 / 11.0 + 18 / 9.0 + 9 / 11.0 + 1000 / 1000000.0, 1e-12);
    EXPECT_NEAR(lastEta(), 12.819, 1e-3);
}

TEST_F(EtaEstimatorTest, StageTermsOfBothKinds) {
    // Example rates throughout; curIdx 0 so that nothing is refitted.
    struct Case {
        Kind kind;
        int stage;
        std::uint64_t total, tag, iq, tagIq, hash;
        double expected;
    };
    const Case cases[] = {
        {Kind::Scan, 0, 100, 5, 6, 7, 8,
         100 / 40000000.0 + 100 / 12.5 + 100 / 70000.0 + 8 / 1.0 + 5 / 11.0 + 6 / 9.0 + 7 / 11.0 +
             100 / 1000000.0},
        {Kind::Scan, 3, 100, 5, 6, 7, 8, 8 / 1.0 + 5 / 11.0 + 6 / 9.0 + 7 / 11.0 + 100 / 1000000.0},
        {Kind::Scan, 7, 100, 5, 6, 7, 8, 100 / 1000000.0},
        // The visual-similarity run never reports progress in its finalizing
        // stage: it adds nothing, current or to come.
        {Kind::VozarEZ, 0, 40, 0, 30, 20, 0, 40 / 5.0 + 40 / 12.5 + 30 / 1.0 + 20 / 3.0},
        {Kind::VozarEZ, 2, 40, 0, 30, 20, 0, 30 / 1.0 + 20 / 3.0},
        {Kind::VozarEZ, 3, 40, 0, 30, 20, 0, 20 / 3.0},
        {Kind::VozarEZ, 4, 40, 0, 30, 20, 0, 0.0},
    };
    for (const Case& c : cases) {
        auto eta = makeWithExampleRates(c.kind);
        eta->estTimeRemaining(c.stage, 0, c.total, c.tag, c.iq, c.tagIq, c.hash);
        EXPECT_NEAR(lastEta(), c.expected, 1e-9) << "stage " << c.stage;
    }
}

TEST_F(EtaEstimatorTest, RefitTakesTheItemsOverTheTimeMeasured) {
    // The duplicate scan counts prevIdx items at the old rate.
    auto scan = make(Kind::Scan);
    scan->estTimeRemaining(1, 0, 1000, 0, 0, 0, 0);
    m_now += 4.0;
    scan->estTimeRemaining(1, 100, 1000, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(scan->estDataLoadingRate, 25.0);
    EXPECT_EQ(scan->prevIdx, 100u);
    EXPECT_DOUBLE_EQ(scan->prevTime, m_now);

    // The visual-similarity run counts prevIdx + 1.
    auto vozar = makeWithExampleRates(Kind::VozarEZ);
    vozar->estVozarEzRate = 2.0;
    vozar->prevIdx = 9;
    vozar->prevTime = m_now;
    m_now += 5.0;
    vozar->estTimeRemaining(2, 19, 100, 0, 80, 100, 0);
    EXPECT_DOUBLE_EQ(vozar->estVozarEzRate, 1.9);
    EXPECT_NEAR(lastEta(), 80 / 1.9 + 100 / 3.0, 1e-9);
}

TEST_F(EtaEstimatorTest, NoRefitWithoutProgressButTheClockMovesOn) {
    auto eta = makeWithExampleRates(Kind::Scan);
    eta->estTimeRemaining(2, 0, 1000, 0, 0, 0, 0);
    m_now += 1.0;
    eta->estTimeRemaining(2, 50, 1000, 0, 0, 0, 0);  // 50 items in 1 s
    ASSERT_DOUBLE_EQ(eta->estScanRate, 50.0);

    m_now += 30.0;
    eta->estTimeRemaining(2, 50, 1000, 0, 0, 0, 0);  // repeated index
    EXPECT_DOUBLE_EQ(eta->estScanRate, 50.0);
    EXPECT_DOUBLE_EQ(eta->prevTime, m_now);

    // The 30 s of the repeated index are not counted: 100 / (2 + 50 / 50).
    m_now += 2.0;
    eta->estTimeRemaining(2, 100, 1000, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(eta->estScanRate, 100.0 / 3.0);

    // A new stage opening at 0 refits nothing either.
    m_now += 7.0;
    eta->estTimeRemaining(3, 0, 1000, 0, 0, 0, 10);
    EXPECT_DOUBLE_EQ(eta->estHashRate, 1.0);
    EXPECT_EQ(eta->prevIdx, 0u);
}

TEST_F(EtaEstimatorTest, ScanStageSixUsesTheTaggingRateWithoutRefittingIt) {
    auto eta = makeWithExampleRates(Kind::Scan);
    eta->estTimeRemaining(6, 0, 1000, 0, 0, 22, 0);
    m_now += 1.0;
    eta->estTimeRemaining(6, 10, 1000, 0, 0, 22, 0);
    EXPECT_DOUBLE_EQ(eta->estTaggingRate, 11.0);
    EXPECT_NEAR(lastEta(), 22 / 11.0 + 1000 / 1000000.0, 1e-12);
}

TEST_F(EtaEstimatorTest, RefitWithNothingMeasuredKeepsTheRate) {
    // First call of the duplicate scan at a non-zero index: no time has
    // passed and no item was counted before, so c / 0 would be infinite.
    auto eta = makeWithExampleRates(Kind::Scan);
    eta->estTimeRemaining(1, 100, 1000, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(eta->estDataLoadingRate, 12.5);
    EXPECT_NEAR(lastEta(), 900 / 12.5 + 1000 / 70000.0 + 1000 / 1000000.0, 1e-9);
    EXPECT_EQ(eta->prevIdx, 100u);
}

TEST_F(EtaEstimatorTest, UnknownStagesLogAndEstimateNothing) {
    QStringList logged;
    platform::setLogSink([&logged](const QString& line) { logged.append(line); });
    const struct {
        Kind kind;
        int stage;
    } cases[] = {{Kind::Scan, 9}, {Kind::Scan, -1}, {Kind::VozarEZ, 6}, {Kind::VozarEZ, -1}};
    for (const auto& c : cases) {
        logged.clear();
        auto eta = make(c.kind);
        eta->estTimeRemaining(c.stage, 42, 100, 1, 1, 1, 1);
        EXPECT_EQ(logged, QStringList{QStringLiteral("Unknown stage for estTimeRemaining")})
            << "stage " << c.stage;
        EXPECT_EQ(lastEta(), 0.0);
        EXPECT_EQ(eta->prevIdx, 42u);
        EXPECT_DOUBLE_EQ(eta->prevTime, m_now);
    }
    platform::setLogSink(nullptr);
    EXPECT_FALSE(m_defaults->containsKey(QStringLiteral("estStartupRate")));
}

TEST_F(EtaEstimatorTest, SaveStageStoresTheRatesAsRefitted) {
    auto scan = makeWithExampleRates(Kind::Scan);
    scan->estTimeRemaining(1, 0, 1000, 0, 0, 0, 0);
    m_now += 4.0;
    scan->estTimeRemaining(1, 100, 1000, 0, 0, 0, 0);
    scan->estTimeRemaining(8, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(lastEta(), 0.0);
    const struct {
        const char* key;
        double value;
    } scanRates[] = {{"estStartupRate", 40000000.0},  {"estDataLoadingRate", 25.0},
                     {"estScanRate", 70000.0},        {"estHashRate", 1.0},
                     {"estTaggingRate", 11.0},        {"estIqRate", 9.0},
                     {"estFinalizingRate", 1000000.0}};
    for (const auto& rate : scanRates) {
        EXPECT_DOUBLE_EQ(m_defaults->doubleForKey(QString::fromLatin1(rate.key)), rate.value)
            << rate.key;
    }

    // The visual-similarity run writes six rates, not the hash rate.
    m_defaults->removeObjectForKey(QStringLiteral("estHashRate"));
    auto vozar = make(Kind::VozarEZ);
    vozar->estTaggingRate = 7.5;
    vozar->estTimeRemaining(5, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(lastEta(), 0.0);
    EXPECT_DOUBLE_EQ(m_defaults->doubleForKey(QStringLiteral("estTaggingRate")), 7.5);
    EXPECT_DOUBLE_EQ(m_defaults->doubleForKey(QStringLiteral("estDataLoadingRate")), 25.0);
    EXPECT_FALSE(m_defaults->containsKey(QStringLiteral("estHashRate")));
}

TEST_F(EtaEstimatorTest, RatesAreReadWithTheStartingRatesInPlaceOfZero) {
    // What each kind starts from when nothing is stored.
    const auto firstScan = make(Kind::Scan);
    const auto firstVozar = make(Kind::VozarEZ);

    // Zero and missing give the starting rate; anything else, negative
    // included, is taken as stored.
    m_defaults->setDouble(QStringLiteral("estStartupRate"), 0.0);
    m_defaults->setDouble(QStringLiteral("estScanRate"), -3.0);
    m_defaults->setDouble(QStringLiteral("estIqRate"), 4.25);
    m_defaults->setDouble(QStringLiteral("estHashRate"), 6.0);
    const struct {
        Kind kind;
        const EtaEstimator& first;
    } kinds[] = {{Kind::Scan, *firstScan}, {Kind::VozarEZ, *firstVozar}};
    for (const auto& k : kinds) {
        const auto eta = make(k.kind);
        EXPECT_DOUBLE_EQ(eta->estStartupRate, k.first.estStartupRate);
        EXPECT_DOUBLE_EQ(eta->estDataLoadingRate, k.first.estDataLoadingRate);
        EXPECT_DOUBLE_EQ(eta->estScanRate, -3.0);
        EXPECT_DOUBLE_EQ(eta->estTaggingRate, k.first.estTaggingRate);
        EXPECT_DOUBLE_EQ(eta->estVozarEzRate, 4.25);
        EXPECT_DOUBLE_EQ(eta->estFinalizingRate, k.first.estFinalizingRate);
    }
    EXPECT_DOUBLE_EQ(make(Kind::Scan)->estHashRate, 6.0);
}

TEST_F(EtaEstimatorTest, HashOptionSetsTheStartingExactPassRateOnly) {
    // MD2 digests at a small share of the automatic option's speed.
    auto automatic = make(Kind::Scan);
    automatic->setHashOption(0);
    auto md2 = make(Kind::Scan);
    md2->setHashOption(4);
    EXPECT_LT(md2->estHashRate * 10, automatic->estHashRate);
    // An option the pass does not know starts as the automatic one.
    auto unknown = make(Kind::Scan);
    unknown->setHashOption(8);
    EXPECT_DOUBLE_EQ(unknown->estHashRate, automatic->estHashRate);

    // A stored rate is what an earlier scan measured: it stays.
    m_defaults->setDouble(QStringLiteral("estHashRate"), 6.0);
    auto stored = make(Kind::Scan);
    stored->setHashOption(4);
    EXPECT_DOUBLE_EQ(stored->estHashRate, 6.0);
}

TEST_F(EtaEstimatorTest, VisualRunHandsTheScanTheRatesItDoesNotUse) {
    // Find Similar stores the potential-pass and finalizing rates as it read
    // them; after a first Find Similar the scan starts from them.
    const auto firstScan = make(Kind::Scan);
    auto vozar = make(Kind::VozarEZ);
    vozar->estTimeRemaining(5, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(m_defaults->containsKey(QStringLiteral("estScanRate")));
    const auto scan = make(Kind::Scan);
    EXPECT_DOUBLE_EQ(scan->estScanRate, firstScan->estScanRate);
    EXPECT_DOUBLE_EQ(scan->estFinalizingRate, firstScan->estFinalizingRate);
}

TEST_F(EtaEstimatorTest, AMeasuredRateReplacesTheStartingOne) {
    // Every stage with a rate of its own: opened at 0, then 100 items in 2 s.
    // The duplicate scan counts nothing before the first refit; Find Similar
    // counts the item at index 0 at the starting rate, which must not weigh.
    const struct {
        Kind kind;
        int stage;
        double EtaEstimator::*rate;
    } cases[] = {
        {Kind::Scan, 0, &EtaEstimator::estStartupRate},
        {Kind::Scan, 1, &EtaEstimator::estDataLoadingRate},
        {Kind::Scan, 2, &EtaEstimator::estScanRate},
        {Kind::Scan, 3, &EtaEstimator::estHashRate},
        {Kind::Scan, 4, &EtaEstimator::estTaggingRate},
        {Kind::Scan, 5, &EtaEstimator::estVozarEzRate},
        {Kind::Scan, 7, &EtaEstimator::estFinalizingRate},
        {Kind::VozarEZ, 0, &EtaEstimator::estStartupRate},
        {Kind::VozarEZ, 1, &EtaEstimator::estDataLoadingRate},
        {Kind::VozarEZ, 2, &EtaEstimator::estVozarEzRate},
        {Kind::VozarEZ, 3, &EtaEstimator::estTaggingRate},
    };
    for (const auto& c : cases) {
        auto eta = make(c.kind);
        eta->estTimeRemaining(c.stage, 0, 1000, 900, 900, 900, 900);
        m_now += 2.0;
        eta->estTimeRemaining(c.stage, 100, 1000, 800, 800, 800, 800);
        EXPECT_NEAR((*eta).*c.rate, 50.0, 0.5)
            << (c.kind == Kind::Scan ? "scan" : "find similar") << " stage " << c.stage;
    }
}

TEST_F(EtaEstimatorTest, FirstRunsStartFromThisPlatformsRates) {
    // Runs with nothing stored, as the benchmarks measured them on this
    // platform, up to the middle of their longest stage. There the estimate
    // must lie within a factor of two of what is really left: that stage's
    // rest at the rate the run measured, plus the later stages as they took
    // on this platform.
    struct Call {
        double after;  // seconds since the previous call
        int stage;
        std::uint64_t cur, total, tag, iq, tagIq, hash;
    };
    struct Case {
        const char* what;
        Kind kind;
        std::int64_t hashOption;
        std::vector<Call> calls;
        double left;
    };
    // Find Similar of 5,000 small pictures: 2.5 ms a picture, then all 5,000
    // tagged at 6,000 a second.
    std::vector<Call> findSimilar = {{0, 0, 0, 5000, 0, 5000, 5000, 0},
                                     {0.001, 0, 5000, 5000, 0, 5000, 5000, 0},
                                     {0, 1, 0, 5000, 0, 5000, 5000, 0},
                                     {0.1, 1, 5000, 5000, 0, 5000, 5000, 0},
                                     {0, 2, 0, 5000, 0, 5000, 5000, 0}};
    for (std::uint64_t i = 250; i <= 2500; i += 250) {
        findSimilar.push_back({0.625, 2, i, 5000, 0, 5000 - i - 1, 5000, 0});
    }
    // The scan of the measuring library with MD2 and no similarity pass:
    // 396 photos of equal size at 66 ms each, then 1,032 photos tagged at
    // 12,000 a second.
    std::vector<Call> md2Scan = {
        {0, 0, 0, 2318, 927, 0, 0, 927}, {0.001, 0, 2317, 2318, 231, 0, 0, 231},
        {0, 1, 0, 2318, 231, 0, 0, 231}, {0.04, 1, 2317, 2318, 231, 0, 0, 231},
        {0, 2, 0, 2318, 231, 0, 0, 231}, {0.001, 2, 2317, 2318, 1428, 0, 0, 396},
        {0, 3, 0, 2318, 1428, 0, 0, 396}};
    for (std::uint64_t p = 50; p <= 200; p += 50) {
        md2Scan.push_back({3.3, 3, p, 2318, 1428, 0, 0, 396 - p});
    }
    const Case cases[] = {
        {"find similar of 5,000 small pictures", Kind::VozarEZ, 0, findSimilar,
         2500 * 0.0025 + 5000 / 6000.0},
        {"scan with MD2", Kind::Scan, 4, md2Scan, 196 * 0.066 + 1032 / 12000.0},
    };
    for (const Case& c : cases) {
        auto eta = make(c.kind);
        eta->setHashOption(c.hashOption);
        for (const Call& call : c.calls) {
            m_now += call.after;
            eta->estTimeRemaining(call.stage, call.cur, call.total, call.tag, call.iq, call.tagIq,
                                  call.hash);
        }
        EXPECT_GE(lastEta(), c.left / 2) << c.what;
        EXPECT_LE(lastEta(), c.left * 2) << c.what;
    }
}

TEST_F(EtaEstimatorTest, StandardDefaultsWhenNoneAreGiven) {
    platform::UserDefaults::standard().setDouble(QStringLiteral("estTaggingRate"), 2.5);
    EtaEstimator eta(Kind::VozarEZ);
    EXPECT_DOUBLE_EQ(eta.estTaggingRate, 2.5);
    eta.estTaggingRate = 8.0;
    eta.estTimeRemaining(5, 0, 0, 0, 0, 0, 0);  // no delegate: nothing to tell
    EXPECT_DOUBLE_EQ(
        platform::UserDefaults::standard().doubleForKey(QStringLiteral("estTaggingRate")), 8.0);
}

TEST_F(EtaEstimatorTest, MeasuresElapsedTimeOnTheMonotonicClock) {
    // Readings of the wall clock would jump with every change of the
    // machine's time; the estimator reads the steady clock instead.
    EtaEstimator eta(Kind::Scan, m_defaults.get());
    const auto seconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const double before = seconds();
    eta.estTimeRemaining(0, 0, 10, 1, 1, 1, 1);
    const double after = seconds();
    EXPECT_GE(eta.prevTime, before);
    EXPECT_LE(eta.prevTime, after);
}

}  // namespace
}  // namespace zul
