#pragma once

#include "library/RunController.h"
#include "platform/OrderedPrefetch.h"

#include <QString>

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
// without this work. Pausing the run stops the pool from starting more work;
// the destructor lets started work end and joins the threads, so a cancelled
// pass leaves nothing running.
class ComparisonAhead {
public:
    // A group as the pass will compare it: its members' files (none for a
    // photo without one) and how.
    struct Group {
        std::vector<std::optional<QString>> files;
        bool byBytes = false;
        std::int64_t hashType = 0;  // for a group compared by digest
    };
    // What was worked out for one group, member by member: for a digest
    // group its digest ("" for none), for a byte group its set of identical
    // files (the position of the set's first member, or -1 for none).
    struct Result {
        std::vector<QString> digests;
        std::vector<std::int64_t> sets;
    };
    struct Work {
        std::function<QString(const QString& path, std::int64_t hashType)> digestFile;
        std::function<std::vector<std::int64_t>(const std::vector<QString>& paths)> identicalFiles;
    };

    ComparisonAhead(std::vector<Group> groups, Work work, RunController& appDelegate,
                    unsigned threads);
    ~ComparisonAhead();
    ComparisonAhead(const ComparisonAhead&) = delete;
    ComparisonAhead& operator=(const ComparisonAhead&) = delete;

    // The results of the next group, waiting for them if need be.
    Result take();

private:
    // One item of the pool: a member of a digest group, or a whole byte group.
    struct Job {
        std::size_t group;
        std::size_t member;
    };
    struct Done {
        QString digest;
        std::vector<std::int64_t> sets;
    };
    Done run(const Job& job) const;

    std::vector<Group> m_groups;
    Work m_work;
    std::vector<Job> m_jobs;
    std::size_t m_nextGroup = 0;
    std::size_t m_nextJob = 0;
    std::unique_ptr<platform::OrderedPrefetch<Done>> m_pool;
};

}  // namespace zul
