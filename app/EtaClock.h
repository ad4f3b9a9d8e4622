#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class QObject;
class QTimer;

namespace zul {

// The time left of a run: the estimate the workers send, counted down by a
// repeating one-second timer on the main thread, and the text that shows it.
class EtaClock {
public:
    // Shown as the time left when there is no time to show.
    static const QString kNoEtaText;  // "--:--:--"

    // The time-left text of `seconds`: "hh:mm:ss" (hours not wrapped), or
    // kNoEtaText for a value below 0, not a number or too large to show.
    static QString format(double seconds);

    // What one tick does to the time left `eta`: it lowers it by a second
    // while at least a second is left. Less than a second but more than
    // nothing is not shown as a time: the run has outlived its estimate.
    struct Tick {
        std::optional<double> lowered;  // the new time left, when lowered
        QString text;                   // what the field shows now
    };
    static Tick tick(std::atomic<double>& eta);

    EtaClock() = default;
    ~EtaClock() { stop(); }
    EtaClock(const EtaClock&) = delete;
    EtaClock& operator=(const EtaClock&) = delete;

    // Starts the timer, owned by `owner`, calling `onTick` in its name once a
    // second; a timer still running is stopped first. Main thread.
    void start(QObject* owner, std::function<void()> onTick);
    // Stops the timer for good (it is not reused).
    void stop();
    bool active() const;

private:
    QTimer* m_timer = nullptr;
};

}  // namespace zul
