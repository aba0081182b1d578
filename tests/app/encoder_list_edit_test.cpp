/*
 * Checks plan_encoder_list_edit, which compares the shown rows with the wanted ones. It returns
 * the rows to relabel, the rows to retick, how many leading rows to keep, and the rows to append.
 * Each case also applies the plan to the shown rows and expects exactly the wanted rows back.
 */
#include "app/encoder_list_edit.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using Rows = std::vector<EncoderListRow>;
using Indices = std::vector<std::size_t>;

const EncoderListRow A_OFF{"A (Local, mp3, CBR 128kbps) Disconnected", false};
const EncoderListRow A_ON{"A (Local, mp3, CBR 128kbps) Disconnected", true};
const EncoderListRow A_LIVE{"A (Local, mp3, CBR 128kbps) Connected, 128 KBPS", true};
const EncoderListRow A_LIVE_OFF{"A (Local, mp3, CBR 128kbps) Connected, 128 KBPS", false};
const EncoderListRow B_OFF{"B (Remote, flac, Lossless) Disconnected", false};
const EncoderListRow B_LIVE{"B (Remote, flac, Lossless) Connected, 1411 KBPS", true};
const EncoderListRow C_ON{"C (Remote, aac, VBR Q4) Disconnected", true};

// One expected plan: `keep` is how many shown rows stay, `relabel` and `retick` index rows below
// `keep`, and `append` follows them.
struct Case {
    const char* what;
    Rows shown;
    Rows wanted;
    Indices relabel;
    Indices retick;
    std::size_t keep;
    Rows append;
};

TEST(EncoderListEdit, ChangesOnlyWhatDiffersAndAddsOrRemovesRowsOnlyAtTheEnd) {
    // In "every label changes" both labels differ, but only B's tick goes from false to true, so
    // retick is {1}. In "the first of three removed" keep is 2: row 0 goes from A_ON to B_OFF and
    // row 1 from B_OFF to C_ON, so both need a relabel and a retick.
    const Case cases[] = {
        {"nothing changed", {A_ON, B_OFF}, {A_ON, B_OFF}, {}, {}, 2, {}},
        {"a status report changes one label", {A_ON, B_OFF}, {A_LIVE, B_OFF}, {0}, {}, 2, {}},
        {"every label changes", {A_ON, B_OFF}, {A_LIVE, B_LIVE}, {0, 1}, {1}, 2, {}},
        {"a tick alone", {A_ON, B_OFF}, {A_OFF, B_OFF}, {}, {0}, 2, {}},
        {"label and tick of one row", {A_OFF, B_OFF}, {A_LIVE, B_OFF}, {0}, {0}, 2, {}},
        {"the tick off, the label kept", {A_LIVE, B_OFF}, {A_LIVE_OFF, B_OFF}, {}, {0}, 2, {}},
        {"a record added", {A_ON}, {A_ON, B_OFF}, {}, {}, 1, {B_OFF}},
        {"the first records added to an empty list", {}, {A_ON, C_ON}, {}, {}, 0, {A_ON, C_ON}},
        {"the last record removed", {A_ON, B_OFF}, {A_ON}, {}, {}, 1, {}},
        // The rows after a removed record take the labels of the records that moved up.
        {"the first of three records removed", {A_ON, B_OFF, C_ON}, {B_OFF, C_ON}, {0, 1}, {0, 1}, 2, {}},
        {"every record removed", {A_ON, B_OFF}, {}, {}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EncoderListEdit edit = plan_encoder_list_edit(c.shown, c.wanted);
        EXPECT_EQ(edit.relabel, c.relabel);
        EXPECT_EQ(edit.retick, c.retick);
        EXPECT_EQ(edit.keep, c.keep);
        EXPECT_EQ(edit.append, c.append);

        // Applied to the shown rows, the edit gives exactly the wanted rows.
        Rows result(c.shown.begin(), c.shown.begin() + static_cast<std::ptrdiff_t>(edit.keep));
        for (const std::size_t row : edit.relabel) result[row].label = c.wanted[row].label;
        for (const std::size_t row : edit.retick) result[row].ticked = c.wanted[row].ticked;
        result.insert(result.end(), edit.append.begin(), edit.append.end());
        EXPECT_EQ(result, c.wanted);
    }
}

}  // namespace
}  // namespace quillmere
