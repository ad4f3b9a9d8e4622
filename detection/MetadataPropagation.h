#pragma once

#include "detection/IndexSet.h"
#include "library/Image.h"
#include "library/RunController.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zul {

class SBUtils;

// Gives every photo of each set of identical photos the same rating and the
// same comment, so that whichever copy the user keeps carries them.
class MetadataPropagation {
public:
    explicit MetadataPropagation(SBUtils& sbutils);

    void propagateMetaData(const IndexSet& taggedHashes, bool propagateComments,
                           std::int64_t propCommentsOption, const ImageArray& images,
                           bool propagateRatings, std::int64_t propRatingsOption,
                           RunController& appDelegate);
    void propagateRatings(const std::vector<std::uint64_t>& duplicates, const ImageArray& images,
                          std::int64_t propRatingsOption, bool propagateRatings);
    void propagateComments(const std::vector<std::uint64_t>& duplicates, const ImageArray& images,
                           std::int64_t propCommentsOption, bool propagateComments);

    // The rating every member gets: option 0 the highest (at least 0), any
    // other option the lowest (at most 5).
    static std::int64_t chosenRating(const std::vector<std::int64_t>& ratings,
                                     std::int64_t propRatingsOption);
    // The comment every member gets, for `memberCount` members read in order
    // through `ratingOf` and `commentOf` (each asked only when needed).
    static QString mergedComment(std::size_t memberCount, std::int64_t propCommentsOption,
                                 const std::function<std::int64_t(std::size_t)>& ratingOf,
                                 const std::function<QString(std::size_t)>& commentOf);
    // Adds `comment` in front of `merged` unless it is empty or already
    // occurs in it.
    static void mergeComment(QString& merged, const QString& comment);

private:
    SBUtils& m_sbutils;
};

}  // namespace zul
