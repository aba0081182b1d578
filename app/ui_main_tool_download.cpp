#include "app/ui_main.h"

#include <algorithm>
#include <thread>

#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "app/failure_text.h"
#include "app/gui_thread.h"

namespace quillmere {

namespace {

// wxGTK's RequestUserAttention first yields to the running event loop and crashes when there
// is none, as while the main window is being built (when the tool question is asked). The
// dialog is then also shown before its parent, which would cover it once shown where no
// window manager keeps the dialog above: so it is raised again, and the attention asked for,
// once the event loop runs.
void request_attention(wxDialog& dialog, const RunOnGuiFn& run_on_gui) {
    if (wxEventLoopBase::GetActive() != nullptr) {
        dialog.RequestUserAttention(wxUSER_ATTENTION_INFO);
        return;
    }
    // A dialog destroyed first is left alone.
    run_on_gui([shown = wxWeakRef<wxDialog>(&dialog)] {
        if (!shown) return;
        shown->Raise();
        if (wxEventLoopBase::GetActive() != nullptr) shown->RequestUserAttention(wxUSER_ATTENTION_INFO);
    });
}

}  // namespace

MainFrame::WorkerLink MainFrame::_worker_link() {
    return WorkerLink{this, gui_runner(), log_function(), _endpoints, _update_checking};
}

DialogHandle MainFrame::_dialog_handle(DownloadDialog* dialog) {
    // A weak reference registers itself with the window it follows, so it is made, read and
    // destroyed on the GUI thread only, even when a worker lets go of it last.
    return DialogHandle(new wxWeakRef<DownloadDialog>(dialog), [](const wxWeakRef<DownloadDialog>* reference) {
        if (wxThread::IsMain()) {
            delete reference;
        } else {
            // Not tied to the window: the reference is freed even when the window has gone.
            queue_on_gui_thread([reference] { delete reference; });
        }
    });
}

void MainFrame::_ensure_ffmpeg() {
    if (_ffmpeg_ready()) {
        start_toggle->Enable();
        return;
    }
    if (_ffmpeg_downloading) return;
    const int answer = wxMessageBox(
        "Quillmere requires external dependencies to stream or record audio.\n\nDownload and install them now?",
        "Download dependencies", wxYES_NO | wxICON_QUESTION, nullptr);
    if (answer != wxYES) {
        _log("Dependencies are missing. Streaming will fail until they are installed.");
        start_toggle->Disable();
        return;
    }
    DownloadDialog* shown = _show_download_dialog();
    _ffmpeg_download_stop = std::stop_source();
    shown->cancel_on_close(_ffmpeg_download_stop);
    const DialogHandle dialog = _dialog_handle(shown);
    _take_input(false);
    _ffmpeg_downloading = true;
    std::thread([link = _worker_link(), dialog, progress = _progress_callback(dialog),
                 cancel = _ffmpeg_download_stop.get_token()] {
        try {
            _download_ffmpeg_worker(link, dialog, progress, cancel);
        } catch (...) {
            report_thread_exception(std::current_exception());
        }
    }).detach();
}

bool MainFrame::_ffmpeg_ready() const {
    return encoder_tool_present(get_ffmpeg_path());
}

DownloadDialog* MainFrame::_show_download_dialog(const wxString& title, const wxString& label_text,
                                                 const wxString& label_name, const wxString& gauge_name) {
    auto* dialog = new DownloadDialog(this, title, label_text, label_name, gauge_name);
    dialog->CentreOnParent();
    dialog->Show();
    dialog->Raise();
    request_attention(*dialog, gui_runner());
    dialog->SetFocus();
    return dialog;
}

ProgressFn MainFrame::_progress_callback(const DialogHandle& dialog) {
    return queued_on_gui(gui_runner(), ProgressFn([this, dialog](std::optional<int> percent, double speed_kbps) {
                             _update_progress_dialog(*dialog, percent, speed_kbps);
                         }));
}

void MainFrame::_update_progress_dialog(const wxWeakRef<DownloadDialog>& dialog, std::optional<int> percent,
                                        double speed_kbps) {
    if (!dialog) return;
    const wxString speed = wxString::Format("%.1f", speed_kbps);
    if (!percent) {
        dialog->label()->SetLabelText("Downloading... " + speed + " KB/s");
    } else {
        dialog->label()->SetLabelText(wxString::Format("Downloading... %d%% (", *percent) + speed + " KB/s)");
        dialog->gauge()->SetValue(std::min(100, *percent));
    }
    dialog->Layout();
}

void MainFrame::_take_input(bool take) {
    _panel->Enable(take);
    if (wxMenuBar* bar = GetMenuBar()) {
        for (std::size_t menu = 0; menu < bar->GetMenuCount(); ++menu) bar->EnableTop(menu, take);
    }
}

void MainFrame::on_close_window(wxCloseEvent& event) {
    if (!_ffmpeg_downloading && !_update_downloading) {
        event.Skip();
        return;
    }
    // Ending now would leave the partial download in the temporary folder: the downloads stop,
    // clean up on their threads, and the last finish takes the window away.
    _ffmpeg_download_stop.request_stop();
    _update_download_stop.request_stop();
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    _close_requested = true;
}

bool MainFrame::_closing_after_download() {
    if (!_close_requested) return false;
    if (!_ffmpeg_downloading && !_update_downloading) Destroy();
    return true;
}

void MainFrame::_download_ffmpeg_worker(const WorkerLink& link, const DialogHandle& dialog,
                                        const ProgressFn& progress, std::stop_token cancel) {
    std::exception_ptr failure;
    try {
        install_encoder_tool(link.endpoints.ffmpeg_url, link.endpoints.ffmpeg_sha256, per_user_ffmpeg_path(), link.log,
                             progress, DownloadLimits{}, HttpSecurity{false, link.endpoints.ca_file}, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    link.run_on_gui([frame = link.frame, dialog, failure] { frame->_finish_ffmpeg_download(*dialog, failure); });
}

void MainFrame::_end_download_dialog(const wxWeakRef<DownloadDialog>& dialog) {
    if (dialog) dialog->Destroy();
    _take_input(true);
    Raise();
    SetFocus();
}

void MainFrame::_finish_ffmpeg_download(const wxWeakRef<DownloadDialog>& dialog, std::exception_ptr exc) {
    _ffmpeg_downloading = false;
    if (_closing_after_download()) return;
    _end_download_dialog(dialog);
    if (exc) {
        _log(is_cancellation(exc) ? "Dependencies download cancelled. Streaming will fail until they are installed."
                                  : "Failed to install dependencies: " + failure_text(exc));
        start_toggle->Disable();
        return;
    }
    _log("Dependencies installed.");
    start_toggle->Enable();
}

}  // namespace quillmere
