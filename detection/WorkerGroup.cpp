#include "detection/WorkerGroup.h"

#include "platform/Log.h"

#include <exception>

namespace zul {

WorkerGroup::~WorkerGroup() {
    join();
}

void WorkerGroup::submit(std::function<void()> worker) {
    m_threads.emplace_back([worker = std::move(worker)] {
        try {
            worker();
        } catch (const std::exception& e) {
            platform::log(
                QStringLiteral("Scan worker failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            platform::log(QStringLiteral("Scan worker failed"));
        }
    });
}

void WorkerGroup::join() {
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    m_threads.clear();
}

}  // namespace zul
