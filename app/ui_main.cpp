#include "app/ui_main.h"

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "app/coalesced_call.h"
#include "app/gui_thread.h"
#include "dialogs/wx_screen_reader.h"

namespace quillmere {

namespace {

// Enough for the lines an encoder tool writes as it fails, with other encoders' lines between.
constexpr std::size_t RECENT_LOG_LINES = 64;

}  // namespace

MainFrame::MainFrame(MainFrameEndpoints endpoints)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(std::string(APP_NAME) + " " + APP_VERSION), wxDefaultPosition,
              wxSize(560, 640)),
      _endpoints(std::move(endpoints)) {
    auto* panel = new wxPanel(this);
    _panel = panel;
    // Nothing here paints its own background: the theme's is drawn without a drawing context
    // being made for every redraw, which an animated scroll bar asks for sixty times a second.
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    panel->SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    // The status callback runs on reader threads too, possibly after the window has gone: it
    // queues the window's handler without touching the window. Every encoder reports its
    // bitrate about twice a second, often many at once: one refresh waiting in the queue
    // already shows them all.
    const CoalescedCall status_refresh(gui_runner(), [this] { _on_encoder_status(); });
    _manager = std::make_unique<EncoderManager>(
        log_function(), [status_refresh] { status_refresh.request(); },
        queued_on_gui(gui_runner(), CaptureLostFn([this](const std::string& reason) { _on_capture_lost(reason); })));

    // The controls come into being in the order of their keyboard Tab order.
    _main_sizer = new wxBoxSizer(wxVERTICAL);
    auto* top_sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* input_label = new wxStaticText(panel, wxID_ANY, "&Input Device");
    mic_choice = new wxChoice(panel, wxID_ANY);
    refresh_btn = new wxButton(panel, wxID_ANY, "Refresh");
    top_sizer->Add(input_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    top_sizer->Add(mic_choice, 1, wxRIGHT, 8);
    top_sizer->Add(refresh_btn, 0, 0, 0);

    auto* controls_sizer = new wxBoxSizer(wxHORIZONTAL);
    start_toggle = new wxToggleButton(panel, wxID_ANY, "&Connect");
    mute_btn = new wxToggleButton(panel, wxID_ANY, "&Mute");
    controls_sizer->Add(start_toggle, 0, wxRIGHT, 8);
    controls_sizer->Add(mute_btn, 0, 0, 0);

    auto* list_sizer = new wxBoxSizer(wxVERTICAL);
    auto* encoders_label = new wxStaticText(panel, wxID_ANY, "&Encoders");
    encoder_list = new wxCheckListBox(panel, wxID_ANY);
    auto* enc_btn_sizer = new wxBoxSizer(wxHORIZONTAL);
    add_btn = new wxButton(panel, wxID_ANY, "Add");
    remove_btn = new wxButton(panel, wxID_ANY, "Remove");
    enc_btn_sizer->Add(add_btn, 0, wxRIGHT, 8);
    enc_btn_sizer->Add(remove_btn, 0, 0, 0);
    list_sizer->Add(encoders_label, 0, wxBOTTOM, 6);
    list_sizer->Add(encoder_list, 1, wxEXPAND | wxBOTTOM, 8);
    list_sizer->Add(enc_btn_sizer, 0, 0, 0);

    // The toolkit's own default height for a multi-line field is a single line on GTK; give the
    // log a few lines, so the latest messages can be read without scrolling.
    log_ctrl = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(-1, 110)),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    meter = new LevelMeter(panel);
    meter_toggle = new wxButton(panel, wxID_ANY, "Hide &Meter");
    _meter_sizer = new wxBoxSizer(wxVERTICAL);
    _meter_sizer->Add(meter, 0, wxEXPAND | wxBOTTOM, 6);
    _meter_sizer->Add(meter_toggle, 0, 0, 0);

    _main_sizer->Add(top_sizer, 0, wxEXPAND | wxALL, 12);
    _main_sizer->Add(controls_sizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    _main_sizer->Add(list_sizer, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    _main_sizer->Add(_meter_sizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    _main_sizer->Add(log_ctrl, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    panel->SetSizer(_main_sizer);
    // Screen readers on GTK, where the toolkit has no accessibility objects: the device
    // choice's button is named by its label as the choice is, and the log has a name. On every
    // platform Tab reaches the log last, below the meter, as it is laid out.
    set_screen_reader_label(mic_choice, input_label);
    set_screen_reader_name(log_ctrl, "Log");
    log_ctrl->MoveAfterInTabOrder(meter_toggle);
    // Alt+C and Alt+M only move the focus to these toggles; GTK would press them through the
    // access letters of their labels.
    set_access_key_focuses_only(start_toggle);
    set_access_key_focuses_only(mute_btn);

    CreateStatusBar(1);
    set_status_text(this, "Idle");

    _encoder_dialog = new EncoderDialog(this, log_function(),
                                        [this](const EncoderConfigPtr& encoder) { _on_encoder_updated(encoder); });

    _build_menu();

    refresh_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { on_refresh_devices(&event); });
    mic_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) { on_select_mic(&event); });
    add_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { on_add_encoder(&event); });
    remove_btn->Bind(wxEVT_BUTTON, &MainFrame::on_remove_encoder, this);
    encoder_list->Bind(wxEVT_CHECKLISTBOX, &MainFrame::on_toggle_encoder_check, this);
    encoder_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& event) { on_edit_encoder(&event); });
    encoder_list->Bind(wxEVT_KEY_DOWN, &MainFrame::on_encoder_key, this);
    Bind(wxEVT_CHAR_HOOK, &MainFrame::on_char_hook, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::on_close_window, this);
    start_toggle->Bind(wxEVT_TOGGLEBUTTON, &MainFrame::on_toggle_start, this);
    mute_btn->Bind(wxEVT_TOGGLEBUTTON, &MainFrame::on_toggle_mute, this);
    meter_toggle->Bind(wxEVT_BUTTON, &MainFrame::on_toggle_meter, this);

    _install_accelerators();
    _install_encoder_accessibility();
    _ensure_ffmpeg();
    _load_config();
    on_refresh_devices();
    if (_encoders.empty()) on_add_encoder();
    _start_meter_timer();
    run_on_gui([this] { _check_updates(true); });
}

MainFrame::~MainFrame() {
    *_alive = false;
    // A download outliving its window has nobody to report to: it stops and removes its files.
    _ffmpeg_download_stop.request_stop();
    _update_download_stop.request_stop();
    if (_leave_encoders_at_exit && _manager && _manager->is_running()) {
        // The process ends right after this window (Quillmere's entry exits without running
        // destructors). Destroying a connected manager would kill the encoder tools mid-file;
        // left alone, each one sees its input end with the process and finalises its recording.
        static_cast<void>(_manager.release());
    }
}

LogFn MainFrame::log_function() {
    return [lines = _log_lines](const std::string& message) { lines.add(message); };
}

void MainFrame::run_on_gui(std::function<void()> work) { gui_runner()(std::move(work)); }

RunOnGuiFn MainFrame::gui_runner() { return gui_runner_while(_alive); }

void MainFrame::_log(const std::string& message) { log_function()(message); }

void MainFrame::_append_log(const std::string& message) { _append_log_lines({message}); }

void MainFrame::_append_log_lines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    wxString text;
    for (const std::string& line : lines) {
        // Line by line: text that is not UTF-8 empties its own line only.
        text += wxString::FromUTF8(line) + "\n";
        _recent_log.push_back(line);
        if (_recent_log.size() > RECENT_LOG_LINES) _recent_log.pop_front();
    }
    log_ctrl->AppendText(text);
    set_status_text(this, wxString::FromUTF8(lines.back()));
}

void MainFrame::_announce(const std::string& text) { announce(this, wxString::FromUTF8(text)); }

void MainFrame::_start_meter_timer() {
    _meter_timer = std::make_unique<wxTimer>(this);
    Bind(wxEVT_TIMER, &MainFrame::on_meter_tick, this, _meter_timer->GetId());
    _meter_timer->Start(100, wxTIMER_CONTINUOUS);
}

void MainFrame::on_meter_tick(wxTimerEvent&) {
    if (!meter->IsShown()) return;
    meter->set_level(_manager->get_meter_level());
}

void MainFrame::on_toggle_meter(wxCommandEvent&) {
    _meter_visible = !_meter_visible;
    _apply_meter_visibility();
    _save_config();
}

void MainFrame::_apply_meter_visibility() {
    meter->set_visible(_meter_visible);
    _meter_sizer->Show(meter, _meter_visible);
    _main_sizer->Layout();
    meter_toggle->SetLabel(_meter_visible ? "Hide &Meter" : "Show &Meter");
}

}  // namespace quillmere
