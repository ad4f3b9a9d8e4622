// Hashing ahead for the analysis of a run.
//
// The run thread keeps doing everything in the order it always did: polls,
// progress, the requests to the photo application, the stored hashes. Only
// the decoding and hashing of the files moves to the pool, which works on
// the files the loaded per-photo lists name, at most two pictures a thread
// ahead of the run. A file the pool cannot read yet (the user may still be
// asked for read access) is left to the run, and so is a photo whose file
// the photo application names differently by the time the run gets there.
#include "detection/HashPrefetch.h"

#include "platform/Log.h"
#include "platform/RegularFile.h"

namespace zul {

unsigned HashPrefetch::poolSize(unsigned threads) {
    return threads == 0 ? platform::OrderedPrefetch<Item>::defaultThreads() : threads;
}

HashPrefetch::HashPrefetch(std::vector<QString> files, unsigned threads, MayStart mayStart,
                           Stop stop)
    : m_files(std::move(files)),
      m_stop(std::move(stop)),
      m_unwanted(std::make_unique<std::atomic<bool>[]>(m_files.size())),
      m_prefetch(
          m_files.size(), [this](std::size_t i) { return work(i); }, poolSize(threads),
          2 * static_cast<std::size_t>(poolSize(threads)), std::move(mayStart)) {}

HashPrefetch::~HashPrefetch() {
    m_prefetch.stop();
}

VozarEZ& HashPrefetch::threadHasher() {
    std::lock_guard lock(m_hashersMutex);
    std::unique_ptr<VozarEZ>& hasher = m_hashers[std::this_thread::get_id()];
    if (hasher == nullptr) {
        hasher = std::make_unique<VozarEZ>();
        hasher->setStop(m_stop);
    }
    return *hasher;
}

HashPrefetch::Item HashPrefetch::work(std::size_t i) {
    Item item;
    const QString& file = m_files[i];
    if (m_unwanted[i].load() || file.isEmpty() || !platform::RegularFile(file).isOpen()) {
        return item;  // left to the run, which may have the user grant access first
    }
    item.outcome = threadHasher().hashOutcome(QUrl::fromLocalFile(file), false);
    item.hashed = true;
    return item;
}

std::uint64_t HashPrefetch::visualHash(std::size_t i, const QUrl& url, VozarEZ& own) {
    const bool expected = !m_files[i].isEmpty() && url.toLocalFile() == m_files[i];
    if (!expected) {
        m_unwanted[i] = true;
    }
    const Item item = m_prefetch.take(i);
    if (!expected || !item.hashed) {
        return own.visualHash(url, false);
    }
    if (!item.outcome.logLine.isEmpty()) {
        platform::log(item.outcome.logLine);
    }
    return item.outcome.hash;
}

void HashPrefetch::skip(std::size_t i) {
    m_unwanted[i] = true;
    m_prefetch.take(i);
}

}  // namespace zul
