// The walk these comparisons stand for (the plain walk): for each member p in
// ascending order and each later member q, compare p with q; on a match add
// both to the hash-duplicate set and show the count. A byte comparison that
// matches also gives p the text of its own index when it has none, and q the
// text of p. A digest comparison first gives each member it compares its
// digest as its text when it has none (reading it again while it stays empty).
//
// Byte comparison. A member whose set is known matches exactly the later
// members of its set; the members whose set is not known are compared through
// the files, as the plain walk does and in its order. Once the first member
// of a set has had its turn, every later member of the set is in the
// hash-duplicate set with that member's text, so the matches of their own
// turns change nothing and are left out. Only a match through the files that
// writes to a member of a known set (a file that could not be read before and
// can now) makes the next turn of that set walk its members again.
//
// Digest comparison. Members are classed by their text: a member matches the
// later members of its class, and the later members still without a text are
// read again in its turn, as the plain walk does. A class's members that are
// in the hash-duplicate set already change nothing when matched again, so a
// turn visits only the later members of the class not in it yet (and, for a
// member not in it itself, the first later member of its class).
//
// So a group of k members costs O(k), plus the reads the plain walk makes of
// files whose result is not known beforehand (up to k for each such file). The
// count is sent only when it changes: the matches left out would have sent the
// count already shown.
#include "detection/SizeGroupWalk.h"

#include "platform/NullPlaceholder.h"

#include <algorithm>

namespace zul {
namespace {

void insertSorted(std::vector<std::size_t>& positions, std::size_t p) {
    if (positions.empty() || positions.back() < p) {
        positions.push_back(p);
    } else {
        positions.insert(std::upper_bound(positions.begin(), positions.end(), p), p);
    }
}

std::size_t firstAfter(const std::vector<std::size_t>& positions, std::size_t p) {
    return static_cast<std::size_t>(std::upper_bound(positions.begin(), positions.end(), p) -
                                    positions.begin());
}

}  // namespace

SizeGroupWalk::SizeGroupWalk(const std::vector<std::uint64_t>& group, const ImageArray& images,
                             IndexSet& taggedHashes, RunController& appDelegate,
                             std::optional<std::uint64_t>& countShown)
    : m_group(group),
      m_images(images),
      m_taggedHashes(taggedHashes),
      m_appDelegate(appDelegate),
      m_countShown(countShown) {
    m_texts.reserve(group.size());
    for (std::uint64_t index : group) {
        m_texts.push_back(platform::textOrEmpty(images[index]->fileHash()));
    }
}

void SizeGroupWalk::setText(std::size_t p, const QString& text) {
    m_texts[p] = text;
    m_images[m_group[p]]->setFileHash(text);
}

void SizeGroupWalk::showCount() {
    const std::uint64_t count = m_taggedHashes.count();
    if (m_countShown != count) {
        m_countShown = count;
        m_appDelegate.setHashDuplicateCount(count);
    }
}

bool SizeGroupWalk::compareByBytes(const std::vector<std::int64_t>& sets, const Files& files) {
    const std::size_t k = m_group.size();
    m_sets.assign(k, -1);
    m_nextInSet.assign(k, k);
    m_unsettled.assign(k, 1);
    std::vector<std::size_t> lastOfSet(k, k);
    for (std::size_t p = 0; p < k; ++p) {
        const std::int64_t set = sets.size() == k ? sets[p] : -1;
        if (set < 0 || static_cast<std::size_t>(set) > p) {
            m_unknown.push_back(p);
            continue;
        }
        m_sets[p] = set;
        std::size_t& last = lastOfSet[static_cast<std::size_t>(set)];
        if (last < k) {
            m_nextInSet[last] = p;
        }
        last = p;
    }
    for (std::size_t p = 0; p < k; ++p) {
        if (!byteTurn(p, files)) {
            return false;
        }
    }
    return true;
}

bool SizeGroupWalk::byteTurn(std::size_t p, const Files& files) {
    const std::size_t k = m_group.size();
    files.comparing(p);
    if (m_sets[p] < 0) {
        for (std::size_t q = p + 1; q < k; ++q) {
            if (!compareThroughFiles(p, q, files)) {
                return false;
            }
        }
        return true;
    }
    const auto set = static_cast<std::size_t>(m_sets[p]);
    std::size_t member = m_unsettled[set] != 0 ? m_nextInSet[p] : k;
    for (std::size_t u = firstAfter(m_unknown, p); member < k || u < m_unknown.size();) {
        if (u < m_unknown.size() && (member >= k || m_unknown[u] < member)) {
            if (!compareThroughFiles(p, m_unknown[u++], files)) {
                return false;
            }
        } else {
            byteMatch(p, member, false);
            member = m_nextInSet[member];
        }
    }
    m_unsettled[set] = 0;
    return true;
}

bool SizeGroupWalk::compareThroughFiles(std::size_t p, std::size_t q, const Files& files) {
    if (!files.goOn()) {
        return false;
    }
    files.comparing(q);
    if (files.sameFiles(p, q)) {
        byteMatch(p, q, true);
    }
    return true;
}

void SizeGroupWalk::byteMatch(std::size_t p, std::size_t q, bool throughFiles) {
    m_taggedHashes.add(m_group[p]);
    m_taggedHashes.add(m_group[q]);
    if (m_texts[p].isEmpty()) {
        setText(p, QString::number(m_group[p]));
    }
    setText(q, m_texts[p]);
    if (throughFiles && m_sets[q] >= 0) {
        m_unsettled[static_cast<std::size_t>(m_sets[q])] = 1;
    }
    showCount();
}

bool SizeGroupWalk::compareByDigest(const Files& files) {
    m_classOf.reserve(static_cast<qsizetype>(m_group.size()));
    for (std::size_t p = 0; p < m_group.size(); ++p) {
        if (m_texts[p].isEmpty()) {
            m_empty.push_back(p);
        } else {
            join(p);
        }
    }
    for (std::size_t p = 0; p < m_group.size(); ++p) {
        if (!digestTurn(p, files)) {
            return false;
        }
    }
    return true;
}

void SizeGroupWalk::join(std::size_t p) {
    std::size_t& number = m_classOf[m_texts[p]];
    if (number == 0) {
        m_classes.emplace_back();
        number = m_classes.size();
    }
    DigestClass& digestClass = m_classes[number - 1];
    insertSorted(digestClass.members, p);
    if (!tagged(p)) {
        insertSorted(digestClass.untagged, p);
    }
}

bool SizeGroupWalk::fetchDigest(std::size_t p, const Files& files) {
    if (!files.goOn()) {
        return false;
    }
    files.comparing(p);
    const std::optional<QString> digest = files.digest(p);
    if (!digest) {
        return false;
    }
    setText(p, *digest);
    return true;
}

bool SizeGroupWalk::digestTurn(std::size_t p, const Files& files) {
    files.comparing(p);
    const bool read = m_texts[p].isEmpty();
    if (read) {
        if (!fetchDigest(p, files)) {
            return false;
        }
        if (!m_texts[p].isEmpty()) {
            join(p);
        }
    }
    std::vector<std::size_t> fetched;
    if (!matchLater(p, files, fetched)) {
        return false;
    }
    for (std::size_t q : fetched) {
        join(q);
    }
    if (read || !fetched.empty()) {
        std::erase_if(m_empty, [&](std::size_t q) { return q <= p || !m_texts[q].isEmpty(); });
    }
    return true;
}

bool SizeGroupWalk::matchLater(std::size_t p, const Files& files,
                               std::vector<std::size_t>& fetched) {
    const std::size_t k = m_group.size();
    const QString h = m_texts[p];
    const std::vector<std::size_t> empties(m_empty.begin() + firstAfter(m_empty, p), m_empty.end());
    static const std::vector<std::size_t> none;
    DigestClass* const digestClass = h.isEmpty() ? nullptr : &m_classes[m_classOf.value(h) - 1];
    const std::vector<std::size_t>& untagged = digestClass ? digestClass->untagged : none;
    std::size_t first = k;
    if (digestClass && !tagged(p)) {
        const std::size_t at = firstAfter(digestClass->members, p);
        first = at < digestClass->members.size() ? digestClass->members[at] : k;
    }
    std::size_t e = 0;
    for (std::size_t u = firstAfter(untagged, p);;) {
        const std::size_t fromEmpty = e < empties.size() ? empties[e] : k;
        const std::size_t fromClass = first < k ? first : u < untagged.size() ? untagged[u] : k;
        if (fromEmpty == k && fromClass == k) {
            break;
        }
        if (fromEmpty < fromClass) {
            ++e;
            if (!fetchDigest(fromEmpty, files)) {
                return false;
            }
            if (!m_texts[fromEmpty].isEmpty()) {
                fetched.push_back(fromEmpty);
                if (m_texts[fromEmpty] == h) {
                    digestMatch(p, fromEmpty);
                }
            }
            continue;
        }
        first = k;
        if (u < untagged.size() && untagged[u] == fromClass) {
            ++u;
        }
        digestMatch(p, fromClass);
    }
    if (digestClass) {
        // Its later members are all in the set now; the earlier ones are
        // never compared again.
        digestClass->untagged.clear();
    }
    return true;
}

void SizeGroupWalk::digestMatch(std::size_t p, std::size_t q) {
    m_taggedHashes.add(m_group[p]);
    m_taggedHashes.add(m_group[q]);
    showCount();
}

}  // namespace zul
