// File operations on photo files. Nothing here keeps state, so every function
// may run on any thread. The one that needs the user, fileExists, carries the
// read-access request to the main thread and waits for it (or makes it at
// once when it already runs there), then tests the file again.
//
// compareFiles streams both files through two large blocks and stops at the
// first difference. identicalFiles reads the files of one size side by side
// in large chunks, splitting them into sets of equal bytes as it goes: first
// the head of each file, then its tail (where a file with a trailer added
// differs), then the rest front to back. A file leaves the reading once no
// other file can still equal it, so a group of k files that differ early
// costs k small reads, not k² whole files, and each file is read at most
// once. Memory stays at one chunk per file in play; files are never held
// whole.
#include "library/helpers.h"

#include "library/RegularFile.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NullPlaceholder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {
namespace {

// Bytes compared first at each end of a file.
constexpr std::int64_t kEndSize = 64 * 1024;
constexpr std::size_t kChunkSize = 512 * 1024;
constexpr std::size_t kSmallestChunk = 4 * 1024;
// Chunk memory of one call, spread over the files in play.
constexpr std::size_t kChunkBudget = 64 * 1024 * 1024;
// Files kept open at once; a larger group reopens a file for each read.
constexpr std::size_t kOpenAtOnce = 64;
// Files of one set compared with each other directly; more are hashed first.
constexpr std::size_t kCompareAllUpTo = 16;

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// One file of identicalFiles.
struct Member {
    std::size_t position = 0;
    RegularFile file;
};

// The stretches of a file of `size` bytes in the order they are compared:
// head, tail, then the rest, none longer than `chunk`.
std::vector<std::pair<std::int64_t, std::size_t>> readingOrder(std::int64_t size,
                                                               std::size_t chunk) {
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    const std::int64_t end = std::min<std::int64_t>(kEndSize, static_cast<std::int64_t>(chunk));
    const std::int64_t head = std::min(size, end);
    if (head > 0) {
        order.emplace_back(0, static_cast<std::size_t>(head));
    }
    const std::int64_t tailStart = std::max(head, size - end);
    if (tailStart < size) {
        order.emplace_back(tailStart, static_cast<std::size_t>(size - tailStart));
    }
    for (std::int64_t at = head; at < tailStart;) {
        const auto length = static_cast<std::size_t>(
            std::min<std::int64_t>(tailStart - at, static_cast<std::int64_t>(chunk)));
        order.emplace_back(at, length);
        at += static_cast<std::int64_t>(length);
    }
    return order;
}

// Splits files by the bytes of one stretch each (`bytes(k)` of file k of
// `set`): the parts of equal bytes, in the order of their first file. A large
// set is bucketed by a hash of the bytes first, so that each file is compared
// with the few files that may be equal, not with every part.
std::vector<std::vector<Member*>> partsOfEqualBytes(
    const std::vector<Member*>& set, const std::function<const char*(std::size_t)>& bytes,
    std::size_t length) {
    std::vector<std::vector<Member*>> parts;
    std::vector<const char*> firsts;
    std::unordered_multimap<std::size_t, std::size_t> partsByHash;
    const bool bucketed = set.size() > kCompareAllUpTo;
    for (std::size_t k = 0; k < set.size(); ++k) {
        const char* const mine = bytes(k);
        if (mine == nullptr) {
            continue;
        }
        const auto same = [&](std::size_t p) { return std::memcmp(firsts[p], mine, length) == 0; };
        std::optional<std::size_t> part;
        std::size_t hash = 0;
        if (bucketed) {
            hash = std::hash<std::string_view>()(std::string_view(mine, length));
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

// Reads `length` bytes of a member's file at `offset`: the byte count, or -1.
// With `keepOpen` false the file is opened for the read only.
std::int64_t readStretch(Member& m, const QString& path, bool keepOpen, std::int64_t offset,
                         char* bytes, std::size_t length) {
    if (!m.file.isOpen()) {
        RegularFile again(path);
        if (!again.isOpen() || !again.sameFileAs(m.file)) {
            return -1;
        }
        m.file = std::move(again);
    }
    const std::int64_t got = m.file.readAt(offset, bytes, length);
    if (!keepOpen) {
        m.file.close();
    }
    return got;
}

// Splits `candidates` (distinct files of one size, in position order) into
// sets of equal bytes; writes each file's set (its first position) into
// `sets`, or leaves -1 for a file that fails to read or does not end where
// its size says.
void splitBySize(std::vector<Member*> candidates, const std::vector<QString>& paths, bool keepOpen,
                 std::vector<std::int64_t>& sets) {
    const std::int64_t size = candidates.front()->file.size();
    const std::size_t chunk =
        std::clamp(kChunkBudget / candidates.size(), kSmallestChunk, kChunkSize);
    std::vector<std::vector<Member*>> open{std::move(candidates)};
    const auto single = [&sets](const Member& m) {
        sets[m.position] = static_cast<std::int64_t>(m.position);
    };
    for (const auto& [offset, length] : readingOrder(size, chunk)) {
        std::vector<std::vector<Member*>> next;
        for (const std::vector<Member*>& set : open) {
            char* const buffers = RegularFile::threadBuffer(set.size() * length);
            const auto bytes = [&](std::size_t k) -> const char* {
                Member& m = *set[k];
                char* const mine = buffers + k * length;
                // A read error, or a file that shrank, leaves the file to -1.
                return readStretch(m, paths[m.position], keepOpen, offset, mine, length) ==
                               static_cast<std::int64_t>(length)
                           ? mine
                           : nullptr;
            };
            for (std::vector<Member*>& part : partsOfEqualBytes(set, bytes, length)) {
                if (part.size() == 1) {
                    single(*part.front());
                } else {
                    next.push_back(std::move(part));
                }
            }
        }
        open = std::move(next);
        if (open.empty()) {
            return;
        }
    }
    // Files found equal must end where their size says (a file that grew
    // since, or one whose size is not what it holds, is left to -1).
    char end = 0;
    for (std::vector<Member*>& set : open) {
        std::erase_if(set, [&](Member* m) {
            return readStretch(*m, paths[m->position], keepOpen, size, &end, 1) != 0;
        });
        for (const Member* m : set) {
            sets[m->position] = static_cast<std::int64_t>(set.front()->position);
        }
    }
}

// Only a regular file counts as a photo's file: a FIFO, a device or a
// folder at the path is no file (and reading a FIFO could block for good).
bool regularFileExists(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(nativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void helpers::deleteFile(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

void helpers::hashFile(const QString& path) {
    platform::log(QStringLiteral("In class method hashFile. filePathName="));
    platform::log(path);
}

bool helpers::compareFiles(const QString& pathA, const QString& pathB) {
    RegularFile a(pathA);
    RegularFile b(pathB);
    if (!a.isOpen() || !b.isOpen()) {
        return false;
    }
    if (a.sameFileAs(b)) {
        return true;
    }
    if (a.size() != b.size()) {
        return false;
    }
    char* const blockA = RegularFile::threadBuffer(2 * kChunkSize);
    char* const blockB = blockA + kChunkSize;
    for (;;) {
        const std::int64_t gotA = a.read(blockA, kChunkSize);
        const std::int64_t gotB = b.read(blockB, kChunkSize);
        if (gotA < 0 || gotB < 0 || gotA != gotB) {
            return false;
        }
        if (gotA == 0) {
            return true;
        }
        if (std::memcmp(blockA, blockB, static_cast<std::size_t>(gotA)) != 0) {
            return false;
        }
    }
}

std::vector<std::int64_t> helpers::identicalFiles(const std::vector<QString>& paths) {
    const std::size_t n = paths.size();
    std::vector<std::int64_t> sets(n, -1);
    std::vector<Member> members(n);
    const bool keepOpen = n <= kOpenAtOnce;
    // Files of one size, each file once (a file named twice is identical to
    // itself without reading).
    std::map<std::int64_t, std::vector<Member*>> bySize;
    std::vector<std::size_t> sameAs(n);
    for (std::size_t i = 0; i < n; ++i) {
        Member& m = members[i];
        m.position = i;
        m.file = RegularFile(paths[i]);
        sameAs[i] = i;
        if (!m.file.isOpen()) {
            continue;
        }
        std::vector<Member*>& ofSize = bySize[m.file.size()];
        const auto earlier = std::find_if(ofSize.begin(), ofSize.end(), [&](const Member* other) {
            return other->file.sameFileAs(m.file);
        });
        if (earlier != ofSize.end()) {
            sameAs[i] = (*earlier)->position;
            m.file.close();
            continue;
        }
        ofSize.push_back(&m);
        if (!keepOpen) {
            m.file.close();  // keeps what fstat said; reopened to read
        }
    }
    for (auto& [size, candidates] : bySize) {
        if (candidates.size() == 1) {
            sets[candidates.front()->position] =
                static_cast<std::int64_t>(candidates.front()->position);
        } else {
            splitBySize(std::move(candidates), paths, keepOpen, sets);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (sameAs[i] != i) {
            sets[i] = sets[sameAs[i]];
        }
    }
    return sets;
}

bool helpers::fileReadable(const QString& path) {
    return !path.isEmpty() &&
           ::faccessat(AT_FDCWD, nativePath(path).constData(), R_OK, AT_EACCESS) == 0;
}

QString helpers::readAccessFolder(const QString& path) {
    for (const QLatin1String package :
         {QLatin1String(".aplibrary"), QLatin1String(".photolibrary")}) {
        const qsizetype at = path.indexOf(package);
        if (at >= 0) {
            return path.left(at + package.size());
        }
    }
    return path;
}

bool helpers::fileExists(const QVariant& path, RunController* appDelegate) {
    if (path.typeId() != QMetaType::QString) {
        return false;  // absent, or the null placeholder: names no file
    }
    const QString text = path.toString();
    if (!regularFileExists(text)) {
        return false;
    }
    if (fileReadable(text)) {
        return true;
    }
    if (appDelegate != nullptr) {
        const QString folder = readAccessFolder(text);
        platform::MainThread::invokeBlocking([&] { appDelegate->userSelectedFiles(folder); });
    }
    return fileReadable(text);
}

}  // namespace zul
