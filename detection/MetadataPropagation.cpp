// Propagation works set by set over the sets of identical photos (grouped by
// fileHash once, see DuplicateSets), ratings first, then comments, so that
// comments are chosen by the ratings just written.
//
// Comments by rating: the walk keeps the best rating seen so far; a better one
// replaces the merged text with its member's comment, an equal one merges its
// comment in. The walk starts below every rating (highest-rated) or above
// every rating (lowest-rated), so the first member always counts: a set whose
// members are all rated below 0 keeps their comments instead of losing them.
// For ratings 0 to 5 this is the same as starting at 0 or at 5.

#include "detection/MetadataPropagation.h"

#include "detection/DuplicateSets.h"
#include "library/SBUtils-iPhoto.h"

#include <algorithm>
#include <limits>

namespace zul {

MetadataPropagation::MetadataPropagation(SBUtils& sbutils) : m_sbutils(sbutils) {}

void MetadataPropagation::propagateMetaData(const IndexSet& taggedHashes, bool propagateComments,
                                            std::int64_t propCommentsOption,
                                            const ImageArray& images, bool propagateRatings,
                                            std::int64_t propRatingsOption,
                                            RunController& appDelegate) {
    if (!propagateComments && !propagateRatings) {
        return;
    }
    appDelegate.setProcessingText(QStringLiteral("Propagating MetaData"));
    appDelegate.setCurrentText(QString::number(taggedHashes.count()));
    for (const std::vector<std::uint64_t>& duplicates : DuplicateSets::form(taggedHashes, images)) {
        this->propagateRatings(duplicates, images, propRatingsOption, propagateRatings);
        this->propagateComments(duplicates, images, propCommentsOption, propagateComments);
    }
}

void MetadataPropagation::propagateRatings(const std::vector<std::uint64_t>& duplicates,
                                           const ImageArray& images, std::int64_t propRatingsOption,
                                           bool propagateRatings) {
    if (!propagateRatings) {
        return;
    }
    std::vector<std::int64_t> ratings;
    ratings.reserve(duplicates.size());
    for (std::uint64_t member : duplicates) {
        ratings.push_back(m_sbutils.imageRating(images[member]->photo()));
    }
    const std::int64_t rating = chosenRating(ratings, propRatingsOption);
    for (std::uint64_t member : duplicates) {
        m_sbutils.setImageRating(images[member]->photo(), rating);
    }
}

void MetadataPropagation::propagateComments(const std::vector<std::uint64_t>& duplicates,
                                            const ImageArray& images,
                                            std::int64_t propCommentsOption,
                                            bool propagateComments) {
    if (!propagateComments) {
        return;
    }
    const QString merged = mergedComment(
        duplicates.size(), propCommentsOption,
        [&](std::size_t k) { return m_sbutils.imageRating(images[duplicates[k]]->photo()); },
        [&](std::size_t k) { return m_sbutils.imageComment(images[duplicates[k]]->photo()); });
    for (std::uint64_t member : duplicates) {
        m_sbutils.setImageComment(images[member]->photo(), merged);
    }
}

std::int64_t MetadataPropagation::chosenRating(const std::vector<std::int64_t>& ratings,
                                               std::int64_t propRatingsOption) {
    std::int64_t highest = 0;
    std::int64_t lowest = 5;
    for (std::int64_t rating : ratings) {
        highest = std::max(highest, rating);
        lowest = std::min(lowest, rating);
    }
    return propRatingsOption != 0 ? lowest : highest;
}

QString MetadataPropagation::mergedComment(std::size_t memberCount, std::int64_t propCommentsOption,
                                           const std::function<std::int64_t(std::size_t)>& ratingOf,
                                           const std::function<QString(std::size_t)>& commentOf) {
    QString merged;
    if (propCommentsOption != 0 && propCommentsOption != 1) {
        for (std::size_t k = 0; k < memberCount; ++k) {
            mergeComment(merged, commentOf(k));
        }
        return merged;
    }
    const bool highest = propCommentsOption == 0;
    std::int64_t best = highest ? std::numeric_limits<std::int64_t>::min()
                                : std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 0; k < memberCount; ++k) {
        const std::int64_t rating = ratingOf(k);
        if (rating == best) {
            mergeComment(merged, commentOf(k));
        } else if (highest ? rating > best : rating < best) {
            merged = commentOf(k);
            best = rating;
        }
    }
    return merged;
}

void MetadataPropagation::mergeComment(QString& merged, const QString& comment) {
    if (comment.isEmpty() || merged.contains(comment)) {
        return;
    }
    merged = merged.isEmpty() ? comment : comment + QLatin1Char('\n') + merged;
}

}  // namespace zul
