#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the encoder list must change to show a new set of rows. Kept free of the toolkit so the
// rule can be checked on its own; the main window applies the edit to its rows.
namespace quillmere {

struct EncoderListRow {
    std::string label;
    bool ticked = false;

    bool operator==(const EncoderListRow&) const = default;
};

// Rows are changed where they stand: a screen reader keeps its place on a row only while that
// row is not replaced, and a status update arrives many times a second while connected. Rows are
// added or removed only at the end, where the number of records differs.
struct EncoderListEdit {
    std::vector<std::size_t> relabel;  // rows that stay but show a new label
    std::vector<std::size_t> retick;   // rows that stay but show a new tick
    std::size_t keep = 0;              // rows from here on are removed
    std::vector<EncoderListRow> append;  // rows added after the kept ones
};

EncoderListEdit plan_encoder_list_edit(const std::vector<EncoderListRow>& shown,
                                       const std::vector<EncoderListRow>& wanted);

}  // namespace quillmere
