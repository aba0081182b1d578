// Builds whose toolkit answers screen readers through its own accessibility objects.

#include "platform/screen_reader.h"

namespace quillmere::platform {

void set_accessible_name(void*, const std::string&) {}
void set_labelled_by(void*, void*) {}
void send_one_focus_notice(void*) {}
void set_dialog_role(void*) {}
void set_message_box_role(void*) {}
void announce(void*, const std::string&) {}
void set_repeats_other_window(void*) {}
void set_status_text(void*, const std::string&) {}
void set_access_key_focuses_only(void*) {}

}  // namespace quillmere::platform
