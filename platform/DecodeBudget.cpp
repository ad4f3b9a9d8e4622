// The budget is a count of held bytes under a mutex, and a queue of tickets
// for the decodes that wait. Only the decode at the head of the queue may take
// its share, when it fits; every change wakes the waiters, which look again.
// A waiter also wakes every so often to ask its `stop`, which cannot wake it
// (it is a question, not a signal), so that a cancelled run is not held
// behind a large decode.
#include "platform/DecodeBudget.h"

#include <chrono>

namespace platform {
namespace {

constexpr std::chrono::milliseconds kStopPoll{20};

}  // namespace

DecodeBudget& DecodeBudget::shared() {
    static DecodeBudget budget(kSharedBytes);
    return budget;
}

void DecodeBudget::Share::release() {
    if (m_budget != nullptr) {
        m_budget->giveBack(m_bytes);
    }
    m_budget = nullptr;
    m_bytes = 0;
}

DecodeBudget::Outcome DecodeBudget::take(std::int64_t bytes, const std::function<bool()>& stop,
                                         Share& share) {
    share.release();
    if (bytes < 0 || bytes > m_total) {
        return Outcome::TooLarge;
    }
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_queue.push_back(ticket);
    // Leaves the queue: the next decode may fit now.
    const auto leave = [&] {
        m_queue.remove(ticket);
        m_changed.notify_all();
    };
    while (m_queue.front() != ticket || m_held + bytes > m_total) {
        lock.unlock();
        bool stopped = false;
        try {
            stopped = stop && stop();
        } catch (...) {
            lock.lock();
            leave();  // a stop that fails must not hold up every decode after it
            throw;
        }
        lock.lock();
        if (stopped) {
            leave();
            return Outcome::Stopped;
        }
        m_changed.wait_for(lock, kStopPoll);
    }
    m_queue.pop_front();
    m_held += bytes;
    share.m_budget = this;
    share.m_bytes = bytes;
    m_changed.notify_all();  // the next in the queue may fit as well
    return Outcome::Taken;
}

void DecodeBudget::giveBack(std::int64_t bytes) {
    {
        const std::lock_guard lock(m_mutex);
        m_held -= bytes;
    }
    m_changed.notify_all();
}

std::int64_t DecodeBudget::held() const {
    const std::lock_guard lock(m_mutex);
    return m_held;
}

int DecodeBudget::waiting() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_queue.size());
}

}  // namespace platform
