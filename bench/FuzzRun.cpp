/*
 * Drives a fuzzing run batch by batch. makeBatch damages starting pictures into work files and
 * turns each file into two tasks. readBatch hands the tasks to the supervisor's child processes
 * and sorts what comes back, and finishBatch adds the "accepted, not hashed" check, appends to
 * results.tsv and deletes the work files. A task id encodes file and reader as index * 2 + reader
 * slot, so recordOf, keep and finishBatch find a read's record in m_files from the id alone.
 * printSummary reads the records and counters that run fills, so it belongs after run.
 */
#include "bench/FuzzRun.h"

#include "bench/PictureMutator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace zul::bench {
namespace {

namespace fs = std::filesystem;
using Reader = PictureReads::Reader;

// The order fixes each reader's slot: Hash is slot 0 and Import slot 1, matching reads[0] and
// reads[1] in finishBatch and printSummary. The index * 2 + r encoding relies on there being
// exactly these two entries.
constexpr Reader kReaders[] = {Reader::Hash, Reader::Import};

// The fault of a file that the import check accepts and the hash cannot
// read: it would be imported and never hashed.
constexpr const char* kAcceptedNotHashed = "accepted, not hashed";

// Reads the whole file as raw bytes; a path that cannot be opened gives back an empty string
// rather than throwing.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Checks the stream only after the write, so a short or failed write throws and stops the run
// instead of leaving a task that points to a broken file.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A child's output as kept: a decoder that writes a warning for every row of
// a forged height writes many megabytes; its start and end tell enough.
std::string shortened(const std::string& output) {
    // Keeps 256 KiB from each end. For example, a 2 MiB output keeps 262144 bytes at each end and
    // notes 1572864 bytes left out, while any output up to 512 KiB is kept whole.
    constexpr std::size_t kEnds = 256 * 1024;
    if (output.size() <= 2 * kEnds) {
        return output;
    }
    return output.substr(0, kEnds) + "\n[... " + std::to_string(output.size() - 2 * kEnds) +
           " bytes left out ...]\n" + output.substr(output.size() - kEnds);
}

// The index is zero-padded to six digits so names sort by index: index 42 of "a.png" gives
// "000042-a.png", and indices past 999999 just grow wider. The picture's name keeps its extension,
// and the index keeps names apart in the shared work folder.
std::string fileName(std::uint64_t index, const std::string& picture) {
    char number[32];
    std::snprintf(number, sizeof number, "%06llu-", static_cast<unsigned long long>(index));
    return number + picture;
}

// Rounds to whole MiB, so 1536 KiB prints as "2 MiB".
std::string mib(long kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(kib) / 1024.0);
    return text;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

}  // namespace

// m_supervisor is built from m_options.out and m_options.limits after the options were moved in;
// this works only because m_options is declared before m_supervisor. Every starting picture is
// held in memory, and m_files is sized to count up front so that recordOf can index any task id
// made later.
FuzzRun::FuzzRun(Options options, std::vector<fs::path> pictures, std::string program)
    : m_options(std::move(options)),
      m_supervisor(std::move(program), m_options.out / "work", m_options.limits),
      m_work(m_options.out / "work"),
      m_kept(m_options.out / "kept") {
    for (const fs::path& picture : pictures) {
        m_pictures.push_back(readBytes(picture));
        m_pictureNames.push_back(picture.filename().string());
    }
    if (m_pictures.empty()) {
        throw std::runtime_error("no pictures to start from");
    }
    fs::create_directories(m_work);
    fs::create_directories(m_kept);
    m_files.resize(m_options.count);
}

// results.tsv is truncated and given its header once, and finishBatch appends to it after each
// batch. Batches cover [first, last): count 1000 with batchFiles 250 gives four batches, ending
// with "files 1000/1000". A stop signal prevents the next batch, but the batch under way still
// goes through finishBatch. The logged fault totals are cumulative.
void FuzzRun::run(std::ostream& log) {
    const auto start = std::chrono::steady_clock::now();
    std::ofstream(m_options.out / "results.tsv", std::ios::trunc)
        << "file\tpicture\tmutations\treader\toutcome\twall s\tcpu s\tpeak KiB\tfault\n";
    for (std::uint64_t first = 0; first < m_options.count && !FuzzSupervisor::stopRequested();
         first += m_options.batchFiles) {
        const std::uint64_t last = std::min(m_options.count, first + m_options.batchFiles);
        readBatch(makeBatch(first, last));
        finishBatch(first, last);
        m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        log << "files " << last << "/" << m_options.count << ", " << seconds(m_seconds)
            << ", faults:";
        const std::map<std::string, std::size_t> faults = faultCounts();
        for (const auto& [fault, count] : faults) {
            log << " " << fault << " " << count << ";";
        }
        log << (faults.empty() ? " none" : "") << std::endl;
    }
}

std::vector<FuzzBatch::Task> FuzzRun::makeBatch(std::uint64_t first, std::uint64_t last) {
    std::vector<FuzzBatch::Task> tasks;
    for (std::uint64_t index = first; index < last; ++index) {
        // Seeded from the random start and this file's index only, so a file does not depend on
        // batch size or on the files made before it.
        PictureMutator::Random random(m_options.randomStart, index);
        const std::size_t picture = random.below(m_pictures.size());
        // The chosen picture always matches its own type, so sameType is never empty and below()
        // gets a positive size.
        std::vector<std::size_t> sameType;
        for (std::size_t i = 0; i < m_pictures.size(); ++i) {
            if (PictureMutator::typeOf(m_pictures[i]) ==
                PictureMutator::typeOf(m_pictures[picture])) {
                sameType.push_back(i);
            }
        }
        const std::size_t donor = sameType[random.below(sameType.size())];
        const PictureMutator::Mutated mutated =
            PictureMutator::mutate(m_pictures[picture], m_pictures[donor], random);
        FileRecord& file = m_files[index];
        file.name = fileName(index, m_pictureNames[picture]);
        file.picture = m_pictureNames[picture];
        file.mutations = mutated.description;
        writeBytes(m_work / file.name, mutated.bytes);
        // Both tasks point to the same work file; the hash read gets id index * 2 and the import
        // check gets index * 2 + 1.
        for (std::size_t r = 0; r < std::size(kReaders); ++r) {
            tasks.push_back({index * 2 + r, kReaders[r], (m_work / file.name).string()});
        }
    }
    return tasks;
}

// Reverses the id encoding: task 85 is file 42, reads[1], which is the import check.
FuzzRun::ReadRecord& FuzzRun::recordOf(std::uint64_t task) {
    return m_files[task / 2].reads[task % 2];
}

// The fault is cleared first because a lone re-read calls this again and must replace the batch's
// record. Only outcomes that start with "exception:" become a fault here.
void FuzzRun::record(const FuzzSupervisor::Done& done) {
    ReadRecord& read = recordOf(done.task);
    read.read = true;
    read.outcome = done.read.outcome;
    read.wallSeconds = done.read.wallSeconds;
    read.cpuSeconds = done.read.cpuSeconds;
    read.peakKiB = done.peakKiB;
    read.fault.clear();
    if (read.outcome.rfind("exception:", 0) == 0) {
        read.fault = "exception";
    }
}

// A batch's child may end early; what it did not start goes to the next
// child, what was under way (or looked heavy or slow) is read again alone.
void FuzzRun::readBatch(std::vector<FuzzBatch::Task> tasks) {
    // Each pass runs the remaining tasks in one child and shrinks the list to the tasks that child
    // never got to.
    while (!tasks.empty() && !FuzzSupervisor::stopRequested()) {
        const FuzzSupervisor::End end = m_supervisor.run(tasks, m_options.threads);
        ++m_children;
        m_childPeakKiB = std::max(m_childPeakKiB, end.childPeakKiB);
        if (end.stopped) {
            return;
        }
        std::set<std::uint64_t> done;
        for (const FuzzSupervisor::Done& read : end.done) {
            record(read);
            done.insert(read.task);
        }
        const std::set<std::uint64_t> underWay(end.underWay.begin(), end.underWay.end());
        const std::set<std::uint64_t> heavy(end.heavy.begin(), end.heavy.end());
        const std::set<std::uint64_t> hung(end.hung.begin(), end.hung.end());
        // A crashed child that finished nothing and had nothing under way gives no task to blame,
        // and repeating it would not progress, so the run ends with the child's output.
        if (done.empty() && underWay.empty() && end.crashed()) {
            throw std::runtime_error("the child reads nothing (" + end.how() + "):\n" + end.output);
        }
        std::vector<FuzzBatch::Task> next;
        std::vector<FuzzBatch::Task> underWayAtFailure;
        // Each task falls into one case. A finished task is read again alone only when it was
        // marked heavy or was slower than slowSeconds. A hung task is always read again alone. A
        // task under way at a crash or at the memory limit goes to readUnderWayAtFailure.
        // Everything else goes to the next pass, including tasks never started.
        for (const FuzzBatch::Task& task : tasks) {
            if (done.count(task.id)) {
                if (heavy.count(task.id) || recordOf(task.id).wallSeconds > m_options.slowSeconds) {
                    readAlone(task);
                }
            } else if (hung.count(task.id)) {
                readAlone(task);
            } else if (underWay.count(task.id) && (end.crashed() || end.overMemoryLimit)) {
                underWayAtFailure.push_back(task);
            } else {
                next.push_back(task);
            }
        }
        readUnderWayAtFailure(underWayAtFailure, end);
        tasks = std::move(next);
    }
}

// The reads under way when a child crashed or passed the memory limit, each
// read again alone. When none of them fails alone, they failed together:
// each is kept as such, with the child's output.
void FuzzRun::readUnderWayAtFailure(const std::vector<FuzzBatch::Task>& underWay,
                                    const FuzzSupervisor::End& end) {
    // failedAlone starts true for an empty list so that nothing is kept. readAlone sits on the
    // left of || so that it runs for every task. If three reads under way at a crash all succeed
    // alone, each is kept as "crash beside others"; if one crashes alone, none is kept as beside
    // others.
    bool failedAlone = underWay.empty();
    for (const FuzzBatch::Task& task : underWay) {
        failedAlone = !readAlone(task) || failedAlone;
    }
    // Skipped after a stop, because a stopped readAlone returns true and would make unfinished
    // reads look like a joint failure.
    if (!failedAlone && !FuzzSupervisor::stopRequested()) {
        for (const FuzzBatch::Task& task : underWay) {
            keep(task.id, end.crashed() ? "crash beside others" : "memory limit beside others",
                 end.output);
        }
    }
}

// Passing true asks for thread stacks if this read hangs. A stopped child returns true and leaves
// the record untouched. When the read finishes, its lone record replaces the batch one and is kept
// for at most one reason, checked in order: fault, heavy, slow. When the child dies first, the
// outcome becomes crash or how(), peakKiB takes the child's peak, wall time becomes the hang limit
// only for a hang, and false is returned.
bool FuzzRun::readAlone(const FuzzBatch::Task& task) {
    const FuzzSupervisor::End lone = m_supervisor.run({task}, 1, true);
    ++m_children;
    m_childPeakKiB = std::max(m_childPeakKiB, lone.childPeakKiB);
    if (lone.stopped) {
        return true;
    }
    ReadRecord& read = recordOf(task.id);
    read.read = true;
    if (!lone.done.empty()) {
        record(lone.done.front());
        if (!read.fault.empty()) {
            keep(task.id, read.fault, {});
        } else if (read.peakKiB > m_options.limits.heavyKiB) {
            keep(task.id, "heavy", {});
        } else if (read.wallSeconds > m_options.slowSeconds) {
            keep(task.id, "slow", {});
        }
        return true;
    }
    read.outcome = lone.crashed() ? "crash: " + lone.how() : lone.how();
    read.peakKiB = lone.childPeakKiB;
    read.wallSeconds = lone.hung.empty() ? 0 : m_options.limits.hangSeconds;
    keep(task.id, lone.crashed() ? "crash" : lone.how(), lone.output);
    return false;
}

// The file is copied to the kept folder only on its first keep. Every call appends its own
// kept.tsv row, and a call with output overwrites that reader's log file.
void FuzzRun::keep(std::uint64_t task, const std::string& fault, const std::string& output) {
    FileRecord& file = m_files[task / 2];
    ReadRecord& read = recordOf(task);
    read.fault = fault;
    if (!file.kept) {
        fs::copy_file(m_work / file.name, m_kept / file.name, fs::copy_options::overwrite_existing);
        file.kept = true;
    }
    const char* reader = PictureReads::name(kReaders[task % 2]);
    if (!output.empty()) {
        writeBytes(m_kept / (file.name + "." + reader + ".log"), shortened(output));
    }
    std::ofstream(m_kept / "kept.tsv", std::ios::app)
        << file.name << '\t' << reader << '\t' << fault << '\t' << read.outcome << '\t'
        << read.wallSeconds << '\t' << read.peakKiB << '\t' << file.mutations << '\n';
}

// An import read counts as accepted but not hashed when both readers ran, the import check had no
// fault and said "accepted", and the hash's outcome is anything but "thumbnails". The fault is put
// on the import read through id index * 2 + 1. Work files are removed afterwards, since kept ones
// were already copied, and unread slots write no row.
void FuzzRun::finishBatch(std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t index = first; index < last; ++index) {
        const FileRecord& file = m_files[index];
        const ReadRecord& hash = file.reads[0];
        const ReadRecord& import = file.reads[1];
        if (hash.read && import.read && import.fault.empty() && import.outcome == "accepted" &&
            hash.outcome != "thumbnails") {
            keep(index * 2 + 1, kAcceptedNotHashed, {});
        }
    }
    std::ofstream results(m_options.out / "results.tsv", std::ios::app);
    for (std::uint64_t index = first; index < last; ++index) {
        const FileRecord& file = m_files[index];
        fs::remove(m_work / file.name);
        for (std::size_t r = 0; r < std::size(kReaders); ++r) {
            const ReadRecord& read = file.reads[r];
            if (read.read) {
                results << file.name << '\t' << file.picture << '\t' << file.mutations << '\t'
                        << PictureReads::name(kReaders[r]) << '\t' << read.outcome << '\t'
                        << read.wallSeconds << '\t' << read.cpuSeconds << '\t' << read.peakKiB
                        << '\t' << read.fault << '\n';
            }
        }
    }
}

// Counts over all of m_files, so each call gives running totals for the whole run so far.
std::map<std::string, std::size_t> FuzzRun::faultCounts() const {
    std::map<std::string, std::size_t> counts;
    for (const FileRecord& file : m_files) {
        for (const ReadRecord& read : file.reads) {
            if (!read.fault.empty()) {
                ++counts[read.fault];
            }
        }
    }
    return counts;
}

// Files with neither read are skipped, so a stopped run reports only the files it reached. A file
// with one read still adds both slots, the unread one with an empty outcome and zeros.
void FuzzRun::printSummary(std::ostream& out) const {
    std::uint64_t files = 0;
    const std::map<std::string, std::size_t> faults = faultCounts();
    std::array<std::map<std::string, std::size_t>, 2> kinds;
    std::vector<std::tuple<double, std::uint64_t, std::size_t>> slowest;
    std::tuple<long, std::uint64_t, std::size_t> peak{0, 0, 0};
    std::size_t kept = 0;
    for (std::uint64_t index = 0; index < m_files.size(); ++index) {
        const FileRecord& file = m_files[index];
        if (!file.reads[0].read && !file.reads[1].read) {
            continue;
        }
        ++files;
        kept += file.kept ? 1 : 0;
        for (std::size_t r = 0; r < 2; ++r) {
            const ReadRecord& read = file.reads[r];
            ++kinds[r][PictureReads::kind(read.outcome)];
            slowest.emplace_back(read.wallSeconds, index, r);
            peak = std::max(peak, std::make_tuple(read.peakKiB, index, r));
        }
    }
    // Sorting through reverse iterators gives descending order; equal times go to the larger
    // index, then reader. The top ten are kept.
    std::sort(slowest.rbegin(), slowest.rend());
    slowest.resize(std::min<std::size_t>(slowest.size(), 10));

    out << "\nrandom start " << m_options.randomStart << ": " << files
        << " files, each read by the hash's decoder and by the import check (" << m_options.threads
        << " threads a child, " << m_children << " children), in " << seconds(m_seconds) << "\n";
    for (std::size_t r = 0; r < 2; ++r) {
        std::vector<std::pair<std::size_t, std::string>> sorted;
        for (const auto& [kind, count] : kinds[r]) {
            sorted.push_back({count, kind});
        }
        // Sorts each reader's outcome kinds by count, largest first, with ties ordered by kind
        // name in reverse.
        std::sort(sorted.rbegin(), sorted.rend());
        out << (r == 0 ? "hash decoder:\n" : "import check:\n");
        for (const auto& [count, kind] : sorted) {
            out << "  " << count << "\t" << kind << "\n";
        }
    }
    out << "faults (each read again alone before it counts; heavy: its child's peak passed "
        << mib(m_options.limits.heavyKiB) << ", slow: over " << seconds(m_options.slowSeconds)
        << "):";
    if (faults.empty()) {
        out << " none";
    }
    for (const auto& [fault, count] : faults) {
        out << "\n  " << count << "\t" << fault;
    }
    out << "\nslowest reads (wall, cpu, peak of the process, reader, file, outcome):\n";
    for (const auto& [wall, index, r] : slowest) {
        const ReadRecord& read = m_files[index].reads[r];
        out << "  " << seconds(wall) << "\t" << seconds(read.cpuSeconds) << "\t"
            << mib(read.peakKiB) << "\t" << PictureReads::name(kReaders[r]) << "\t"
            << m_files[index].name << "\t" << read.outcome << "\n";
    }
    const auto& [peakKiB, peakIndex, peakReader] = peak;
    out << "peak memory: " << mib(peakKiB) << " (VmHWM of the child around "
        << PictureReads::name(kReaders[peakReader]) << " of " << m_files[peakIndex].name
        << "); largest resident size of a child seen: " << mib(m_childPeakKiB) << "\n";
    out << "kept: " << kept << " files in " << m_kept.string() << " (kept.tsv); every read in "
        << (m_options.out / "results.tsv").string() << "\n";
}

}  // namespace zul::bench
