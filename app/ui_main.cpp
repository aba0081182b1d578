#include "app/ui_main.h"

namespace quillmere {

MainFrame::MainFrame(MainFrameEndpoints endpoints)
    : wxFrame(nullptr, wxID_ANY, wxString(APP_NAME) + " " + APP_VERSION), _endpoints(std::move(endpoints)) {}
MainFrame::~MainFrame() { *_alive = false; }
void MainFrame::_log(const std::string&) {}
void MainFrame::_append_log(const std::string&) {}
void MainFrame::_start_meter_timer() {}
void MainFrame::on_meter_tick(wxTimerEvent&) {}
void MainFrame::on_toggle_meter(wxCommandEvent&) {}
void MainFrame::_apply_meter_visibility() {}
LogFn MainFrame::log_function() { return [](const std::string&) {}; }

}  // namespace quillmere
