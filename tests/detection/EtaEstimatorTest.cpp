#include "detection/EtaEstimator.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "tests/support/ScriptedRunController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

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

    std::unique_ptr<EtaEstimator> make(Kind kind) {
        auto estimator = std::make_unique<EtaEstimator>(kind, m_defaults.get());
        estimator->setDelegate(&m_controller);
        estimator->setClock([this] { return m_now; });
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
    auto eta = make(Kind::Scan);
    // stage 4: g / tagging + q / visual + u / tagging + T / finalizing
    eta->estTimeRemaining(4, 0, 1000, 110, 18, 9, 0);
    EXPECT_NEAR(lastEta(), 110 / 11.0 + 18 / 9.0 + 9 / 11.0 + 1000 / 1000000.0, 1e-12);
    EXPECT_NEAR(lastEta(), 12.819, 1e-3);
}

TEST_F(EtaEstimatorTest, StageTermsOfBothKinds) {
    // Default rates throughout; curIdx 0 so that nothing is refitted.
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
        auto eta = make(c.kind);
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
    auto vozar = make(Kind::VozarEZ);
    vozar->estVozarEzRate = 2.0;
    vozar->prevIdx = 9;
    vozar->prevTime = m_now;
    m_now += 5.0;
    vozar->estTimeRemaining(2, 19, 100, 0, 80, 100, 0);
    EXPECT_DOUBLE_EQ(vozar->estVozarEzRate, 1.9);
    EXPECT_NEAR(lastEta(), 80 / 1.9 + 100 / 3.0, 1e-9);
}

TEST_F(EtaEstimatorTest, NoRefitWithoutProgressButTheClockMovesOn) {
    auto eta = make(Kind::Scan);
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
    auto eta = make(Kind::Scan);
    eta->estTimeRemaining(6, 0, 1000, 0, 0, 22, 0);
    m_now += 1.0;
    eta->estTimeRemaining(6, 10, 1000, 0, 0, 22, 0);
    EXPECT_DOUBLE_EQ(eta->estTaggingRate, 11.0);
    EXPECT_NEAR(lastEta(), 22 / 11.0 + 1000 / 1000000.0, 1e-12);
}

TEST_F(EtaEstimatorTest, RefitWithNothingMeasuredKeepsTheRate) {
    // First call of the duplicate scan at a non-zero index: no time has
    // passed and no item was counted before, so c / 0 would be infinite.
    auto eta = make(Kind::Scan);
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
    auto scan = make(Kind::Scan);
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

TEST_F(EtaEstimatorTest, RatesAreReadWithTheClassDefaults) {
    // Zero and missing give the class's default; anything else, negative
    // included, is taken as stored.
    m_defaults->setDouble(QStringLiteral("estStartupRate"), 0.0);
    m_defaults->setDouble(QStringLiteral("estScanRate"), -3.0);
    m_defaults->setDouble(QStringLiteral("estIqRate"), 4.25);
    m_defaults->setDouble(QStringLiteral("estHashRate"), 6.0);

    auto scan = make(Kind::Scan);
    EXPECT_DOUBLE_EQ(scan->estStartupRate, 40000000.0);
    EXPECT_DOUBLE_EQ(scan->estDataLoadingRate, 12.5);
    EXPECT_DOUBLE_EQ(scan->estScanRate, -3.0);
    EXPECT_DOUBLE_EQ(scan->estHashRate, 6.0);
    EXPECT_DOUBLE_EQ(scan->estTaggingRate, 11.0);
    EXPECT_DOUBLE_EQ(scan->estVozarEzRate, 4.25);
    EXPECT_DOUBLE_EQ(scan->estFinalizingRate, 1000000.0);

    auto vozar = make(Kind::VozarEZ);
    EXPECT_DOUBLE_EQ(vozar->estStartupRate, 5.0);
    EXPECT_DOUBLE_EQ(vozar->estDataLoadingRate, 12.5);
    EXPECT_DOUBLE_EQ(vozar->estScanRate, -3.0);
    EXPECT_DOUBLE_EQ(vozar->estTaggingRate, 3.0);
    EXPECT_DOUBLE_EQ(vozar->estVozarEzRate, 4.25);
    EXPECT_DOUBLE_EQ(vozar->estFinalizingRate, 1.0);
}

TEST_F(EtaEstimatorTest, VisualRunWritesBackTheScanRateItRead) {
    auto vozar = make(Kind::VozarEZ);
    vozar->estTimeRemaining(5, 0, 0, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(m_defaults->doubleForKey(QStringLiteral("estScanRate")), 5.0);

    // ... which the next duplicate scan then starts from.
    auto scan = make(Kind::Scan);
    EXPECT_DOUBLE_EQ(scan->estScanRate, 5.0);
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
