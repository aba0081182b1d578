#include "app/ui_main.h"

namespace quillmere {

void MainFrame::on_toggle_start(wxCommandEvent&) {}
void MainFrame::_update_connect_label() {}
void MainFrame::_start_encoders() {}
void MainFrame::_stop_encoders() {}
void MainFrame::on_toggle_mute(wxCommandEvent&) {}
void MainFrame::_on_encoder_status() {}

}  // namespace quillmere
