#include "app/ui_main.h"

namespace quillmere {

void MainFrame::on_check_updates(wxCommandEvent&) {}
void MainFrame::_check_updates(bool) {}
void MainFrame::_check_updates_worker(bool) {}
void MainFrame::_prompt_update(const std::string&, const std::string&, const std::string&, bool) {}
void MainFrame::_download_update(const std::string&, const std::string&) {}
void MainFrame::_download_update_worker(const std::string&, const std::string&, const wxWeakRef<wxDialog>&) {}
void MainFrame::_finish_update_download(const std::string&, const wxWeakRef<wxDialog>&,
                                        const std::optional<std::string>&, std::exception_ptr) {}
void MainFrame::_launch_installer(const std::string&, const std::string&) {}

}  // namespace quillmere
