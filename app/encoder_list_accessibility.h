#pragma once

#include <optional>
#include <string>
#include <vector>

// What the encoder list tells a screen reader through its accessibility object (Windows), kept free
// of the toolkit so the rules can be checked where that object is compiled out. Child id 0 stands for
// the list itself, child id i (from 1) for row i - 1. None means the query fails.
namespace quillmere {

inline constexpr const char* ENCODER_LIST_NAME = "Encoders";

// The list's name, or a row's full label; none for any other id (negative ones included).
std::optional<std::string> encoder_list_child_name(int child_id, const std::vector<std::string>& rows);

// The list itself has the list role; every other id, row or not, the check-button role.
bool encoder_list_child_is_list(int child_id);

// Whether the child reads as ticked: false for the list and for negative ids; none for ids beyond the
// rows. The tick is the only state reported.
std::optional<bool> encoder_list_child_checked(int child_id, const std::vector<bool>& ticks);

}  // namespace quillmere
