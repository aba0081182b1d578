/*
 * Checks how the encoder list answers accessibility queries by child id. Id 0 is the list itself,
 * named "Encoders". Id n ≥ 1 is row n−1, with its label as the name and its tick as the checked
 * state.
 */
#include "app/encoder_list_accessibility.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

const std::vector<std::string> ROWS = {"Encoder 1 (Remote, mp3, CBR 128kbps) Disconnected",
                                       "Rec (Local, flac, Lossless) Connected, 1411 KBPS"};
const std::vector<bool> TICKS = {false, true};

TEST(EncoderListAccessibility, AnswersEachChildIdAsTheListItsRowsOrAFailure) {
    struct Case {
        int child_id;
        std::optional<std::string> name;
        bool is_list;
        std::optional<bool> checked;
    };
    // For example, id 2 gives ROWS[1] and TICKS[1] (true), while id 3 runs past the two rows, so
    // name and state are nullopt.
    const Case cases[] = {
        {0, "Encoders", true, false},
        {1, ROWS[0], false, false},
        {2, ROWS[1], false, true},
        // Beyond the rows: name and state fail; the role is still a check button's.
        {3, std::nullopt, false, std::nullopt},
        {1000, std::nullopt, false, std::nullopt},
        // Negative ids: the name fails, the state reads as nothing set.
        {-1, std::nullopt, false, false},
        {-7, std::nullopt, false, false},
    };
    for (const auto& [child_id, name, is_list, checked] : cases) {
        EXPECT_EQ(encoder_list_child_name(child_id, ROWS), name) << child_id;
        EXPECT_EQ(encoder_list_child_is_list(child_id), is_list) << child_id;
        EXPECT_EQ(encoder_list_child_checked(child_id, TICKS), checked) << child_id;
    }
}

// With no rows, id 0 is still the named list and its state is not checked, while id 1 already lies
// beyond the rows.
TEST(EncoderListAccessibility, AnEmptyListStillHasItsName) {
    EXPECT_EQ(encoder_list_child_name(0, {}), "Encoders");
    EXPECT_EQ(encoder_list_child_name(1, {}), std::nullopt);
    EXPECT_EQ(encoder_list_child_checked(1, {}), std::nullopt);
    EXPECT_EQ(encoder_list_child_checked(0, {}), false);
}

}  // namespace
}  // namespace quillmere
