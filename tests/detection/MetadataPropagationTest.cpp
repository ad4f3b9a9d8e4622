/*
 * Tests two helpers that merge a group's metadata. chosenRating picks one rating according to the
 * rating option. mergedComment joins the members' comments according to the comment option, and it
 * reads each rating and comment through the callbacks it is given.
 */
#include "detection/MetadataPropagation.h"

#include <gtest/gtest.h>

namespace zul {
namespace {

TEST(MetadataPropagationTest, RatingOptionChoosesHighestFromZeroOrLowestFromFive) {
    struct Case {
        std::vector<std::int64_t> ratings;
        std::int64_t option;
        std::int64_t expected;
    };
    // Option 0 takes the highest rating starting from 0, so two -1 ratings give 0. Any other
    // option, 1 or 7 alike, takes the lowest starting from 5, so -1 beats 3 and two 5s give 5.
    const std::vector<Case> cases = {
        {{2, 4, 3}, 0, 4}, {{2, 4, 3}, 1, 2}, {{2, 4, 3}, 7, 2}, {{-1, -1}, 0, 0},
        {{-1, -1}, 1, -1}, {{5, 5}, 1, 5},    {{0, 0}, 0, 0},    {{-1, 3}, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MetadataPropagation::chosenRating(c.ratings, c.option), c.expected)
            << "option " << c.option << ", first rating " << c.ratings.front();
    }
}

TEST(MetadataPropagationTest, CommentsAreMergedByTheCommentOption) {
    struct Member {
        std::int64_t rating;
        QString comment;
    };
    struct Case {
        const char* what;
        std::vector<Member> members;
        std::int64_t option;
        QString expected;
    };
    // Each merged comment puts the later member's comment first, joined by a newline. For example,
    // two 5-rated members with B then C give "C\nB".
    const std::vector<Case> cases = {
        {"highest-rated: the first 5 replaces the 3, the second 5 goes in front",
         {{3, "A"}, {5, "B"}, {5, "C"}},
         0,
         "C\nB"},
        {"all comments: a longer comment goes in front of the one it contains",
         {{0, "A"}, {0, "AB"}, {0, ""}},
         2,
         "AB\nA"},
        {"all comments: a comment inside an earlier one is dropped",
         {{0, "AB"}, {0, "A"}, {0, ""}},
         2,
         "AB"},
        {"lowest-rated: a single lowest member without a comment empties all",
         {{4, "X"}, {1, ""}, {3, "Y"}},
         1,
         ""},
        {"lowest-rated: equal lowest ratings merge", {{2, "P"}, {2, "Q"}, {4, "R"}}, 1, "Q\nP"},
        {"highest-rated: a better rating replaces even with an empty comment",
         {{1, "P"}, {2, ""}, {2, "Q"}},
         0,
         "Q"},
        {"highest-rated, every member rejected (-1): their comments are kept",
         {{-1, "keep me"}, {-1, "and me"}},
         0,
         "and me\nkeep me"},
        {"lowest-rated with ratings 0..5 starts as at 5",
         {{5, "five"}, {5, "also"}},
         1,
         "also\nfive"},
        {"highest-rated with ratings 0..5 starts as at 0",
         {{0, "zero"}, {0, "nil"}},
         0,
         "nil\nzero"},
        {"empty comments everywhere", {{1, ""}, {1, ""}}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Records the index of every comment read, so the number of reads can be checked per
        // option.
        std::vector<std::size_t> commentReads;
        const QString merged = MetadataPropagation::mergedComment(
            c.members.size(), c.option, [&](std::size_t k) { return c.members[k].rating; },
            [&](std::size_t k) {
                commentReads.push_back(k);
                return c.members[k].comment;
            });
        EXPECT_EQ(merged, c.expected);
        // Under any option other than 0 and 1, the number of comment reads must equal the member
        // count. Options 0 and 1 are left free to read fewer.
        if (c.option != 0 && c.option != 1) {
            EXPECT_EQ(commentReads.size(), c.members.size());
        }
    }
}

}  // namespace
}  // namespace zul
