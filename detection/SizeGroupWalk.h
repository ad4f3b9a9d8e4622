#pragma once

#include "detection/IndexSet.h"
#include "library/Image.h"
#include "library/RunController.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zul {

// The comparisons of one size group: every member in ascending order is
// compared with the later members, byte for byte or by file digest, with the
// matches, fileHash texts, counts and file reads of that walk, in its order;
// but the members a member matches are looked up, not found by visiting every
// later member, so a group of k members costs O(k) plus its files' reads.
class SizeGroupWalk {
public:
    // How the walk reaches the members' files; `position` is a member's place
    // in the group.
    struct Files {
        // Asked before each file is read or waited for: false when the run
        // was cancelled (the walk stops); returns once it is not paused.
        std::function<bool()> goOn;
        // The member being compared, for the progress shown.
        std::function<void(std::size_t position)> comparing;
        // The digest of a member's file, "" when it cannot be read; nothing
        // when the run was cancelled while it was being read.
        std::function<std::optional<QString>(std::size_t position)> digest;
        // Whether two members' files are identical.
        std::function<bool(std::size_t a, std::size_t b)> sameFiles;
    };

    // `countShown`: the hash duplicate count the controller shows, sent again
    // only when it changes.
    SizeGroupWalk(const std::vector<std::uint64_t>& group, const ImageArray& images,
                  IndexSet& taggedHashes, RunController& appDelegate,
                  std::optional<std::uint64_t>& countShown);

    // Byte comparison. `sets`: the sets of identical files known beforehand
    // (entry: the position of the set's first member; -1 where the file is
    // to be compared through `sameFiles`), or empty when none are known.
    // False when the run was cancelled.
    bool compareByBytes(const std::vector<std::int64_t>& sets, const Files& files);
    // Digest comparison. False when the run was cancelled.
    bool compareByDigest(const Files& files);

private:
    // Members of one digest text: all of them, and those not in the
    // hash-duplicate set, in position order.
    struct DigestClass {
        std::vector<std::size_t> members;
        std::vector<std::size_t> untagged;
    };

    bool byteTurn(std::size_t p, const Files& files);
    bool compareThroughFiles(std::size_t p, std::size_t q, const Files& files);
    void byteMatch(std::size_t p, std::size_t q, bool throughFiles);

    bool digestTurn(std::size_t p, const Files& files);
    // Reads the later members still without a text and matches them, and
    // the later members of p's class not in the hash-duplicate set yet (and,
    // while p is not in it, the first later member of its class); the
    // members that got a text go into `fetched`.
    bool matchLater(std::size_t p, const Files& files, std::vector<std::size_t>& fetched);
    bool fetchDigest(std::size_t p, const Files& files);
    void join(std::size_t p);
    void digestMatch(std::size_t p, std::size_t q);

    bool tagged(std::size_t p) const { return m_taggedHashes.contains(m_group[p]); }
    void setText(std::size_t p, const QString& text);
    void showCount();

    const std::vector<std::uint64_t>& m_group;
    const ImageArray& m_images;
    IndexSet& m_taggedHashes;
    RunController& m_appDelegate;
    std::optional<std::uint64_t>& m_countShown;
    // Each member's fileHash text, as the walk left it.
    std::vector<QString> m_texts;

    // Byte comparison: each member's set (-1 unknown), the next member of
    // its set, the members compared through the files, and the sets whose
    // later members may not carry their first member's text yet.
    std::vector<std::int64_t> m_sets;
    std::vector<std::size_t> m_nextInSet;
    std::vector<std::size_t> m_unknown;
    std::vector<char> m_unsettled;

    // Digest comparison: members without a text, and the classes of texts
    // (by number, from 1).
    std::vector<std::size_t> m_empty;
    QHash<QString, std::size_t> m_classOf;
    std::vector<DigestClass> m_classes;
};

}  // namespace zul
