#pragma once

#include "library/RunController.h"
#include "library/helpers.h"
#include "platform/OrderedPrefetch.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zul {

// The file work of the exact pass, done ahead on a pool of threads (one per
// core) while the pass walks its groups: the digest of each member of a group
// compared by digest, and the sets of identical files of a group compared
// byte for byte. The pass takes each group's results in the order it compares
// the groups, and uses them in place of reading the files itself.
//
// The work asks the user nothing: a file that cannot be read right now gets
// no result, and the pass reads it itself when it comes to it, as it would
// without this work. Pausing the run stops the pool from starting more work,
// and cancelling it ends the comparison under way at its next read; the
// destructor lets started work end and joins the threads, so a cancelled
// pass leaves nothing running.
class ComparisonAhead {
public:
    // A group as the pass will compare it: its members' files (none for a
    // photo without one, or whose file need not be read) and how.
    struct Group {
        std::vector<std::optional<QString>> files;
        std::int64_t fileSize = 0;  // of each file, as recorded
        bool byBytes = false;
        std::int64_t hashType = 0;  // for a group compared by digest
    };
    struct Work {
        std::function<QString(const QString& path, std::int64_t hashType)> digestFile;
        std::function<std::vector<std::int64_t>(const std::vector<QString>& paths,
                                                const helpers::ReadHooks& hooks)>
            identicalFiles;
        std::function<helpers::FileHead(const QString& path)> fileHead;
        std::function<std::vector<std::int64_t>(const std::vector<QString>& paths,
                                                const std::vector<helpers::FileHead>& heads,
                                                const helpers::ReadHooks& hooks)>
            identicalFilesWithHeads;
    };
    // What the pass does while it waits for the work of its group.
    struct Waiting {
        // false when the run was cancelled; returns once it is not paused.
        std::function<bool()> goOn;
        // The member whose file is being read.
        std::function<void(std::size_t member)> reading;
    };

    ComparisonAhead(std::vector<Group> groups, Work work, RunController& appDelegate,
                    unsigned threads);
    ~ComparisonAhead();
    ComparisonAhead(const ComparisonAhead&) = delete;
    ComparisonAhead& operator=(const ComparisonAhead&) = delete;

    // Moves on to the next group (the first call: the first group).
    void nextGroup();
    // The digest of `member` of the current group, waiting for it if need
    // be; "" when it was not read ahead (or could not be), or was taken
    // already. Members are asked for in ascending order.
    QString digest(std::size_t member);
    // The sets of identical files of the current group, compared byte for
    // byte, as helpers::identicalFiles gives them (empty: none worked out);
    // none when the run was cancelled meanwhile.
    std::optional<std::vector<std::int64_t>> sets(const Waiting& waiting);

private:
    // One item of the pool: the digests or the heads of the files of
    // members first .. end - 1, or the sets of a whole group.
    enum class Kind { Digest, Head, Sets };
    struct Job {
        Kind kind;
        std::size_t group;
        std::size_t first;
        std::size_t end;
    };
    struct Done {
        std::vector<QString> digests;  // member first + i at i
        std::vector<helpers::FileHead> heads;
        std::vector<std::int64_t> sets;
    };
    void addJobs(Kind kind, std::size_t g);
    Done run(const Job& job) const;
    // The next job, when it is one of the current group.
    const Job* nextJob() const;
    // Takes the next job; a failure of the work counts as no result.
    Done takeJob();
    std::optional<std::vector<std::int64_t>> setsOfHeads(const Group& group,
                                                         const Waiting& waiting);

    std::vector<Group> m_groups;
    Work m_work;
    RunController& m_appDelegate;
    std::vector<Job> m_jobs;
    // The member each group's Sets job reads now.
    std::unique_ptr<std::atomic<std::size_t>[]> m_readingAt;
    std::size_t m_group = 0;  // the current group + 1 (0 before the first)
    std::size_t m_nextJob = 0;
    // The digests of the job taken last, while they are being asked for.
    std::optional<Job> m_taken;
    Done m_takenDone;
    std::unique_ptr<platform::OrderedPrefetch<Done>> m_pool;
};

}  // namespace zul
