/*
 * send queues progress calls bound to their controller, and flush hands the whole queue to the
 * main thread as one queued call. A waiting send flushes first, so earlier values still arrive
 * before it.
 */
#include "library/ProgressBatch.h"

#include "library/RunController.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

#include <exception>
#include <utility>

namespace zul {
namespace {

// The values go to the main thread at most this often.
constexpr std::chrono::milliseconds kProgressInterval{10};

}  // namespace

void ProgressBatch::send(RunController* controller, std::function<void(RunController&)> call,
                         bool wait) {
    if (controller == nullptr) {
        return;
    }
    if (wait) {
        flush();
        // Capturing call and controller by reference holds only because invokeBlocking returns
        // after the lambda has run.
        platform::MainThread::invokeBlocking([&] { call(*controller); });
        return;
    }
    m_pending.push_back([controller, call = std::move(call)] { call(*controller); });
    // m_sent starts at the clock's epoch, so the first send normally flushes at once; later ones
    // flush when 10 ms have passed since the last flush.
    if (std::chrono::steady_clock::now() - m_sent >= kProgressInterval) {
        flush();
    }
}

void ProgressBatch::flush() {
    if (m_pending.empty()) {
        return;
    }
    m_sent = std::chrono::steady_clock::now();
    // exchange moves the queue into the lambda and leaves m_pending empty for the next batch.
    platform::MainThread::invokeQueued([calls = std::exchange(m_pending, {})] {
        for (const std::function<void()>& progress : calls) {
            // A call that throws is logged, and the rest of the batch still runs.
            try {
                progress();
            } catch (const std::exception& e) {
                platform::log(QStringLiteral("A progress value could not be shown: %1")
                                  .arg(QString::fromUtf8(e.what())));
            }
        }
    });
}

}  // namespace zul
