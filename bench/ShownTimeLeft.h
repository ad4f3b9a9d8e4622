#pragma once

#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zul {
class AppDelegate;
}

namespace zul::bench {

// What the window's time-left field shows while a run goes on. The run's
// estimates go to a real AppDelegate, and the window's own tick (its
// etaCountDown) runs once a second on the event loop of the thread that made
// this object, as the window's timer does on the main thread; each tick's
// text is kept with its time and the stage the run was in. Only a run whose
// calls this thread serves through its event loop is seen as in the window.
class ShownTimeLeft {
public:
    using Clock = std::chrono::steady_clock;

    struct Tick {
        double at;  // seconds since `start`
        QString text;
        QString stage;
    };

    // Starts ticking; times are counted from `start`.
    explicit ShownTimeLeft(Clock::time_point start = Clock::now());
    ~ShownTimeLeft();
    ShownTimeLeft(const ShownTimeLeft&) = delete;
    ShownTimeLeft& operator=(const ShownTimeLeft&) = delete;

    // Removes the time-left rates from the standard user defaults, so that
    // the next run starts as a user's first one does.
    static void forgetRates();
    // The time-left rates in the standard user defaults, as a completed run
    // stored them: what that run measured (items per second) where it
    // refitted a stage's rate, the starting rate where it did not.
    static QString storedRates();

    // From any thread.
    void estimate(double seconds);
    void setStage(const QString& stage);

    // Stops ticking: the run has ended.
    void stop();
    std::vector<Tick> ticks() const;

    // The seconds a shown text stands for; none for "--:--:--", a blank or
    // another word.
    static std::optional<double> seconds(const QString& text);

    // The last tick at or before `at` seconds; none before the first.
    std::optional<Tick> tickAt(double at) const;

    // The run's own time left at `at` seconds: its last estimate before then,
    // less the time since it was sent; none before the first. The window
    // shows less: it truncates to whole seconds, and its tick lowers a fresh
    // estimate by a whole second.
    std::optional<double> estimateAt(double at) const;

    // Prints, stage by stage, the ticks, those that showed no figure and the
    // first and last texts. In its last second a run whose estimate was right
    // shows no figure (the window shows none for less than a second), so the
    // ticks without a figure earlier than that are counted apart.
    void print(const char* indent) const;

private:
    void tick();

    Clock::time_point m_start;
    std::unique_ptr<AppDelegate> m_window;
    QTimer m_timer;
    double m_end = 0;  // when the run ended
    mutable std::mutex m_mutex;
    QString m_stage;
    std::vector<Tick> m_ticks;
    std::vector<std::pair<double, double>> m_estimates;  // (when sent, seconds)
};

}  // namespace zul::bench
