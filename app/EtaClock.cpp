#include "app/EtaClock.h"

#include <QTimer>

#include <cmath>
#include <cstdint>
#include <utility>

namespace zul {
namespace {

constexpr int kEtaIntervalMs = 1000;

}  // namespace

const QString EtaClock::kNoEtaText = QStringLiteral("--:--:--");

QString EtaClock::format(double seconds) {
    // Past this the whole seconds no longer fit the integers of the display.
    constexpr double kLargest = 9.0e18;
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= kLargest) {
        return kNoEtaText;
    }
    const auto hours = static_cast<std::uint64_t>(seconds / 3600.0);
    const auto minutes = static_cast<std::uint64_t>(seconds / 60.0) % 60;
    const auto secs = static_cast<std::uint64_t>(seconds) % 60;
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(secs, 2, 10, zero);
}

EtaClock::Tick EtaClock::tick(std::atomic<double>& eta) {
    double seconds = eta.load();
    // A worker may send a new estimate between the read and the write: the
    // tick then counts down the new one instead of overwriting it.
    while (seconds >= 1.0) {
        if (eta.compare_exchange_weak(seconds, seconds - 1.0)) {
            return {seconds - 1.0, format(seconds - 1.0)};
        }
    }
    if (seconds > 0.0) {
        return {std::nullopt, kNoEtaText};
    }
    return {std::nullopt, format(seconds)};
}

void EtaClock::start(QObject* owner, std::function<void()> onTick) {
    stop();
    m_timer = new QTimer(owner);
    m_timer->setInterval(kEtaIntervalMs);
    QObject::connect(m_timer, &QTimer::timeout, owner, std::move(onTick));
    m_timer->start();
}

void EtaClock::stop() {
    if (m_timer != nullptr) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

bool EtaClock::active() const {
    return m_timer != nullptr && m_timer->isActive();
}

}  // namespace zul
