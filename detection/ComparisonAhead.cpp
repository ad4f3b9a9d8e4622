// The pool's items follow the order in which the exact pass compares: group by
// group, and inside a digest group member by member (a digest per item keeps
// every thread busy when one group is large), while a byte group is one item
// because its files are read side by side. take() hands a group over once all
// its items are done; items not yet started by then are done on the calling
// thread, so the pass never waits for a thread that is not working for it.
#include "detection/ComparisonAhead.h"

#include "platform/Log.h"

#include <exception>

namespace zul {
namespace {

constexpr std::size_t kItemsAheadPerThread = 4;

bool makesDigests(std::int64_t hashType) {
    return hashType >= 0 && hashType <= 3;
}

}  // namespace

ComparisonAhead::ComparisonAhead(std::vector<Group> groups, Work work, RunController& appDelegate,
                                 unsigned threads)
    : m_groups(std::move(groups)), m_work(std::move(work)) {
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        const Group& group = m_groups[g];
        if (group.byBytes) {
            m_jobs.push_back({g, 0});
        } else if (makesDigests(group.hashType)) {
            for (std::size_t m = 0; m < group.files.size(); ++m) {
                if (group.files[m]) {
                    m_jobs.push_back({g, m});
                }
            }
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

ComparisonAhead::Done ComparisonAhead::run(const Job& job) const {
    const Group& group = m_groups[job.group];
    Done done;
    if (group.byBytes) {
        std::vector<QString> paths;
        paths.reserve(group.files.size());
        for (const std::optional<QString>& file : group.files) {
            paths.push_back(file.value_or(QString()));
        }
        done.sets = m_work.identicalFiles(paths);
    } else {
        done.digest = m_work.digestFile(*group.files[job.member], group.hashType);
    }
    return done;
}

ComparisonAhead::Result ComparisonAhead::take() {
    const std::size_t g = m_nextGroup++;
    const Group& group = m_groups.at(g);
    Result result;
    if (group.byBytes) {
        result.sets.assign(group.files.size(), -1);
    } else {
        result.digests.resize(group.files.size());
    }
    for (; m_nextJob < m_jobs.size() && m_jobs[m_nextJob].group == g; ++m_nextJob) {
        const Job& job = m_jobs[m_nextJob];
        try {
            Done done = m_pool->take(m_nextJob);
            if (group.byBytes) {
                if (done.sets.size() == result.sets.size()) {
                    result.sets = std::move(done.sets);
                }
            } else {
                result.digests[job.member] = std::move(done.digest);
            }
        } catch (const std::exception& e) {
            // The pass reads the file itself, as it would without this work.
            platform::log(
                QStringLiteral("Reading ahead failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return result;
}

}  // namespace zul
