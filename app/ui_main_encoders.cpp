#include "app/ui_main.h"

namespace quillmere {

EncoderConfigPtr MainFrame::_default_encoder(int) const { return std::make_shared<EncoderConfig>(); }
void MainFrame::on_add_encoder(wxCommandEvent*) {}
void MainFrame::on_remove_encoder(wxCommandEvent&) {}
void MainFrame::_refresh_encoder_list() {}
void MainFrame::_install_encoder_accessibility() {}
std::string MainFrame::_format_encoder_details(const EncoderConfig&) const { return {}; }
std::string MainFrame::_format_status_suffix(const EncoderStatus&) const { return {}; }
void MainFrame::on_edit_encoder(wxCommandEvent*) {}
void MainFrame::on_encoder_key(wxKeyEvent& event) { event.Skip(); }
void MainFrame::on_char_hook(wxKeyEvent& event) { event.Skip(); }
int MainFrame::_show_encoder_dialog(const EncoderConfigPtr&) { return wxID_CANCEL; }
void MainFrame::_on_encoder_updated(const EncoderConfigPtr&) {}
void MainFrame::on_toggle_encoder_check(wxCommandEvent&) {}

}  // namespace quillmere
