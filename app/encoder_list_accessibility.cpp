/*
 * Maps accessibility child ids to the list or to its rows, checking each id against the row data.
 */
#include "app/encoder_list_accessibility.h"

namespace quillmere {

std::optional<std::string> encoder_list_child_name(int child_id, const std::vector<std::string>& rows) {
    if (child_id == 0) return ENCODER_LIST_NAME;
    // Ids 1..rows.size() are rows. With three rows, id 3 reads rows[2] and id 4 gives none.
    if (child_id < 0 || static_cast<std::size_t>(child_id) > rows.size()) return std::nullopt;
    return rows[static_cast<std::size_t>(child_id) - 1];
}

bool encoder_list_child_is_list(int child_id) { return child_id == 0; }

std::optional<bool> encoder_list_child_checked(int child_id, const std::vector<bool>& ticks) {
    // Negative ids read as unticked here, while the name query fails for them.
    if (child_id <= 0) return false;
    if (static_cast<std::size_t>(child_id) > ticks.size()) return std::nullopt;
    return ticks[static_cast<std::size_t>(child_id) - 1];
}

}  // namespace quillmere
