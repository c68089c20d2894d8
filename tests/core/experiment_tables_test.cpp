/*
 * Checks the fixed trial tables against the rules they were built by, so that a mistyped entry
 * shows up as a broken rule. The sequence and step size tables are walked row by row and then as a
 * whole, for orders that occur twice. The clip table is tied to both its own row order and the
 * lookup by findClip, which the sequences rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "core/experiment/TrialTables.h"

namespace kova {
namespace {

// The tens digit stands for a pair of clips: 51 and 52 both give 5.
int tens(int32_t video) { return video / 10; }

TEST(TrialTables, EverySequenceRowHasTheStatedShape) {
    for (int r = 0; r < kSequenceCount; ++r) {
        SCOPED_TRACE("sequence " + std::to_string(r + 1));
        const auto& videos = SequenceTable[static_cast<std::size_t>(r)].videos;
        EXPECT_EQ(videos[0], kTrainingVideo);
        // Entry 0 is the training clip; the pairs start at the odd entries 1, 3, up to 15.
        for (int t = 1; t < kTrialsPerRun; t += 2) {
            // Pairs d1, d2 with the same tens digit.
            EXPECT_EQ(videos[t] % 10, 1);
            EXPECT_EQ(videos[t + 1], videos[t] + 1);
        }
        for (int p = 0; p < 4; ++p) {
            int first = tens(videos[1 + 2 * p]);
            EXPECT_GE(first, 2);
            // For p = 0 this compares entry 1 with entry 15, for p = 3 entry 7 with entry 9. A row
            // whose first pair is 21, 22 therefore ends with 61, 62.
            EXPECT_LE(first, 5);
            // Second half: the first half's tens digits plus 4, in reverse order.
            EXPECT_EQ(tens(videos[9 + 2 * (3 - p)]), first + 4);
        }
        std::set<int> firstHalf;
        for (int p = 0; p < 4; ++p) firstHalf.insert(tens(videos[1 + 2 * p]));
        // Four different digits between 2 and 5 mean that each occurs once.
        EXPECT_EQ(firstHalf.size(), 4u);
        EXPECT_EQ(SequenceTable[static_cast<std::size_t>(r)].flag, r % 2);
        for (int32_t video : videos) EXPECT_NE(findClip(video), nullptr) << video;
    }
}

TEST(TrialTables, OrdersAndStepSizeEntriesArePermutationsEachUsedOnce) {
    std::set<std::array<int, 4>> digitOrders;
    std::set<std::array<int32_t, 4>> stepOrders;
    for (int r = 0; r < kSequenceCount; ++r) {
        const auto& videos = SequenceTable[static_cast<std::size_t>(r)].videos;
        digitOrders.insert({tens(videos[1]), tens(videos[3]), tens(videos[5]), tens(videos[7])});
        auto steps = StepSizeTable[static_cast<std::size_t>(r)];
        // Stored before the sort: sorted rows would all be alike and the set would hold one entry.
        stepOrders.insert(steps);
        std::sort(steps.begin(), steps.end());
        EXPECT_EQ(steps, (std::array<int32_t, 4>{2, 3, 4, 5})) << "sequence " << r + 1;
    }
    // Four values have 4! = 24 orders, so a repeated row would leave the set smaller.
    EXPECT_EQ(digitOrders.size(), 24u);  // every order of 2, 3, 4, 5 once
    EXPECT_EQ(stepOrders.size(), 24u);
    for (const auto& order : digitOrders) EXPECT_TRUE(std::is_permutation(order.begin(), order.end(),
                                                                          std::array<int, 4>{2, 3, 4, 5}.begin()));
}

TEST(TrialTables, ClipRowsMatchTheContentTypes) {
    // Content type by tens digit: 1 training, then dark (5, 9), hi_action (3, 7), low_action (2, 6),
    // cartoon (4, 8).
    const std::array<int32_t, 10> typeOfTens = {-1, 0, 3, 2, 4, 1, 3, 2, 4, 1};
    std::set<int32_t> videos;
    for (std::size_t i = 0; i < ClipTable.size(); ++i) {
        const ClipRow& row = ClipTable[i];
        SCOPED_TRACE("video " + std::to_string(row.video));
        EXPECT_EQ(row.clipIndex, static_cast<int32_t>(i));
        EXPECT_EQ(row.contentType, typeOfTens[static_cast<std::size_t>(tens(row.video))]);
        EXPECT_GE(row.seekSeconds, 0);
        EXPECT_LT(row.seekSeconds, 1000);
        // Compares addresses, so a second row with the same number would fail here.
        EXPECT_EQ(findClip(row.video), &row);
        videos.insert(row.video);
    }
    // One training clip and two clips for each of eight tens digits.
    EXPECT_EQ(videos.size(), 17u);
    EXPECT_EQ(findClip(10)->seekSeconds, 0);
    EXPECT_EQ(findClip(21)->seekSeconds, 319);
    EXPECT_EQ(findClip(92)->seekSeconds, 268);
    for (int32_t missing : {0, 11, 23, 93, -21, 100}) EXPECT_EQ(findClip(missing), nullptr) << missing;
}

TEST(TrialTables, ContentTypeNames) {
    const char* expected[] = {"training", "dark", "hi_action", "low_action", "cartoon"};
    for (int32_t code = 0; code < kContentTypeCount; ++code)
        EXPECT_STREQ(contentTypeName(code), expected[code]);
    // Codes just outside the range give null rather than a name.
    EXPECT_EQ(contentTypeName(-1), nullptr);
    EXPECT_EQ(contentTypeName(5), nullptr);
}

}  // namespace
}  // namespace kova
