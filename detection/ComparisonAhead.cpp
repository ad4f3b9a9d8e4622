// The pool's items follow the order in which the exact pass compares: group by
// group, and inside a group member by member. A group compared by digest has
// items of a few members each (small items keep every thread busy when one
// group is large; an item holds as many files as make about 1 MiB, so that
// small files do not cost a hand-over each). A group compared byte for byte
// is one item when its files can be read side by side; a larger one has items
// that read the heads of its members' files, so that every thread reads for
// it, and the pass then compares the files whose heads are equal itself
// (helpers::identicalFilesWithHeads).
//
// The pass takes the items in order; an item not yet started by then is done
// on the calling thread, so the pass never waits for a thread that is not
// working for it. The pass polls the run before each item it takes, and an
// item asks whether the run was cancelled before each file it reads (a byte
// comparison before each read), so a cancel ends the pass within one file's
// work whatever the size of the group.
#include "detection/ComparisonAhead.h"

#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace zul {
namespace {

constexpr std::size_t kItemsAheadPerThread = 4;
// The files of one item: about this many bytes, within these bounds.
constexpr std::int64_t kItemBytes = 1024 * 1024;
constexpr std::int64_t kMostFilesPerItem = 64;
// How often the pass, waiting for the sets of a group, looks which file is
// being read.
constexpr std::chrono::milliseconds kLookEvery{100};

bool makesDigests(std::int64_t hashType) {
    return hashType >= 0 && hashType <= 3;
}

bool readsHeads(const ComparisonAhead::Group& group) {
    return group.byBytes && group.files.size() > helpers::kSideBySide;
}

}  // namespace

ComparisonAhead::ComparisonAhead(std::vector<Group> groups, Work work, RunController& appDelegate,
                                 unsigned threads)
    : m_groups(std::move(groups)),
      m_work(std::move(work)),
      m_appDelegate(appDelegate),
      m_readingAt(std::make_unique<std::atomic<std::size_t>[]>(m_groups.size())) {
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        const Group& group = m_groups[g];
        if (group.byBytes && !readsHeads(group)) {
            m_jobs.push_back({Kind::Sets, g, 0, group.files.size()});
        } else if (group.byBytes) {
            addJobs(Kind::Head, g);
        } else if (makesDigests(group.hashType)) {
            addJobs(Kind::Digest, g);
        }
    }
    m_pool = std::make_unique<platform::OrderedPrefetch<Done>>(
        m_jobs.size(), [this](std::size_t i) { return run(m_jobs[i]); }, threads,
        kItemsAheadPerThread * std::max(threads, 1U),
        [&appDelegate] { return !appDelegate.paused() && !appDelegate.cancelled(); });
}

ComparisonAhead::~ComparisonAhead() {
    m_pool->stop();
}

void ComparisonAhead::addJobs(Kind kind, std::size_t g) {
    const Group& group = m_groups[g];
    const auto perItem = static_cast<std::size_t>(std::clamp<std::int64_t>(
        kItemBytes / std::max<std::int64_t>(group.fileSize, 1), 1, kMostFilesPerItem));
    const std::size_t n = group.files.size();
    for (std::size_t m = 0; m < n;) {
        if (!group.files[m]) {
            ++m;
            continue;
        }
        Job job{kind, g, m, m};
        for (std::size_t files = 0; job.end < n && files < perItem; ++job.end) {
            files += group.files[job.end] ? 1 : 0;
        }
        m_jobs.push_back(job);
        m = job.end;
    }
}

ComparisonAhead::Done ComparisonAhead::run(const Job& job) const {
    const Group& group = m_groups[job.group];
    Done done;
    switch (job.kind) {
        case Kind::Digest:
            done.digests.resize(job.end - job.first);
            for (std::size_t m = job.first; m < job.end && !m_appDelegate.cancelled(); ++m) {
                if (group.files[m]) {
                    done.digests[m - job.first] =
                        m_work.digestFile(*group.files[m], group.hashType);
                }
            }
            break;
        case Kind::Head:
            done.heads.resize(job.end - job.first);
            for (std::size_t m = job.first; m < job.end && !m_appDelegate.cancelled(); ++m) {
                if (group.files[m]) {
                    done.heads[m - job.first] = m_work.fileHead(*group.files[m]);
                }
            }
            break;
        case Kind::Sets: {
            std::vector<QString> paths;
            paths.reserve(group.files.size());
            for (const std::optional<QString>& file : group.files) {
                paths.push_back(file.value_or(QString()));
            }
            std::atomic<std::size_t>& readingAt = m_readingAt[job.group];
            done.sets = m_work.identicalFiles(
                paths,
                {[this] { return m_appDelegate.cancelled(); },
                 [&readingAt](std::size_t at) { readingAt.store(at, std::memory_order_relaxed); }});
            break;
        }
    }
    return done;
}

const ComparisonAhead::Job* ComparisonAhead::nextJob() const {
    if (m_nextJob < m_jobs.size() && m_jobs[m_nextJob].group + 1 == m_group) {
        return &m_jobs[m_nextJob];
    }
    return nullptr;
}

ComparisonAhead::Done ComparisonAhead::takeJob() {
    const std::size_t index = m_nextJob++;
    const Job& job = m_jobs[index];
    Done done;
    try {
        done = m_pool->take(index);
    } catch (const std::exception& e) {
        // The pass reads the files itself, as it would without this work.
        platform::log(QStringLiteral("Reading ahead failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (job.kind == Kind::Digest) {
        done.digests.resize(job.end - job.first);
    } else if (job.kind == Kind::Head) {
        done.heads.resize(job.end - job.first);
    }
    return done;
}

void ComparisonAhead::nextGroup() {
    ++m_group;
    m_taken.reset();
    // What an earlier group left is taken first (the pass takes it all).
    while (m_nextJob < m_jobs.size() && m_jobs[m_nextJob].group + 1 < m_group) {
        takeJob();
    }
}

QString ComparisonAhead::digest(std::size_t member) {
    for (;;) {
        if (m_taken && member >= m_taken->first && member < m_taken->end) {
            return std::exchange(m_takenDone.digests[member - m_taken->first], QString());
        }
        const Job* job = nextJob();
        if (job == nullptr || job->kind != Kind::Digest || job->first > member) {
            return {};
        }
        m_taken = *job;
        m_takenDone = takeJob();
    }
}

std::optional<std::vector<std::int64_t>> ComparisonAhead::sets(const Waiting& waiting) {
    const Group& group = m_groups.at(m_group - 1);
    if (readsHeads(group)) {
        return setsOfHeads(group, waiting);
    }
    if (nextJob() == nullptr) {
        return std::vector<std::int64_t>();
    }
    while (!m_pool->waitFor(m_nextJob, kLookEvery)) {
        waiting.reading(m_readingAt[m_group - 1].load(std::memory_order_relaxed));
    }
    if (!waiting.goOn()) {
        return std::nullopt;
    }
    std::vector<std::int64_t> sets = takeJob().sets;
    if (sets.size() != group.files.size()) {
        if (!waiting.goOn()) {
            return std::nullopt;  // the comparison stopped for the cancel
        }
        sets.clear();
    }
    return sets;
}

std::optional<std::vector<std::int64_t>> ComparisonAhead::setsOfHeads(const Group& group,
                                                                      const Waiting& waiting) {
    std::vector<QString> paths(group.files.size());
    std::vector<helpers::FileHead> heads(group.files.size());
    for (std::size_t m = 0; m < group.files.size(); ++m) {
        paths[m] = group.files[m].value_or(QString());
    }
    for (const Job* job = nextJob(); job != nullptr; job = nextJob()) {
        if (!waiting.goOn()) {
            return std::nullopt;
        }
        waiting.reading(job->first);
        const std::size_t first = job->first;
        Done done = takeJob();
        std::move(done.heads.begin(), done.heads.end(), heads.begin() + first);
    }
    std::vector<std::int64_t> sets;
    try {
        sets = m_work.identicalFilesWithHeads(
            paths, heads, {[&waiting] { return !waiting.goOn(); }, waiting.reading});
    } catch (const std::exception& e) {
        platform::log(
            QStringLiteral("Comparing files failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (sets.size() != group.files.size()) {
        if (!waiting.goOn()) {
            return std::nullopt;
        }
        sets.clear();
    }
    return sets;
}

}  // namespace zul
