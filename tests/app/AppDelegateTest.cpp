/*
 * Tests AppDelegate in several areas. Its options go to user defaults in a temporary folder, and a
 * second delegate built on the same file reads them back as a new process would. The tests drive
 * the time-left countdown and its texts, pause and cancel, and the run lifecycle with its
 * idle-sleep assertion, both with no system bus and with a fake login manager on a private bus.
 * They check that calls from worker threads either block until the main thread serves them or are
 * queued and delivered in order. A scripted presenter stands in for alerts and open panels,
 * including the repeated read-access requests and choosing the library.
 */
#include "app/AppDelegate.h"

#include "platform/IdleSleepAssertion.h"
#include "platform/Log.h"
#include "platform/ScriptedAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "tests/platform/FakeLogind.h"
#include "tests/platform/PrivateBus.h"
#include "tests/support/ThreadWaits.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::AlertPresenter;
using platform::OpenPanelResult;
using platform::ScriptedAlertPresenter;
using platform::UserDefaults;
using zul::AppDelegate;

// qWaitFor serves the event loop while it polls, for up to 30 seconds. It returns whether done
// became true, which lets a worker blocked on the main thread go on.
template <typename Pred>
bool serveUntil(Pred done) {
    return QTest::qWaitFor(done, 30000);
}

// Holds the main thread without serving its events until the worker has
// returned or waits, as a call that needs the main thread must.
::testing::AssertionResult holdMainThreadUntilTheWorkerWaits(const std::atomic<pid_t>& worker,
                                                             const std::atomic<bool>& returned) {
    // waitUntil polls without serving Qt events, so a worker that needs the main thread cannot be
    // served meanwhile. It succeeds once the worker has returned or blockedWaiting sees its thread
    // id waiting. The callers then check returned is false to show the worker really blocked.
    return zul::test::waitUntil([&] { return returned || zul::test::blockedWaiting(worker); },
                                "the worker to return or to wait for the main thread");
}

// A delegate over user defaults in a temporary folder, with the scripted
// presenter answering alerts and panels, and no system bus.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The presenter is installed, and the system bus address pointed at a socket path that is
        // never made, before the delegate is built.
        AlertPresenter::setCurrent(&m_presenter);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                (QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"))).toUtf8());
        m_defaults = std::make_unique<UserDefaults>(defaultsPath());
        m_delegate = std::make_unique<AppDelegate>(m_defaults.get());
    }

    void TearDown() override {
        // The delegate is destroyed while the scripted presenter is still current.
        m_delegate.reset();
        AlertPresenter::setCurrent(nullptr);
    }

    QString defaultsPath() const { return m_dir.filePath(QStringLiteral("org.zul.ZUL.ini")); }

    // What a new process finds: new user defaults on the same file, and a
    // delegate that reads its options from them.
    struct Restarted {
        std::unique_ptr<UserDefaults> defaults;
        std::unique_ptr<AppDelegate> delegate;
    };
    // The fixture's own m_defaults stays open on the same file. In Restarted, delegate is declared
    // after defaults, so it is destroyed first and never outlives the defaults it was handed.
    Restarted restart() const {
        Restarted r;
        r.defaults = std::make_unique<UserDefaults>(defaultsPath());
        r.delegate = std::make_unique<AppDelegate>(r.defaults.get());
        return r;
    }

    AppDelegate& d() { return *m_delegate; }

    // Members are destroyed in reverse order, so the delegate goes before the defaults and both go
    // before the temporary folder.
    QTemporaryDir m_dir;
    ScriptedAlertPresenter m_presenter;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppDelegate> m_delegate;
};

// ------------------------------------------------------------------ options

TEST_F(AppDelegateTest, EmptyDefaultsLeaveEveryOptionOffButTheSimilarityPass) {
    EXPECT_FALSE(d().tagAll());
    EXPECT_FALSE(d().tagUnique());
    EXPECT_FALSE(d().tagHashSets());
    EXPECT_FALSE(d().propagateRatings());
    EXPECT_FALSE(d().propagateComments());
    EXPECT_FALSE(d().autoTrash());
    // With empty defaults this is the only option that reads as on.
    EXPECT_TRUE(d().autoVozarEZ());
    EXPECT_EQ(d().propRatingsOption(), 0);
    EXPECT_EQ(d().propCommentsOption(), 0);
    EXPECT_EQ(d().hashOption(), 0);
    EXPECT_FALSE(d().libraryUrl().has_value());
    EXPECT_FALSE(d().libraryPath().has_value());
    EXPECT_FALSE(d().runInProgress());
    EXPECT_EQ(d().userSelectedFilesCount(), 0u);
    EXPECT_EQ(d().fileSizeDupeCount(), 0u);
}

TEST_F(AppDelegateTest, OptionSettersWriteThroughAndANewProcessReadsThem) {
    struct Case {
        QString key;
        std::function<void(AppDelegate&)> set;
        std::function<qint64(const AppDelegate&)> get;
    };
    // Each case sets a value other than the empty default. The cases run one after another on the
    // same file, so earlier settings stay in place.
    const Case cases[] = {
        {QStringLiteral("TAGALL"), [](AppDelegate& a) { a.setTagAll(true); },
         [](const AppDelegate& a) { return qint64(a.tagAll()); }},
        {QStringLiteral("TAGUNIQUE"), [](AppDelegate& a) { a.setTagUnique(true); },
         [](const AppDelegate& a) { return qint64(a.tagUnique()); }},
        {QStringLiteral("TAGHASHSETS"), [](AppDelegate& a) { a.setTagHashSets(true); },
         [](const AppDelegate& a) { return qint64(a.tagHashSets()); }},
        {QStringLiteral("PROPRATINGS"), [](AppDelegate& a) { a.setPropagateRatings(true); },
         [](const AppDelegate& a) { return qint64(a.propagateRatings()); }},
        {QStringLiteral("PROPCOMMENTS"), [](AppDelegate& a) { a.setPropagateComments(true); },
         [](const AppDelegate& a) { return qint64(a.propagateComments()); }},
        {QStringLiteral("AUTOTRASH"), [](AppDelegate& a) { a.setAutoTrash(true); },
         [](const AppDelegate& a) { return qint64(a.autoTrash()); }},
        {QStringLiteral("RATINGOPTION"), [](AppDelegate& a) { a.setPropRatingsOption(1); },
         [](const AppDelegate& a) { return qint64(a.propRatingsOption()); }},
        {QStringLiteral("COMMENTOPTION"), [](AppDelegate& a) { a.setPropCommentsOption(2); },
         [](const AppDelegate& a) { return qint64(a.propCommentsOption()); }},
        {QStringLiteral("HASHOPTION"), [](AppDelegate& a) { a.setHashOption(2); },
         [](const AppDelegate& a) { return qint64(a.hashOption()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        c.set(d());
        const qint64 expected = c.get(d());
        // A setter that left the value at 0 would make the comparisons below pass without testing
        // anything.
        EXPECT_NE(expected, 0);
        Restarted next = restart();
        // A bool option comes back from the integer read as 1.
        EXPECT_EQ(next.defaults->integerForKey(c.key), expected);
        EXPECT_EQ(c.get(*next.delegate), expected);
    }
}

TEST_F(AppDelegateTest, SimilarityPassIsStoredNegated) {
    const struct {
        bool option;
        bool stored;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        d().setAutoVozarEZ(c.option);
        EXPECT_EQ(d().autoVozarEZ(), c.option);
        Restarted next = restart();
        EXPECT_TRUE(next.defaults->containsKey(QStringLiteral("AUTOVOZAREZ")));
        EXPECT_EQ(next.defaults->boolForKey(QStringLiteral("AUTOVOZAREZ")), c.stored);
        EXPECT_EQ(next.delegate->autoVozarEZ(), c.option);
    }
}

TEST_F(AppDelegateTest, LibraryLocationComesFromTheDefaultsAndItsSettersStayInMemory) {
    const QString library = QStringLiteral("/home/u/Pictures/My Photos.photolibrary");
    m_defaults->setUrl(QStringLiteral("APERTURELIBRARYURL"), QUrl::fromLocalFile(library));
    Restarted next = restart();
    EXPECT_EQ(next.delegate->libraryUrl(), QUrl::fromLocalFile(library));
    EXPECT_EQ(next.delegate->libraryPath(), library);

    // These setters change only the delegate in memory. The file still holds the URL written
    // before.
    next.delegate->setLibraryPath(QStringLiteral("/elsewhere"));
    next.delegate->setLibraryUrl(std::nullopt);
    EXPECT_EQ(next.delegate->libraryPath(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(UserDefaults(defaultsPath()).urlForKey(QStringLiteral("APERTURELIBRARYURL")),
              QUrl::fromLocalFile(library));
}

// ---------------------------------------------------------------- time left

TEST_F(AppDelegateTest, TicksCountTheTimeLeftDown) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double eta;
        QStringList shown;  // after each tick
        double etaAfter;
    } cases[] = {
        {3661.5, {QStringLiteral("01:01:00")}, 3660.5},
        {2.7,
         {QStringLiteral("00:00:01"), QStringLiteral("00:00:00"), QStringLiteral("--:--:--"),
          QStringLiteral("--:--:--")},
         0.7},
        {0.5, {QStringLiteral("--:--:--"), QStringLiteral("--:--:--")}, 0.5},
        {0.0, {QStringLiteral("00:00:00"), QStringLiteral("00:00:00")}, 0.0},
        {360001.0, {QStringLiteral("100:00:00")}, 360000.0},
        {360000.0, {QStringLiteral("99:59:59")}, 359999.0},
        {1.0, {QStringLiteral("00:00:00")}, 0.0},
        {-5.0, {QStringLiteral("--:--:--")}, -5.0},
        {nan, {QStringLiteral("--:--:--")}, nan},
        {inf, {QStringLiteral("--:--:--")}, inf},
        {1e300, {QStringLiteral("--:--:--")}, 1e300 - 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eta);
        d().setEta(c.eta);
        QStringList shown;
        for (int i = 0; i < c.shown.size(); ++i) {
            d().etaCountDown();
            shown.append(d().etaString());
        }
        EXPECT_EQ(shown, c.shown);
        if (std::isnan(c.etaAfter)) {
            EXPECT_TRUE(std::isnan(d().eta()));
        } else {
            EXPECT_DOUBLE_EQ(d().eta(), c.etaAfter);
        }
    }
}

TEST_F(AppDelegateTest, TickDoesNothingWhileAModalAlertIsUp) {
    d().setEta(10.0);
    d().setEtaString(QStringLiteral("before"));
    // The presenter keeps the modal alert up until answerModal is called, so the single shot below
    // runs inside the alert's own wait.
    m_presenter.setAnswerAtOnce(false);
    double etaDuringAlert = -1;
    QString textDuringAlert;
    QTimer::singleShot(0, [&] {
        d().etaCountDown();
        etaDuringAlert = d().eta();
        textDuringAlert = d().etaString();
        m_presenter.answerModal(1000);
    });
    // Run on the main thread, this returns only after the timer callback has ticked and answered
    // the alert.
    zul::RunController::showAlertModal(QStringLiteral("message"), QStringLiteral("title"));
    EXPECT_EQ(etaDuringAlert, 10.0);
    EXPECT_EQ(textDuringAlert, QStringLiteral("before"));

    d().etaCountDown();  // the alert is gone: the time runs again
    EXPECT_EQ(d().eta(), 9.0);
    EXPECT_EQ(d().etaString(), QStringLiteral("00:00:09"));
}

// ------------------------------------------------------- pause and cancel

TEST_F(AppDelegateTest, PauseAndCancel) {
    const struct {
        const char* actions;  // P pause, C cancel, T tick
        bool paused;
        bool cancelled;
        QString etaString;
        double eta;
    } cases[] = {
        {"P", true, false, QStringLiteral("Paused"), 10},
        {"PT", true, false, QStringLiteral("Paused"), 10},
        {"PP", false, false, QStringLiteral("Resuming"), 10},
        {"PPT", false, false, QStringLiteral("00:00:09"), 9},
        {"PC", false, true, QStringLiteral("Canceling"), 10},
        {"CP", false, true, QStringLiteral("Canceling"), 10},
        {"CPT", false, true, QStringLiteral("Canceling"), 10},
        {"PCPP", false, true, QStringLiteral("Canceling"), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        // Each case starts its own run and ends it with runComplete, so no state carries over to
        // the next case.
        d().prepareForRun();
        d().setEta(10.0);
        for (const char* a = c.actions; *a != '\0'; ++a) {
            switch (*a) {
                case 'P':
                    d().pauseRun();
                    break;
                case 'C':
                    d().cancelRun();
                    break;
                case 'T':
                    d().etaCountDown();
                    break;
            }
        }
        EXPECT_EQ(d().paused(), c.paused);
        EXPECT_EQ(d().cancelled(), c.cancelled);
        EXPECT_EQ(d().etaString(), c.etaString);
        EXPECT_EQ(d().eta(), c.eta);
        EXPECT_TRUE(d().runInProgress());  // neither touches the run itself
        EXPECT_TRUE(d().etaTimerActive());
        d().runComplete();
    }
}

// ------------------------------------------------------------ run lifecycle

TEST_F(AppDelegateTest, PrepareForRunClearsTheRunButLeavesTheTimeLeft) {
    const struct {
        bool selectionMode;
        std::uint64_t total;
    } cases[] = {{true, 12}, {false, 1200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selectionMode);
        d().setSelectionCount(12);
        d().setLibraryCount(1200);
        d().setSelectionMode(c.selectionMode);
        d().setProcessingText(QStringLiteral("Tagging"));
        d().setCurrentText(QStringLiteral("5"));
        d().setTotalText(7);
        d().setFileAText(QStringLiteral("a.jpg"));
        d().setFileBText(QStringLiteral("b.jpg"));
        d().setHashDuplicateCount(1);
        d().setTrashedCount(2);
        d().setOriginalCount(3);
        d().setFilenameDuplicateCount(4);
        d().setDateDuplicateCount(5);
        d().setSimilarCount(6);
        d().setFileSizeDupeCount(7);
        d().setPaused(true);
        d().setCancelled(true);
        // Every field is set to something other than what prepareForRun gives, so each check below
        // can see it being reset.
        d().cancelButton().setOn(true);
        d().progressIndicatorModel().setDoubleValue(40.0);
        d().setEta(42.0);
        d().setEtaString(QStringLiteral("00:00:42"));

        d().prepareForRun();

        EXPECT_EQ(d().currentText(), QStringLiteral("all"));
        EXPECT_EQ(d().totalText(), c.total);
        EXPECT_TRUE(d().fileAText().isEmpty());
        EXPECT_TRUE(d().fileBText().isEmpty());
        EXPECT_EQ(d().hashDuplicateCount(), 0u);
        EXPECT_EQ(d().trashedCount(), 0u);
        EXPECT_EQ(d().originalCount(), 0u);
        EXPECT_EQ(d().filenameDuplicateCount(), 0u);
        EXPECT_EQ(d().dateDuplicateCount(), 0u);
        EXPECT_EQ(d().similarCount(), 0u);
        EXPECT_EQ(d().fileSizeDupeCount(), 0u);
        EXPECT_FALSE(d().paused());
        EXPECT_FALSE(d().cancelled());
        EXPECT_FALSE(d().cancelButton().isOn());
        EXPECT_EQ(d().progressIndicatorModel().doubleValue(), 0.0);
        EXPECT_TRUE(d().progressIndicatorModel().usesThreadedAnimation());
        EXPECT_TRUE(d().runInProgress());
        EXPECT_TRUE(d().etaTimerActive());
        // Left as they were.
        EXPECT_EQ(d().eta(), 42.0);
        EXPECT_EQ(d().etaString(), QStringLiteral("00:00:42"));
        EXPECT_EQ(d().processingText(), QStringLiteral("Tagging"));
        EXPECT_EQ(d().selectionCount(), 12u);
        EXPECT_EQ(d().libraryCount(), 1200u);
        d().runComplete();
    }
}

TEST_F(AppDelegateTest, RunGoesOnWithoutTheIdleSleepAssertion) {
    // With no bus reachable the assertion request fails with a nonzero result, yet the run still
    // starts and its timer runs.
    d().prepareForRun();
    EXPECT_NE(d().successPreventSleep(), 0);
    EXPECT_FALSE(d().assertionHeld());
    EXPECT_TRUE(d().runInProgress());
    EXPECT_TRUE(d().etaTimerActive());
    d().runComplete();
    EXPECT_EQ(platform::IdleSleepAssertion::heldCount(), 0);
}

TEST_F(AppDelegateTest, TheFirstEstimateOfARunShowsAtOnce) {
    // Outside a run, setEta changes the number but not the text.
    d().setEta(5.0);  // no run: nothing to show
    EXPECT_EQ(d().etaString(), QString());
    d().prepareForRun();
    d().setEta(12.4);
    EXPECT_EQ(d().etaString(), QStringLiteral("00:00:12"));
    // Later estimates wait for the tick, which counts them down.
    d().setEta(30.0);
    EXPECT_EQ(d().etaString(), QStringLiteral("00:00:12"));
    d().etaCountDown();
    EXPECT_EQ(d().etaString(), QStringLiteral("00:00:29"));
    d().runComplete();
}

// A run that has nothing left shows it at once, not at the next tick; a
// text of the user's pause or cancel stays until the tick.
TEST_F(AppDelegateTest, AnEstimateOfNothingLeftShowsAtOnce) {
    const struct {
        const char* actions;  // P pause, C cancel
        QString etaString;
    } cases[] = {
        {"", QStringLiteral("00:00:00")},
        {"P", QStringLiteral("Paused")},
        {"C", QStringLiteral("Canceling")},
        {"PP", QStringLiteral("Resuming")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        d().prepareForRun();
        d().setEta(12.4);
        for (const char* a = c.actions; *a != '\0'; ++a) {
            if (*a == 'P') {
                d().pauseRun();
            } else {
                d().cancelRun();
            }
        }
        d().setEta(0.0);
        EXPECT_EQ(d().etaString(), c.etaString);
        d().runComplete();
    }
}

TEST_F(AppDelegateTest, RunCompleteEndsTheRunAndKeepsWhatItShowed) {
    d().prepareForRun();
    d().setEta(30.0);
    d().etaCountDown();
    d().setHashDuplicateCount(4);
    d().setProcessingText(QStringLiteral("Completed"));
    d().progressIndicatorModel().setDoubleValue(80.0);
    d().pauseRun();

    // The run ends: the timer stops and the time-left text is blanked. The paused flag, the time
    // left, the counts, the processing text and the bar value stay as they were.
    d().runComplete();

    EXPECT_FALSE(d().runInProgress());
    EXPECT_FALSE(d().etaTimerActive());
    EXPECT_EQ(d().etaString(), QString());
    EXPECT_TRUE(d().paused());
    EXPECT_EQ(d().eta(), 29.0);
    EXPECT_EQ(d().hashDuplicateCount(), 4u);
    EXPECT_EQ(d().processingText(), QStringLiteral("Completed"));
    EXPECT_EQ(d().progressIndicatorModel().doubleValue(), 80.0);
}

TEST_F(AppDelegateTest, RunCompleteFromAWorkerWaitsUntilDoneOnTheMainThread) {
    d().prepareForRun();
    std::atomic<bool> returned{false};
    std::atomic<pid_t> workerId{0};
    std::thread worker([&] {
        workerId = ::gettid();
        d().runComplete();
        returned = true;
    });
    // The main thread does not serve events here, so the worker's runComplete is still pending and
    // the run is still in progress.
    EXPECT_TRUE(holdMainThreadUntilTheWorkerWaits(workerId, returned));
    EXPECT_FALSE(returned);
    EXPECT_TRUE(d().runInProgress());
    ASSERT_TRUE(serveUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_FALSE(d().runInProgress());
    EXPECT_FALSE(d().etaTimerActive());
}

// With a login manager on a test bus the assertion is granted.
class AppDelegateWithLogindTest : public AppDelegateTest {
protected:
    void SetUp() override {
        // The delegate is already built by the base SetUp. The private bus address set here
        // therefore reaches it only when a run asks for the assertion.
        AppDelegateTest::SetUp();
        ASSERT_TRUE(m_bus.isRunning()) << m_bus.error().toStdString();
        ASSERT_TRUE(m_logind.serve(m_bus.address()));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toUtf8());
    }

    zul::test::PrivateBus m_bus;
    zul::test::FakeLogind m_logind;
};

TEST_F(AppDelegateWithLogindTest, RunCompleteReleasesAGrantedAssertion) {
    d().prepareForRun();
    EXPECT_EQ(d().successPreventSleep(), 0);
    ASSERT_EQ(m_logind.calls().size(), 1);
    // The reason string travels with the request, and lockHeld(0) refers to the first recorded
    // call.
    EXPECT_EQ(m_logind.calls()[0].why, QStringLiteral("ZUL scan in progress"));
    EXPECT_TRUE(m_logind.lockHeld(0));

    d().runComplete();
    EXPECT_FALSE(m_logind.lockHeld(0, 2000));
    EXPECT_EQ(platform::IdleSleepAssertion::heldCount(), 0);
}

TEST_F(AppDelegateWithLogindTest, RefusedAssertionIsNotReleasedAndTheNextRunAsksAgain) {
    // A refused request leaves nothing to release. The next prepareForRun sends a second request,
    // and the result then counts as granted.
    m_logind.setRefusing(true);
    d().prepareForRun();
    EXPECT_NE(d().successPreventSleep(), 0);
    EXPECT_TRUE(d().runInProgress());
    d().runComplete();
    EXPECT_EQ(platform::IdleSleepAssertion::heldCount(), 0);

    m_logind.setRefusing(false);
    d().prepareForRun();
    EXPECT_EQ(m_logind.calls().size(), 2);
    EXPECT_EQ(d().successPreventSleep(), 0);
    EXPECT_TRUE(m_logind.lockHeld(0));
    d().runComplete();
    EXPECT_FALSE(m_logind.lockHeld(0, 2000));
}

TEST_F(AppDelegateWithLogindTest, StartingAgainBeforeTheRunCompletedKeepsOneTimerAndOneAssertion) {
    d().prepareForRun();
    // Starting a second run releases the first lock, taken by call 0, and holds a new one, taken
    // by call 1, so exactly one assertion is held.
    d().prepareForRun();
    EXPECT_FALSE(m_logind.lockHeld(0, 2000));
    EXPECT_TRUE(m_logind.lockHeld(1));
    EXPECT_EQ(platform::IdleSleepAssertion::heldCount(), 1);
    // Deferred deletes are flushed first, so a replaced timer waiting for deleteLater is not
    // counted among the children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(d().findChildren<QTimer*>().size(), 1);
    d().runComplete();
    EXPECT_FALSE(m_logind.lockHeld(1, 2000));
}

// --------------------------------------------------- progress from a worker

TEST_F(AppDelegateTest, CfgInfoTextMakesTheWorkerWaitUntilTheTextIsShown) {
    std::atomic<bool> returned{false};
    std::atomic<pid_t> workerId{0};
    std::thread worker([&] {
        workerId = ::gettid();
        d().cfgInfoText(QStringLiteral("Loading photo data"));
        returned = true;
    });
    EXPECT_TRUE(holdMainThreadUntilTheWorkerWaits(workerId, returned));
    EXPECT_FALSE(returned);
    // Until the main thread serves the call, the info text is still empty and the worker has not
    // returned.
    EXPECT_TRUE(d().infoText().stringValue().isEmpty());
    ASSERT_TRUE(serveUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(d().infoText().stringValue(), QStringLiteral("Loading photo data"));
}

TEST_F(AppDelegateTest, ProgressCallsFromAWorkerReachTheBarInTheOrderSentWithoutWaiting) {
    struct State {
        double max;
        double value;
        bool indeterminate;
        bool animating;
        bool operator==(const State&) const = default;
    };
    zul::ProgressBarModel& bar = d().progressIndicatorModel();
    std::vector<State> seen;
    QObject::connect(&bar, &zul::ProgressBarModel::changed, [&] {
        seen.push_back(
            {bar.maxValue(), bar.doubleValue(), bar.isIndeterminate(), bar.isAnimating()});
    });

    constexpr int kValues = 100;
    std::thread worker([&] {
        d().cfgProgressBarMaxValue(200);
        d().progressIndicator().setIndeterminate(true);
        d().startAnimation();
        for (int i = 1; i <= kValues; ++i) {
            d().cfgProgressBarCurrentValue(i);
        }
        d().stopAnimation();
        d().cfgProgressBarDeterminate();
        d().cfgProgressBarMaxValue(50);
    });
    // The worker finishes before any event is served. This shows the progress calls were queued
    // without waiting, and nothing has reached the bar yet.
    worker.join();  // every call was sent while the main thread served nothing
    EXPECT_TRUE(seen.empty());
    QCoreApplication::processEvents();

    // The expected list has 106 states in sending order. The first shows only the new maximum of
    // 200, with value 0. Then come indeterminate, animating, and values 1 to 100. At the end,
    // lowering the maximum to 50 leaves the value at 100.
    std::vector<State> expected = {
        {200, 0, false, false}, {200, 0, true, false}, {200, 0, true, true}};
    for (int i = 1; i <= kValues; ++i) {
        expected.push_back({200, double(i), true, true});
    }
    expected.push_back({200, kValues, true, false});
    expected.push_back({200, kValues, false, false});
    expected.push_back({50, kValues, false, false});
    EXPECT_TRUE(seen == expected);
    // The size is checked separately so a length mismatch shows its own message.
    EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(AppDelegateTest, PropertySettersFromWorkersAreAtomicStores) {
    std::atomic<bool> start{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            // All four workers spin on start with no pause between polls, so they write at the
            // same time.
            EXPECT_TRUE(zul::test::waitUntil([&] { return start.load(); }, "the start",
                                             zul::test::kWaitDeadline,
                                             std::chrono::microseconds(0)));
            for (int i = 0; i < 1000; ++i) {
                d().setProcessingText(QStringLiteral("stage %1 of worker %2").arg(i).arg(t));
                d().setHashDuplicateCount(std::uint64_t(i));
                d().processingText();
            }
        });
    }
    start = true;
    for (auto& w : workers) {
        w.join();
    }
    // Each worker writes i = 999 last, so whichever worker wrote last, the text ends its run of
    // writes with stage 999 and the count is 999.
    EXPECT_TRUE(d().processingText().startsWith(QStringLiteral("stage 999 of worker ")));
    EXPECT_EQ(d().hashDuplicateCount(), 999u);
    QCoreApplication::processEvents();  // the queued notifications are delivered safely
}

// ------------------------------------------------------------------ alerts

TEST_F(AppDelegateTest, ClassAlertFromAWorkerBlocksUntilAnswered) {
    m_presenter.setAnswerAtOnce(false);
    std::atomic<bool> returned{false};
    bool returnedBeforeAnswer = true;
    std::atomic<pid_t> workerId{0};
    std::thread worker([&] {
        workerId = ::gettid();
        // The message comes first and the title second. The checks below expect the title as
        // messageText and the message as informativeText.
        zul::RunController::showAlertModal(QStringLiteral("Please quit and restart."),
                                           QStringLiteral("Unable To Process"));
        returned = true;
    });
    // The alert is answered once it is up and the worker has returned or
    // waits (or, failing that, before serveUntil gives up).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QTimer answer;
    // The timer polls every millisecond while serveUntil serves events. It answers once the alert
    // is up and the worker waits, or after 20 seconds, and then records whether the worker had
    // already returned.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        const bool up =
            m_presenter.modalWaiting() > 0 && (returned || zul::test::blockedWaiting(workerId));
        if (!up && std::chrono::steady_clock::now() < deadline) {
            return;
        }
        EXPECT_TRUE(up) << "the alert did not come up with the worker waiting";
        answer.stop();
        returnedBeforeAnswer = returned;
        m_presenter.answerModal(1000);
    });
    answer.start(1);
    ASSERT_TRUE(serveUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_FALSE(returnedBeforeAnswer);
    const auto shown = m_presenter.shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, ScriptedAlertPresenter::Shown::Kind::Modal);
    EXPECT_EQ(shown[0].alert.messageText, QStringLiteral("Unable To Process"));
    EXPECT_EQ(shown[0].alert.informativeText, QStringLiteral("Please quit and restart."));
    EXPECT_EQ(shown[0].alert.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(shown[0].alert.style, platform::AlertStyle::Warning);
}

TEST_F(AppDelegateTest, SheetAlertFromAWorkerReturnsOnceShown) {
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        // Nothing answers the sheet, yet the worker returns once the main thread has shown it.
        d().showAlert(QStringLiteral("Found 3 duplicates."), QStringLiteral("All Done"));
        returned = true;
    });
    ASSERT_TRUE(serveUntil([&] { return returned.load(); }));  // nobody answered the sheet
    worker.join();
    const auto shown = m_presenter.shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, ScriptedAlertPresenter::Shown::Kind::Sheet);
    EXPECT_EQ(shown[0].alert.messageText, QStringLiteral("All Done"));
    EXPECT_EQ(shown[0].alert.informativeText, QStringLiteral("Found 3 duplicates."));
    EXPECT_EQ(shown[0].alert.buttons, QStringList{QStringLiteral("OK")});
}

// ------------------------------------------------------------- read access

const QString kFirstMessage = QStringLiteral(
    "ZUL Requires read access to Lib.photolibrary.\nPlease select it or it's parent folder and "
    "hit the Open button.");
const QString kLaterMessage = QStringLiteral(
    "ZUL Requires read access to Lib.photolibrary.\nThis is due to externally referenced images "
    "in your library.  To avoid being asked again please select the parent folder for all your "
    "externally referenced pictures.");

TEST_F(AppDelegateTest, ReadAccessAsksFirstOneWayThenTheOther) {
    const QString path = QStringLiteral("/Volumes/Photos/Lib.photolibrary");
    d().userSelectedFiles(path);
    d().userSelectedFiles(path);
    // The count rises by one for each panel answered with Open.
    EXPECT_EQ(d().userSelectedFilesCount(), 2u);
    const auto shown = m_presenter.shown();
    ASSERT_EQ(shown.size(), 2);
    for (const auto& s : shown) {
        EXPECT_EQ(s.kind, ScriptedAlertPresenter::Shown::Kind::Panel);
        EXPECT_EQ(s.panel.title, QStringLiteral("Read Access Required"));
        // The panel opens in the library's parent folder, and its message differs between the
        // first and the later requests.
        EXPECT_EQ(s.panel.directory, QStringLiteral("/Volumes/Photos"));
        EXPECT_TRUE(s.panel.canChooseFiles);
        EXPECT_TRUE(s.panel.canChooseDirectories);
    }
    EXPECT_EQ(shown[0].panel.message, kFirstMessage);
    EXPECT_EQ(shown[1].panel.message, kLaterMessage);
}

TEST_F(AppDelegateTest, ReadAccessPanelComesBackAfterCancelThreeTimesAtMost) {
    const struct {
        std::vector<bool> answers;  // true: Open
        int shows;
        std::uint64_t count;
    } cases[] = {
        {{true}, 1, 1},
        {{false, true}, 2, 1},
        {{false, false, true}, 3, 1},
        {{false, false, false}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        m_presenter.clear();
        // A fresh delegate per case makes every panel show the first message. Each cancel brings
        // the panel back, up to three shows. In the case of three cancels, the final queued Open
        // is never used, which shows the panel stops after three.
        AppDelegate fresh(m_defaults.get());
        for (bool open : c.answers) {
            m_presenter.queuePanelAnswer(OpenPanelResult{open, {}});
        }
        m_presenter.queuePanelAnswer(OpenPanelResult{true, {}});  // never reached
        fresh.userSelectedFiles(QStringLiteral("/Volumes/Photos/Lib.photolibrary"));
        const auto shown = m_presenter.shown();
        EXPECT_EQ(shown.size(), c.shows);
        EXPECT_EQ(fresh.userSelectedFilesCount(), c.count);
        for (const auto& s : shown) {
            EXPECT_EQ(s.panel.message, kFirstMessage);
        }
    }
}

TEST_F(AppDelegateTest, UnansweredRequestLeavesTheFirstMessageForTheNext) {
    for (int i = 0; i < AppDelegate::kReadAccessPanelShows; ++i) {
        m_presenter.queuePanelAnswer(OpenPanelResult{false, {}});
    }
    // The trailing slash still gives the same parent folder. After this request was cancelled
    // every time, the next request shows the first message again.
    d().userSelectedFiles(QStringLiteral("/Volumes/Photos/Lib.photolibrary/"));
    d().userSelectedFiles(QStringLiteral("/Volumes/Photos/Lib.photolibrary"));
    const auto shown = m_presenter.shown();
    ASSERT_EQ(shown.size(), AppDelegate::kReadAccessPanelShows + 1);
    EXPECT_EQ(shown.constFirst().panel.directory, QStringLiteral("/Volumes/Photos"));
    EXPECT_EQ(shown.constLast().panel.message, kFirstMessage);
    // Only the second request adds to the count.
    EXPECT_EQ(d().userSelectedFilesCount(), 1u);
}

TEST_F(AppDelegateTest, AFolderRefusedThreeTimesIsNotAskedForAgainInTheRun) {
    const QString notice = QStringLiteral(
        "\n\nIf you cancel again, ZUL will not ask again for files in /Volumes/Photos during "
        "this run: they will be skipped as unreadable.");
    d().prepareForRun();
    for (int i = 0; i < AppDelegate::kReadAccessPanelShows; ++i) {
        m_presenter.queuePanelAnswer(OpenPanelResult{false, {}});
    }
    d().userSelectedFiles(QStringLiteral("/Volumes/Photos/Lib.photolibrary"));
    auto shown = m_presenter.shown();
    ASSERT_EQ(shown.size(), AppDelegate::kReadAccessPanelShows);
    EXPECT_EQ(shown[0].panel.message, kFirstMessage);
    EXPECT_EQ(shown[1].panel.message, kFirstMessage);
    // During a run the third and last panel warns that another cancel skips the folder for the
    // rest of the run.
    EXPECT_EQ(shown[2].panel.message, kFirstMessage + notice);

    // Files of that folder are skipped; another folder is still asked for.
    m_presenter.clear();
    m_presenter.queuePanelAnswer(OpenPanelResult{true, {}});
    d().userSelectedFiles(QStringLiteral("/Volumes/Photos/Lib.photolibrary"));
    d().userSelectedFiles(QStringLiteral("/Volumes/Photos/loose.jpg"));
    // Neither file under the refused folder brings up a panel, not even the library itself, so the
    // queued Open stays unused.
    EXPECT_TRUE(m_presenter.shown().isEmpty());
    d().userSelectedFiles(QStringLiteral("/Volumes/Other/loose.jpg"));
    shown = m_presenter.shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].panel.directory, QStringLiteral("/Volumes/Other"));
    EXPECT_EQ(d().userSelectedFilesCount(), 1u);

    // The next run asks again.
    d().runComplete();
    d().prepareForRun();
    m_presenter.clear();
    m_presenter.queuePanelAnswer(OpenPanelResult{true, {}});
    d().userSelectedFiles(QStringLiteral("/Volumes/Photos/Lib.photolibrary"));
    EXPECT_EQ(m_presenter.shown().size(), 1);
    d().runComplete();
}

// --------------------------------------------------------- library location

TEST_F(AppDelegateTest, ChangeLibrary) {
    const QUrl old = QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures/Old.photolibrary"));
    const QUrl chosen =
        QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures/New Photos.aplibrary"));
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures/Other.photolibrary"));
    const struct {
        const char* what;
        OpenPanelResult answer;
        std::optional<QUrl> url;
        std::optional<QString> path;
        bool logged;
    } cases[] = {
        {"cancel", {false, {}}, std::nullopt, QString(), false},
        {"one", {true, {chosen}}, chosen, chosen.toLocalFile(), true},
        {"two", {true, {chosen, other}}, old, old.toLocalFile(), false},
        {"none", {true, {}}, old, old.toLocalFile(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.clear();
        // Each case first makes the old library the chosen one, with a one-URL answer, then
        // changes it with the case's answer.
        m_presenter.queuePanelAnswer({true, {old}});
        d().changeLibrary();
        ASSERT_EQ(d().libraryUrl(), old);

        QStringList logged;
        platform::setLogSink([&logged](const QString& text) { logged.append(text); });
        m_presenter.queuePanelAnswer(c.answer);
        d().changeLibrary();
        platform::setLogSink(nullptr);

        EXPECT_EQ(d().libraryUrl(), c.url);
        EXPECT_EQ(d().libraryPath(), c.path);
        ASSERT_TRUE(d().libraryPath().has_value());  // never absent after a choice
        Restarted next = restart();
        EXPECT_EQ(next.defaults->containsKey(QStringLiteral("APERTURELIBRARYURL")),
                  c.url.has_value());
        EXPECT_EQ(next.delegate->libraryUrl(), c.url);
        EXPECT_EQ(logged.contains(QStringLiteral("Aperture Library at ") + chosen.toString()),
                  c.logged);

        const auto shown = m_presenter.shown();
        ASSERT_EQ(shown.size(), 2);
        const platform::OpenPanel& panel = shown[1].panel;
        EXPECT_TRUE(panel.canChooseFiles);
        EXPECT_FALSE(panel.canChooseDirectories);
        // The panel offers only .aplibrary and .photolibrary files, starting in the home Pictures
        // folder.
        EXPECT_EQ(panel.allowedFileTypes,
                  (QStringList{QStringLiteral("aplibrary"), QStringLiteral("photolibrary")}));
        EXPECT_EQ(panel.directory, QDir::homePath() + QStringLiteral("/Pictures"));
    }
}

}  // namespace
