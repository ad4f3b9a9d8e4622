#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

namespace platform {

// The memory that the picture decodes in flight may hold together. A decode
// states what it will hold before it starts (from the picture's header) and
// takes that share of the budget for as long as it runs: a decode that would
// need more than the whole budget is refused, others wait until the decodes
// before them have given back enough. Decodes are served in the order they
// asked, so a large one is not passed for ever by small ones.
class DecodeBudget {
public:
    // What the decodes of the process may hold together.
    static constexpr std::int64_t kSharedBytes = std::int64_t{1} << 30;

    explicit DecodeBudget(std::int64_t bytes) : m_total(bytes) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // The budget of every decode in the process (kSharedBytes).
    static DecodeBudget& shared();

    // Bytes of a budget held by one decode, given back when it goes.
    class Share {
    public:
        Share() = default;
        ~Share() { release(); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        std::int64_t bytes() const { return m_bytes; }
        void release();

    private:
        friend class DecodeBudget;
        DecodeBudget* m_budget = nullptr;
        std::int64_t m_bytes = 0;
    };

    enum class Outcome { Taken, TooLarge, Stopped };

    // Puts `bytes` of the budget into `share` (giving back what it held
    // first). Waits while they do not fit beside what is held or while an
    // earlier decode waits; `stop` is asked as it waits, and true ends the
    // wait with Stopped. More bytes than the whole budget, or a negative
    // number (a size that could not be counted, see CheckedSize), are
    // TooLarge.
    Outcome take(std::int64_t bytes, const std::function<bool()>& stop, Share& share);

    std::int64_t total() const { return m_total; }
    std::int64_t held() const;
    int waiting() const;

private:
    void giveBack(std::int64_t bytes);

    const std::int64_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int64_t m_held = 0;
    std::uint64_t m_nextTicket = 0;
    std::list<std::uint64_t> m_queue;  // tickets of the waiting decodes, first come first
};

}  // namespace platform
