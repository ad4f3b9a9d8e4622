/*
 * Records what the window's time-left field shows during a run. Each estimate is stamped with the
 * seconds since start, kept, and passed to a real AppDelegate, while a one-second QTimer counts
 * the window down and stores its text with the current stage. m_mutex guards the stage, ticks,
 * estimates and end time, since estimates and stages may arrive from other threads. After stop(),
 * the lookups and print() read back what was stored.
 */
#include "bench/ShownTimeLeft.h"

#include "app/AppDelegate.h"
#include "platform/UserDefaults.h"

#include <cstdio>

namespace zul::bench {

namespace {
// The seven rate keys that forgetRates clears and storedRates reads.
const char* const kRateKeys[] = {"estStartupRate",   "estDataLoadingRate", "estScanRate",
                                 "estHashRate",      "estTaggingRate",     "estIqRate",
                                 "estFinalizingRate"};
}  // namespace

void ShownTimeLeft::forgetRates() {
    for (const char* key : kRateKeys) {
        platform::UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
    }
}

QString ShownTimeLeft::storedRates() {
    QStringList rates;
    for (const char* key : kRateKeys) {
        const QString name = QString::fromLatin1(key);
        if (platform::UserDefaults::standard().containsKey(name)) {
            // Keys missing from the defaults are skipped, so with nothing stored the result is an
            // empty string; values keep four significant digits.
            rates.append(QStringLiteral("%1 %2").arg(
                name,
                QString::number(platform::UserDefaults::standard().doubleForKey(name), 'g', 4)));
        }
    }
    return rates.join(QStringLiteral(", "));
}

ShownTimeLeft::ShownTimeLeft(Clock::time_point start)
    : m_start(start), m_window(std::make_unique<AppDelegate>()) {
    m_timer.setInterval(1000);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start();
}

ShownTimeLeft::~ShownTimeLeft() = default;

void ShownTimeLeft::estimate(double seconds) {
    const double at = std::chrono::duration<double>(Clock::now() - m_start).count();
    {
        std::lock_guard lock(m_mutex);
        m_estimates.emplace_back(at, seconds);
    }
    m_window->setEta(seconds);
}

void ShownTimeLeft::setStage(const QString& stage) {
    std::lock_guard lock(m_mutex);
    m_stage = stage;
}

void ShownTimeLeft::stop() {
    m_timer.stop();
    std::lock_guard lock(m_mutex);
    // print() counts ticks without a figure as early only before this time less one second.
    m_end = std::chrono::duration<double>(Clock::now() - m_start).count();
}

void ShownTimeLeft::tick() {
    // Counting down before reading the text makes each tick store what the window shows after its
    // own countdown.
    m_window->etaCountDown();
    const double at = std::chrono::duration<double>(Clock::now() - m_start).count();
    std::lock_guard lock(m_mutex);
    m_ticks.push_back({at, m_window->etaString(), m_stage});
}

std::vector<ShownTimeLeft::Tick> ShownTimeLeft::ticks() const {
    std::lock_guard lock(m_mutex);
    return m_ticks;
}

// Hours, minutes and seconds: "01:02:03" gives (1 × 60 + 2) × 60 + 3 = 3723. A blank splits into
// one field and "--" fails to parse, so both give none.
std::optional<double> ShownTimeLeft::seconds(const QString& text) {
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 3) {
        return std::nullopt;
    }
    double total = 0;
    for (const QString& field : fields) {
        bool ok = false;
        const qulonglong value = field.toULongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        total = total * 60 + static_cast<double>(value);
    }
    return total;
}

std::optional<ShownTimeLeft::Tick> ShownTimeLeft::tickAt(double at) const {
    std::lock_guard lock(m_mutex);
    std::optional<Tick> found;
    // Ticks are appended in time order, so the scan stops at the first later one; a tick exactly
    // at `at` still counts.
    for (const Tick& tick : m_ticks) {
        if (tick.at > at) {
            break;
        }
        found = tick;
    }
    return found;
}

std::optional<double> ShownTimeLeft::estimateAt(double at) const {
    std::lock_guard lock(m_mutex);
    std::optional<double> left;
    for (const auto& [sent, seconds] : m_estimates) {
        if (sent > at) {
            break;
        }
        // An estimate of 30 s sent at 10 s gives 26 at 14 s; a later estimate sent before `at`
        // replaces it, and the result is not clamped at zero.
        left = seconds - (at - sent);
    }
    return left;
}

void ShownTimeLeft::print(const char* indent) const {
    const std::vector<Tick> all = ticks();
    double end = 0;
    {
        std::lock_guard lock(m_mutex);
        end = m_end;
    }
    std::size_t without = 0;
    std::size_t early = 0;
    for (const Tick& tick : all) {
        const bool figure = seconds(tick.text).has_value();
        without += figure ? 0 : 1;
        // Early means without a figure and more than a second before the end.
        early += !figure && tick.at < end - 1.0 ? 1 : 0;
    }
    std::printf(
        "%stime left shown at %zu ticks, %zu without a figure, %zu of them earlier than "
        "the last second\n",
        indent, all.size(), without, early);
    // Groups runs of consecutive ticks with one stage; a stage that comes back later prints as a
    // group of its own. The inner loop advances at least once, so `to` is always past `from`.
    for (std::size_t from = 0; from < all.size();) {
        std::size_t to = from;
        std::size_t blank = 0;
        while (to < all.size() && all[to].stage == all[from].stage) {
            blank += seconds(all[to].text) ? 0 : 1;
            ++to;
        }
        const QString first = all[from].text.isEmpty() ? QStringLiteral("(blank)") : all[from].text;
        const QString last =
            all[to - 1].text.isEmpty() ? QStringLiteral("(blank)") : all[to - 1].text;
        std::printf("%s  %-18s %3zu ticks, %3zu without a figure: %s .. %s\n", indent,
                    qPrintable(all[from].stage), to - from, blank, qPrintable(first),
                    qPrintable(last));
        from = to;
    }
}

}  // namespace zul::bench
