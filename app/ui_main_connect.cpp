#include "app/ui_main.h"

#include "app/connect_checks.h"
#include "app/encoder_row_label.h"
#include "app/encoder_stops.h"
#include "dialogs/wx_screen_reader.h"

namespace quillmere {

void MainFrame::on_toggle_start(wxCommandEvent&) {
    if (start_toggle->GetValue()) {
        try {
            _start_encoders();
        } catch (const std::exception& error) {
            _log(std::string("Start error: ") + error.what());
            start_toggle->SetValue(false);
        }
    } else {
        try {
            _stop_encoders();
        } catch (const std::exception& error) {
            _log(std::string("Stop error: ") + error.what());
        }
    }
    _update_connect_label();
}

void MainFrame::_start_encoders() {
    const ConnectState state{_manager->is_running(), _ffmpeg_ready(), _mic_index, _encoders.size()};
    if (const auto refusal = connect_refusal(state)) {
        _log(refusal->message);
        if (refusal->release_toggle) start_toggle->SetValue(false);
        return;
    }
    _manager->start(*_mic_index, _encoders);
    if (_manager->is_running()) {
        mute_btn->SetValue(false);
        _manager->set_mute(false);
        set_status_text(this, "Encoding");
        start_toggle->SetValue(true);
        _update_connect_label();
    } else {
        start_toggle->SetValue(false);
        _update_connect_label();
    }
}

void MainFrame::_stop_encoders() {
    if (_manager->is_running()) _manager->stop();
    mute_btn->SetValue(false);
    _manager->set_mute(false);
    set_status_text(this, "Stopped");
    start_toggle->SetValue(false);
    _update_connect_label();
}

void MainFrame::_update_connect_label() {
    start_toggle->SetLabel(start_toggle->GetValue() ? "&Disconnect" : "&Connect");
}

void MainFrame::on_toggle_mute(wxCommandEvent&) { _manager->set_mute(mute_btn->GetValue()); }

void MainFrame::_on_capture_lost(const std::string& reason) {
    // Queued: the user may have disconnected, or connected afresh, since the device went.
    if (!_manager->is_running() || !_manager->capture_lost()) return;
    // The same end as a press of Disconnect. The device is not opened again by itself: the
    // user connects again when it is back.
    try {
        _stop_encoders();
    } catch (const std::exception& error) {
        _log(std::string("Stop error: ") + error.what());
        start_toggle->SetValue(false);
    }
    _update_connect_label();
    // Heard wherever the focus is: the show has stopped going out.
    _announce(reason);
    // Queued behind the lines the disconnect has just logged, which would replace it.
    run_on_gui([this, reason] {
        if (!_manager->is_running()) set_status_text(this, wxString::FromUTF8(reason));
    });
}

void MainFrame::_on_encoder_status() { _refresh_encoder_list(); }

void MainFrame::_announce_encoders_stopped(const std::vector<EncoderStatus>& shown) {
    if (!_manager->is_running()) return;
    // A row that turns disconnected without the user's doing is told to screen-reader users, who
    // would not see it change, in the encoder tool's own words.
    std::vector<bool> ticked;
    for (const EncoderConfigPtr& encoder : _encoders) ticked.push_back(encoder->enabled);
    // Each by its name, and by its row as shown now should the log hold no line of it any more.
    std::vector<std::pair<std::string, std::string>> stopped;
    for (const std::size_t row : encoders_stopped_by_themselves(shown, _shown_statuses, ticked)) {
        stopped.emplace_back(_encoders[row]->name, encoder_row_label(*_encoders[row], _shown_statuses[row]));
    }
    if (stopped.empty()) return;
    // The statuses are read now, but an encoder's exit line, logged before its status changed,
    // may still wait in the queue behind a report of another encoder: queued again, the
    // announcement comes after it and carries the reason. One announcement for all encoders
    // that stopped together, so a screen reader drops none of them as a quick repeat.
    run_on_gui([this, stopped] {
        std::string report;
        for (const auto& [name, row] : stopped) {
            const std::string lines = encoder_stop_report(_recent_log, name);
            if (!report.empty()) report += "\n";
            report += lines.empty() ? row : lines;
        }
        _announce(report);
    });
}

}  // namespace quillmere
