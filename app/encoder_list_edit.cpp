/*
 * Plans an in-place edit by comparing the shown and wanted rows position by position.
 */
#include "app/encoder_list_edit.h"

#include <algorithm>

namespace quillmere {

EncoderListEdit plan_encoder_list_edit(const std::vector<EncoderListRow>& shown,
                                       const std::vector<EncoderListRow>& wanted) {
    EncoderListEdit edit;
    // With 5 shown and 3 wanted, 3 rows are kept, rows 3 and 4 go, and nothing is appended. With 3
    // shown and 5 wanted, wanted rows 3 and 4 are appended.
    edit.keep = std::min(shown.size(), wanted.size());
    for (std::size_t row = 0; row < edit.keep; ++row) {
        if (shown[row].label != wanted[row].label) edit.relabel.push_back(row);
        if (shown[row].ticked != wanted[row].ticked) edit.retick.push_back(row);
    }
    edit.append.assign(wanted.begin() + static_cast<std::ptrdiff_t>(edit.keep), wanted.end());
    return edit;
}

}  // namespace quillmere
