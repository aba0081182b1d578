#include "app/ui_main.h"

namespace quillmere {

std::pair<std::vector<std::string>, std::map<std::string, int>> list_input_devices(const LogFn&) { return {}; }
void MainFrame::on_refresh_devices(wxCommandEvent*) {}
void MainFrame::on_select_mic(wxCommandEvent*) {}

}  // namespace quillmere
