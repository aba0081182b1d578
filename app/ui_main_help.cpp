#include "app/ui_main.h"

namespace quillmere {

void MainFrame::_build_menu() {}
void MainFrame::_install_accelerators() {}
void MainFrame::on_accel_connect(wxCommandEvent&) {}
void MainFrame::on_accel_focus_encoders(wxCommandEvent&) {}
void MainFrame::on_accel_focus_input(wxCommandEvent&) {}
void MainFrame::on_accel_focus_mute(wxCommandEvent&) {}
void MainFrame::on_about(wxCommandEvent&) {}
void MainFrame::on_open_website(wxCommandEvent&) {}

}  // namespace quillmere
