// The sets of identical files among files of one size. identicalFiles reads
// the files side by side in chunks, splitting them into sets of equal bytes
// as it goes: first the head of each file, then its tail (where a file with a
// trailer added differs), then the rest front to back. A file leaves the
// reading once no other file can still equal it, so a group of k files that
// differ early costs k small reads, not k² whole files.
//
// Memory does not grow with the number of files: at most kSideBySide files
// are read side by side (and kept open), in chunks that shrink as the set
// grows, down to 64 KiB. A larger set is first split by a hash of each
// file's stretch, read one file at a time into one chunk; files of equal
// hashes are then compared side by side again, or, when even they are too
// many (many copies of one file), each with the first of them, two chunks at
// a time, and so on for the next stretches while they stay equal. So one
// call holds at most kCallMemory of chunks, and all calls together at most
// kComparisonMemory: a call takes its chunk memory from a count shared by all
// threads before it allocates it, waiting while the others hold too much (it
// holds nothing while it waits, so no two calls wait for each other). For a
// large group the heads can be read beforehand, one file per item on a pool
// of threads (fileHead): then only files whose heads are equal are read
// again.
#include "library/IdenticalFiles.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace zul {
namespace {

// Bytes compared first at each end of a file.
constexpr std::int64_t kEndSize = IdenticalFiles::kHeadBytes;
// The reads of the middle of a file: as long as the memory of the set
// allows, within these bounds.
constexpr std::size_t kChunkSize = IdenticalFiles::kChunkSize;
constexpr std::size_t kSmallestChunk = 64 * 1024;
static_assert(IdenticalFiles::kSideBySide * kSmallestChunk <= IdenticalFiles::kCallMemory);
static_assert(IdenticalFiles::kSideBySide * (kEndSize + 1) <= IdenticalFiles::kCallMemory);
static_assert(2 * kChunkSize <= IdenticalFiles::kCallMemory);
static_assert(IdenticalFiles::kCallMemory <= IdenticalFiles::kComparisonMemory);
// Files of one set compared with each other directly; more are hashed first.
constexpr std::size_t kCompareAllUpTo = 16;

// A hash of bytes for bucketing (equal bytes, equal hashes; a collision
// only costs a comparison): four lanes of 64-bit words, multiplied and
// rotated, then mixed; the last words are padded with zeros (the length is
// part of the hash).
std::uint64_t hashOf(const char* bytes, std::size_t length) {
    constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15ULL;
    std::uint64_t lanes[4] = {length, kOdd, ~static_cast<std::uint64_t>(length),
                              0x632be59bd9b4e019ULL};
    const auto round = [&lanes](const char* block) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::uint64_t word = 0;
            std::memcpy(&word, block + 8 * i, 8);
            lanes[i] = std::rotl((lanes[i] ^ word) * kOdd, 27);
        }
    };
    std::size_t at = 0;
    for (; at + 32 <= length; at += 32) {
        round(bytes + at);
    }
    if (at < length) {
        char last[32] = {};
        std::memcpy(last, bytes + at, length - at);
        round(last);
    }
    std::uint64_t h = 0;
    for (const std::uint64_t lane : lanes) {
        h = (h ^ lane) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 29;
    }
    return h;
}

// The chunk memory of all identicalFiles calls.
struct ChunkMemory {
    std::mutex mutex;
    std::condition_variable freed;
    IdenticalFiles::ComparisonMemory state;

    static ChunkMemory& shared() {
        static ChunkMemory memory;
        return memory;
    }
    void take(std::size_t bytes) {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] { return state.inUse + bytes <= IdenticalFiles::kComparisonMemory; });
        state.inUse += bytes;
        state.highWater = std::max(state.highWater, state.inUse);
    }
    void giveBack(std::size_t bytes) {
        {
            std::lock_guard lock(mutex);
            state.inUse -= bytes;
        }
        freed.notify_all();
    }
};

// The chunks of one call, counted in ChunkMemory. Growing gives back what
// it holds before it waits for more.
class ChunkBuffer {
public:
    ChunkBuffer() = default;
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    ~ChunkBuffer() { drop(); }

    char* get(std::size_t bytes) {
        if (bytes > m_capacity) {
            drop();
            ChunkMemory::shared().take(bytes);
            m_capacity = bytes;
            m_bytes = std::make_unique_for_overwrite<char[]>(bytes);
        }
        return m_bytes.get();
    }

private:
    void drop() {
        m_bytes.reset();
        if (m_capacity > 0) {
            ChunkMemory::shared().giveBack(m_capacity);
            m_capacity = 0;
        }
    }

    std::unique_ptr<char[]> m_bytes;
    std::size_t m_capacity = 0;
};

// One file of identicalFiles.
struct Member {
    std::size_t position = 0;
    platform::RegularFile file;
    bool endSeen = false;  // its last stretch was read, and the file ended there
};

// A stretch of a file: where it starts, how many bytes.
struct Stretch {
    std::int64_t offset = 0;
    std::size_t length = 0;
};

// Files of one size still equal as far as they were read, and where the
// reading goes on: the head, the tail, then the middle from `at`.
struct Pending {
    enum class Stage { Head, Tail, Middle, Done };
    std::vector<Member*> files;  // in position order
    Stage stage = Stage::Head;
    std::int64_t at = 0;
    // Files expected to be equal in the next stretch too (of one hash of it,
    // or equal so far to the first of them): a large set is compared with its
    // first file instead of being split by a hash first.
    bool likelyEqual = false;
};

// Splits files by the bytes of one stretch each (`bytes(k)` of file k of
// `set`, null for a file that failed to read): the parts of equal bytes, in
// the order of their first file. A large set is bucketed by a hash of the
// bytes first, so that each file is compared with the few files that may be
// equal, not with every part.
std::vector<std::vector<Member*>> partsOfEqualBytes(
    const std::vector<Member*>& set, const std::function<const char*(std::size_t)>& bytes,
    std::size_t length) {
    std::vector<std::vector<Member*>> parts;
    std::vector<const char*> firsts;
    std::unordered_multimap<std::uint64_t, std::size_t> partsByHash;
    const bool bucketed = set.size() > kCompareAllUpTo;
    for (std::size_t k = 0; k < set.size(); ++k) {
        const char* const mine = bytes(k);
        if (mine == nullptr) {
            continue;
        }
        const auto same = [&](std::size_t p) { return std::memcmp(firsts[p], mine, length) == 0; };
        std::optional<std::size_t> part;
        std::uint64_t hash = 0;
        if (bucketed) {
            hash = hashOf(mine, length);
            const auto [from, to] = partsByHash.equal_range(hash);
            for (auto it = from; it != to && !part; ++it) {
                if (same(it->second)) {
                    part = it->second;
                }
            }
        } else {
            for (std::size_t p = 0; p < parts.size() && !part; ++p) {
                if (same(p)) {
                    part = p;
                }
            }
        }
        if (!part) {
            part = parts.size();
            parts.emplace_back();
            firsts.push_back(mine);
            if (bucketed) {
                partsByHash.emplace(hash, *part);
            }
        }
        parts[*part].push_back(set[k]);
    }
    return parts;
}

// Splits files of one size into sets of identical files, within the chunk
// memory of one call, and writes each file's set (the position of its first
// file) into `sets`; a file that fails to read, or does not end where its
// size says, is left to -1.
class SetSplitter {
public:
    SetSplitter(const std::vector<QString>& paths, const IdenticalFiles::ReadHooks& hooks,
                std::vector<std::int64_t>& sets)
        : m_paths(paths), m_hooks(hooks), m_sets(sets) {}

    // `files`: distinct files of one size, in position order. With
    // `keepOpen` their files stay open between reads (at most kSideBySide
    // files). False when the hooks stopped the call.
    bool split(std::vector<Member*> files, bool likelyEqual, bool keepOpen) {
        m_keepOpen = keepOpen;
        m_size = files.front()->file.size();
        std::vector<Pending> work;
        work.push_back({std::move(files), Pending::Stage::Head, 0, likelyEqual});
        while (!work.empty() && !m_stopped) {
            Pending set = std::move(work.back());
            work.pop_back();
            if (set.files.size() == 1) {
                single(*set.files.front());
                continue;
            }
            step(std::move(set), work);
        }
        return !m_stopped;
    }

    bool stopped() {
        if (!m_stopped && m_hooks.stopped && m_hooks.stopped()) {
            m_stopped = true;
        }
        return m_stopped;
    }

private:
    // Reads the next stretch of `set` and puts what is still to be read back
    // on `work`.
    void step(Pending set, std::vector<Pending>& work) {
        const bool sideBySide = set.files.size() <= IdenticalFiles::kSideBySide;
        const std::size_t chunk = sideBySide
                                      ? std::clamp(IdenticalFiles::kCallMemory / set.files.size(),
                                                   kSmallestChunk, kChunkSize)
                                      : kChunkSize;
        const std::optional<Stretch> stretch = nextStretch(set, chunk);
        if (!stretch) {
            finish(set.files);
            return;
        }
        if (sideBySide) {
            for (std::vector<Member*>& part : sideBySideParts(set.files, *stretch)) {
                work.push_back(after(std::move(part), set, *stretch));
            }
        } else if (!set.likelyEqual) {
            for (std::vector<Member*>& bucket : hashBuckets(set.files, *stretch)) {
                work.push_back({std::move(bucket), set.stage, set.at, true});
            }
        } else {
            // Many copies of one file: each read once a stretch. Those that
            // differ from the first are split by a hash again.
            auto [equal, rest] = againstFirst(set.files, *stretch);
            if (!equal.empty()) {
                Pending next = after(std::move(equal), set, *stretch);
                next.likelyEqual = true;
                work.push_back(std::move(next));
            }
            if (!rest.empty()) {
                work.push_back({std::move(rest), set.stage, set.at, false});
            }
        }
    }

    // The stretch `set` reads next, none once it has read the whole file.
    std::optional<Stretch> nextStretch(Pending& set, std::size_t chunk) const {
        const std::int64_t head = std::min(m_size, kEndSize);
        const std::int64_t tailStart = std::max(head, m_size - kEndSize);
        if (set.stage == Pending::Stage::Head) {
            if (head > 0) {
                return Stretch{0, static_cast<std::size_t>(head)};
            }
            set.stage = Pending::Stage::Tail;
        }
        if (set.stage == Pending::Stage::Tail) {
            if (tailStart < m_size) {
                return Stretch{tailStart, static_cast<std::size_t>(m_size - tailStart)};
            }
            set.stage = Pending::Stage::Middle;
            set.at = head;
        }
        if (set.stage == Pending::Stage::Middle && set.at < tailStart) {
            return Stretch{set.at, static_cast<std::size_t>(std::min<std::int64_t>(
                                       tailStart - set.at, static_cast<std::int64_t>(chunk)))};
        }
        set.stage = Pending::Stage::Done;
        return std::nullopt;
    }

    // `files`, found equal in `stretch` of `set`, to read on after it.
    Pending after(std::vector<Member*> files, const Pending& set, const Stretch& stretch) const {
        Pending next{std::move(files), set.stage, set.at, false};
        if (set.stage == Pending::Stage::Head) {
            next.stage = Pending::Stage::Tail;
        } else if (set.stage == Pending::Stage::Tail) {
            next.stage = Pending::Stage::Middle;
            next.at = std::min(m_size, kEndSize);
        } else {
            next.at = stretch.offset + static_cast<std::int64_t>(stretch.length);
        }
        return next;
    }

    // The bytes a read of `stretch` takes: one more for a stretch that ends
    // the file, to see that it ends there (at most kEndSize + 1).
    std::size_t room(const Stretch& stretch) const {
        return stretch.length +
               (stretch.offset + static_cast<std::int64_t>(stretch.length) == m_size ? 1 : 0);
    }

    // Reads `stretch` of a member's file into `bytes` (room(stretch) of
    // them): true when it all came (and the file ended with it, for the
    // last stretch).
    bool read(Member& m, const Stretch& stretch, char* bytes) {
        if (stopped()) {
            return false;
        }
        if (m_hooks.reading) {
            m_hooks.reading(m.position);
        }
        const std::size_t length = room(stretch);
        const std::int64_t got = readAt(m, stretch.offset, bytes, length);
        const bool all = got == static_cast<std::int64_t>(stretch.length);
        m.endSeen = m.endSeen || (all && length > stretch.length);
        return all;
    }

    // Reads at `offset`: the byte count, or -1. A closed file is opened for
    // the read (and closed again unless kept open), and must be the file
    // that was there at first.
    std::int64_t readAt(Member& m, std::int64_t offset, char* bytes, std::size_t length) {
        if (!m.file.isOpen()) {
            platform::RegularFile again(m_paths[m.position]);
            if (!again.isOpen() || !again.sameFileAs(m.file)) {
                return -1;
            }
            m.file = std::move(again);
        }
        const std::int64_t got = m.file.readAt(offset, bytes, length);
        if (!m_keepOpen) {
            m.file.close();
        }
        return got;
    }

    std::vector<std::vector<Member*>> sideBySideParts(const std::vector<Member*>& set,
                                                      const Stretch& stretch) {
        const std::size_t stride = room(stretch);
        char* const buffers = m_buffer.get(set.size() * stride);
        return partsOfEqualBytes(
            set,
            [&](std::size_t k) -> const char* {
                char* const mine = buffers + k * stride;
                return read(*set[k], stretch, mine) ? mine : nullptr;
            },
            stretch.length);
    }

    // The files of `set` by a hash of `stretch`: files alone in their bucket
    // are settled; the others come back in buckets of one hash.
    std::vector<std::vector<Member*>> hashBuckets(const std::vector<Member*>& set,
                                                  const Stretch& stretch) {
        char* const buffer = m_buffer.get(room(stretch));
        std::vector<std::vector<Member*>> buckets;
        std::unordered_map<std::uint64_t, std::size_t> bucketOf;
        for (Member* m : set) {
            if (!read(*m, stretch, buffer)) {
                continue;
            }
            const auto [it, added] =
                bucketOf.emplace(hashOf(buffer, stretch.length), buckets.size());
            if (added) {
                buckets.emplace_back();
            }
            buckets[it->second].push_back(m);
        }
        std::vector<std::vector<Member*>> shared;
        for (std::vector<Member*>& bucket : buckets) {
            if (bucket.size() == 1) {
                single(*bucket.front());
            } else {
                shared.push_back(std::move(bucket));
            }
        }
        return shared;
    }

    // The first file of `set` that reads, with the files equal to it in
    // `stretch`; and the files that differ from it.
    std::pair<std::vector<Member*>, std::vector<Member*>> againstFirst(
        const std::vector<Member*>& set, const Stretch& stretch) {
        char* const first = m_buffer.get(2 * room(stretch));
        char* const other = first + room(stretch);
        std::vector<Member*> equal;
        std::vector<Member*> rest;
        for (Member* m : set) {
            if (!read(*m, stretch, equal.empty() ? first : other)) {
                continue;
            }
            if (equal.empty() || std::memcmp(first, other, stretch.length) == 0) {
                equal.push_back(m);
            } else {
                rest.push_back(m);
            }
        }
        return {std::move(equal), std::move(rest)};
    }

    void single(const Member& m) { m_sets[m.position] = static_cast<std::int64_t>(m.position); }

    // Files found equal must end where their size says (a file that grew
    // since, or one whose size is not what it holds, is left to -1); most
    // were seen to end with their last stretch.
    void finish(std::vector<Member*> files) {
        char end = 0;
        std::erase_if(files, [&](Member* m) {
            return !m->endSeen && (stopped() || readAt(*m, m_size, &end, 1) != 0);
        });
        for (const Member* m : files) {
            m_sets[m->position] = static_cast<std::int64_t>(files.front()->position);
        }
    }

    const std::vector<QString>& m_paths;
    const IdenticalFiles::ReadHooks& m_hooks;
    std::vector<std::int64_t>& m_sets;
    ChunkBuffer m_buffer;
    bool m_keepOpen = false;
    bool m_stopped = false;
    std::int64_t m_size = 0;
};

// The sets of identical files among the files at `positions` of `paths`
// (each file once: a file named twice is identical to itself without
// reading); written into `sets`. `likelyEqual`: the files' heads have one
// hash already. False when the hooks stopped the call.
bool compareCandidates(const std::vector<std::size_t>& positions, const std::vector<QString>& paths,
                       bool likelyEqual, SetSplitter& splitter, std::vector<std::int64_t>& sets) {
    const bool keepOpen = positions.size() <= IdenticalFiles::kSideBySide;
    std::vector<Member> members(positions.size());
    std::map<std::int64_t, std::vector<Member*>> bySize;
    std::map<std::pair<dev_t, ino_t>, std::size_t> firstOfFile;
    std::vector<std::pair<std::size_t, std::size_t>> sameAs;  // position, that of its file
    for (std::size_t k = 0; k < positions.size(); ++k) {
        if (splitter.stopped()) {
            return false;
        }
        Member& m = members[k];
        m.position = positions[k];
        m.file = platform::RegularFile(paths[m.position]);
        if (!m.file.isOpen()) {
            continue;
        }
        const auto [it, added] = firstOfFile.emplace(
            std::pair(m.file.status().st_dev, m.file.status().st_ino), m.position);
        if (!added) {
            sameAs.emplace_back(m.position, it->second);
            m.file.close();
            continue;
        }
        bySize[m.file.size()].push_back(&m);
        if (!keepOpen) {
            m.file.close();  // keeps what fstat said; reopened to read
        }
    }
    for (auto& [size, files] : bySize) {
        if (!splitter.split(std::move(files), likelyEqual, keepOpen)) {
            return false;
        }
    }
    for (const auto& [position, file] : sameAs) {
        sets[position] = sets[file];
    }
    return true;
}

}  // namespace

IdenticalFiles::ComparisonMemory IdenticalFiles::comparisonMemory() {
    ChunkMemory& memory = ChunkMemory::shared();
    std::lock_guard lock(memory.mutex);
    return memory.state;
}

void IdenticalFiles::resetComparisonHighWater() {
    ChunkMemory& memory = ChunkMemory::shared();
    std::lock_guard lock(memory.mutex);
    memory.state.highWater = memory.state.inUse;
}

IdenticalFiles::FileHead IdenticalFiles::fileHead(const QString& path) {
    platform::RegularFile file(path);
    if (!file.isOpen()) {
        return {};
    }
    const std::int64_t length = std::min(file.size(), kHeadBytes);
    char* const buffer = platform::RegularFile::threadBuffer(static_cast<std::size_t>(length));
    if (file.readAt(0, buffer, static_cast<std::size_t>(length)) != length) {
        return {};
    }
    return {true, file.size(), hashOf(buffer, static_cast<std::size_t>(length))};
}

std::vector<std::int64_t> IdenticalFiles::identicalFiles(const std::vector<QString>& paths,
                                                         const ReadHooks& hooks) {
    if (paths.size() > kSideBySide) {
        std::vector<FileHead> heads;
        heads.reserve(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (hooks.stopped && hooks.stopped()) {
                return {};
            }
            if (hooks.reading) {
                hooks.reading(i);
            }
            heads.push_back(fileHead(paths[i]));
        }
        return identicalFilesWithHeads(paths, heads, hooks);
    }
    std::vector<std::int64_t> sets(paths.size(), -1);
    std::vector<std::size_t> positions(paths.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    SetSplitter splitter(paths, hooks, sets);
    if (!compareCandidates(positions, paths, false, splitter, sets)) {
        return {};
    }
    return sets;
}

std::vector<std::int64_t> IdenticalFiles::identicalFilesWithHeads(
    const std::vector<QString>& paths, const std::vector<FileHead>& heads, const ReadHooks& hooks) {
    std::vector<std::int64_t> sets(paths.size(), -1);
    // Files of equal heads, in position order.
    std::vector<std::vector<std::size_t>> buckets;
    // Heads of equal hashes but other sizes may share a bucket: the reading
    // parts them.
    std::unordered_map<std::uint64_t, std::size_t> bucketOf;
    for (std::size_t i = 0; i < paths.size() && i < heads.size(); ++i) {
        if (!heads[i].opened) {
            continue;
        }
        const auto [it, added] = bucketOf.emplace(
            heads[i].hash ^ (static_cast<std::uint64_t>(heads[i].size) * 0x9e3779b97f4a7c15ULL),
            buckets.size());
        if (added) {
            buckets.emplace_back();
        }
        buckets[it->second].push_back(i);
    }
    SetSplitter splitter(paths, hooks, sets);
    for (const std::vector<std::size_t>& bucket : buckets) {
        if (bucket.size() == 1) {
            sets[bucket.front()] = static_cast<std::int64_t>(bucket.front());
        } else if (!compareCandidates(bucket, paths, true, splitter, sets)) {
            return {};
        }
    }
    return sets;
}

}  // namespace zul
