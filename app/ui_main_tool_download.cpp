#include "app/ui_main.h"

#include <filesystem>
#include <system_error>

namespace quillmere {

void MainFrame::_ensure_ffmpeg() {}
bool MainFrame::_ffmpeg_ready() const {
    std::error_code ignored;
    return std::filesystem::exists(get_ffmpeg_path(), ignored);
}
wxDialog* MainFrame::_show_download_dialog(const wxString&, const wxString&, const wxString&, const wxString&) {
    return nullptr;
}
ProgressFn MainFrame::_progress_callback(wxDialog*) { return {}; }
void MainFrame::_update_progress_dialog(const wxWeakRef<wxDialog>&, std::optional<int>, double) {}
void MainFrame::_download_ffmpeg_worker(const wxWeakRef<wxDialog>&) {}
void MainFrame::_finish_ffmpeg_download(const wxWeakRef<wxDialog>&, std::exception_ptr) {}

}  // namespace quillmere
