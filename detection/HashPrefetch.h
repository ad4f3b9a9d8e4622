#pragma once

#include "detection/VozarEZ.h"
#include "platform/OrderedPrefetch.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zul {

// Visual hashes worked out ahead on a pool of threads, for a run that visits
// its photos one by one in order and asks the photo application for each
// photo's file as it goes. The pool hashes the file each photo is expected to
// have (from the per-photo lists loaded before); the run still makes every
// request itself, and takes a hash worked out ahead only when the file the
// photo application gave is that very file. Otherwise it hashes the given
// file itself. Each pool thread has a VozarEZ of its own.
class HashPrefetch {
public:
    using MayStart = std::function<bool()>;

    using Stop = std::function<bool()>;

    // files[i]: the file photo i is expected to have, empty when photo i is
    // not expected to be hashed. `threads` 0: one per core. While `mayStart`
    // says no (a paused or cancelled run), the pool starts no new picture;
    // once `stop` says yes (a cancelled run), the pool gives up the pictures
    // it is decoding.
    HashPrefetch(std::vector<QString> files, unsigned threads, MayStart mayStart, Stop stop = {});
    ~HashPrefetch();
    HashPrefetch(const HashPrefetch&) = delete;
    HashPrefetch& operator=(const HashPrefetch&) = delete;

    // The visual hash of photo i, whose file the photo application gave as
    // `url`: as visualHash(url, false) of `own` would give it, with its log
    // line written now. Photos are asked for in order, each once (by this or
    // by skip).
    std::uint64_t visualHash(std::size_t i, const QUrl& url, VozarEZ& own);
    // Photo i is not hashed.
    void skip(std::size_t i);

    // How many threads the pool has (for `threads` as given to the constructor).
    static unsigned poolSize(unsigned threads);

private:
    struct Item {
        bool hashed = false;  // false: left to the run
        VozarEZ::Outcome outcome;
    };
    Item work(std::size_t i);
    VozarEZ& threadHasher();

    std::vector<QString> m_files;
    Stop m_stop;
    // Set before an item is taken that the run does not want worked out.
    std::unique_ptr<std::atomic<bool>[]> m_unwanted;
    std::mutex m_hashersMutex;
    std::map<std::thread::id, std::unique_ptr<VozarEZ>> m_hashers;
    // Last: its threads use the members above, and it joins them first.
    platform::OrderedPrefetch<Item> m_prefetch;
};

}  // namespace zul
