/*
 * Builds the encoder dialog's controls on one panel: a two-column form for the shared settings, a
 * remote box, a local box and the OK/Cancel row. _main_sizer is kept so that the type handler can
 * show one output box and hide the other. Each labelled row gets a label window named without its
 * access letter for screen readers. Type, format and bitrate-mode events go to handlers that
 * rebuild the dependent lists; every other edit goes to on_setting_changed. The text fields start
 * from a default-constructed EncoderConfig.
 */
#include "dialogs/ui_encoder_dialog.h"

#include <utility>

#include <wx/gbsizer.h>

#include "dialogs/wx_screen_reader.h"
#include "dialogs/wx_text.h"
#include "engine/encoder_formats.h"

namespace quillmere {

namespace {

constexpr int DIALOG_WIDTH = 720;
constexpr int DIALOG_HEIGHT = 560;

}  // namespace

EncoderDialog::EncoderDialog(wxWindow* parent, LogFn log_fn, EncoderUpdatedFn on_encoder_updated)
    : wxDialog(parent, wxID_ANY, ENCODER_DIALOG_TITLE, wxDefaultPosition, wxSize(DIALOG_WIDTH, DIALOG_HEIGHT)) {
    // The panel is a child of the dialog and every control is a child of the panel, so wxWidgets
    // destroys them all with the dialog.
    auto* panel = new wxPanel(this);

    _log = std::move(log_fn);
    _on_encoder_updated = std::move(on_encoder_updated);

    auto* main_sizer = new wxBoxSizer(wxVERTICAL);
    // Kept for _update_encoder_type_ui, which shows or hides remote_box and local_box through this
    // sizer and sizes the dialog from its minimum size.
    _panel = panel;
    _main_sizer = main_sizer;

    // The initial port, mount, user, stream texts, pattern and timestamp format come from here, so
    // an empty dialog shows the same values as a default record.
    const EncoderConfig defaults{};

    // Two columns with 8 pixels between rows and 12 between columns: labels go in column 0 and
    // fields in column 1. Only column 1 grows, so the fields take any extra width.
    auto* form_sizer = new wxFlexGridSizer(2, 8, 12);
    form_sizer->AddGrowableCol(1, 1);
    enc_name_ctrl = _add_row(panel, form_sizer, "&Name", "");
    // These texts must match the "Local" and "Remote" strings that _update_format_choices and
    // _update_encoder_type_ui compare against.
    enc_type_choice = _add_choice_row(panel, form_sizer, "&Type", to_array({"Remote", "Local"}));
    // The list starts with the remote formats because _add_choice_row selects index 0, which is
    // "Remote".
    format_choice = _add_choice_row(panel, form_sizer, "F&ormat", to_array(FORMAT_LABELS_REMOTE));
    bitrate_mode_choice = _add_choice_row(panel, form_sizer, "&Bitrate mode", to_array(BITRATE_MODE_OPTIONS));
    // This row is built by hand so that bitrate_label can be kept. _update_bitrate_visibility
    // relabels it "Quality" or "Bitrate (kbps)" and enables or disables it with the choice.
    bitrate_label = new wxStaticText(panel, wxID_ANY, "Bitrate (&kbps)");
    bitrate_choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, to_array(bitrate_texts()));
    bitrate_choice->SetSelection(0);
    form_sizer->Add(bitrate_label, 0, wxALIGN_CENTER_VERTICAL);
    form_sizer->Add(bitrate_choice, 1, wxEXPAND);
    set_screen_reader_label(bitrate_choice, bitrate_label);
    // This is only the starting list; _update_sample_rate_choices replaces it with the current
    // format's rates after a type or format change.
    sample_rate_choice = _add_choice_row(panel, form_sizer, "&Sample rate", to_array(sample_rate_texts("")));
    std::vector<std::string> channel_labels;
    // Only the labels are listed, so a choice index matches the position of its entry in
    // CHANNEL_OPTIONS.
    for (const auto& [label, count] : CHANNEL_OPTIONS) channel_labels.push_back(label);
    channels_choice = _add_choice_row(panel, form_sizer, "&Channels", to_array(channel_labels));

    // Both output boxes are always built and added; only one is shown at a time.
    remote_box = new wxStaticBoxSizer(wxVERTICAL, panel, "Remote Output");
    auto* remote_grid = new wxFlexGridSizer(2, 6, 12);
    remote_grid->AddGrowableCol(1, 1);
    remote_server_ctrl = _add_row(panel, remote_grid, "&Server", "");
    remote_port_ctrl = _add_row(panel, remote_grid, "&Port", std::to_string(defaults.port));
    remote_mount_ctrl = _add_row(panel, remote_grid, "&Mount", from_utf8(defaults.mount));
    remote_user_ctrl = _add_row(panel, remote_grid, "&User", from_utf8(defaults.user));
    // The password field masks its text and starts empty, unlike the other remote fields.
    remote_password_ctrl = _add_row(panel, remote_grid, "&Password", "", wxTE_PASSWORD);
    remote_title_ctrl = _add_row(panel, remote_grid, "Stream &title", from_utf8(defaults.stream_title));
    remote_genre_ctrl = _add_row(panel, remote_grid, "&Genre", from_utf8(defaults.stream_genre));
    remote_url_ctrl = _add_row(panel, remote_grid, "URL", from_utf8(defaults.stream_url));
    remote_box->Add(remote_grid, 0, wxEXPAND | wxALL, 6);

    local_box = new wxStaticBoxSizer(wxVERTICAL, panel, "Local Output");
    // A grid of cells (not a flex grid) so the overwrite box can span the row: in the label
    // column alone its long text widened that column and pushed every field far from its label.
    auto* local_grid = new wxGridBagSizer(6, 8);
    // Row 0 has three cells (label, field, Browse). Browse is the only control in column 2.
    auto* folder_label = new wxStaticText(panel, wxID_ANY, "&Folder");
    local_folder_ctrl = new wxTextCtrl(panel, wxID_ANY, "");
    local_browse_btn = new wxButton(panel, wxID_ANY, "&Browse");
    local_grid->Add(folder_label, wxGBPosition(0, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    local_grid->Add(local_folder_ctrl, wxGBPosition(0, 1), wxDefaultSpan, wxEXPAND);
    local_grid->Add(local_browse_btn, wxGBPosition(0, 2));
    auto* pattern_label = new wxStaticText(panel, wxID_ANY, "Filename &pattern");
    local_pattern_ctrl = new wxTextCtrl(panel, wxID_ANY, from_utf8(defaults.filename_pattern));
    local_grid->Add(pattern_label, wxGBPosition(1, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    local_grid->Add(local_pattern_ctrl, wxGBPosition(1, 1), wxDefaultSpan, wxEXPAND);
    auto* timestamp_label = new wxStaticText(panel, wxID_ANY, "&Timestamp format");
    local_timestamp_ctrl = new wxTextCtrl(panel, wxID_ANY, from_utf8(defaults.timestamp_format));
    local_grid->Add(timestamp_label, wxGBPosition(2, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    local_grid->Add(local_timestamp_ctrl, wxGBPosition(2, 1), wxDefaultSpan, wxEXPAND);
    auto* preview_label = new wxStaticText(panel, wxID_ANY, "Pre&view");
    // The preview is output only: _update_local_preview writes it, and no text handler is bound to
    // it.
    local_preview_ctrl = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    local_grid->Add(preview_label, wxGBPosition(3, 0), wxDefaultSpan, wxALIGN_CENTER_VERTICAL);
    local_grid->Add(local_preview_ctrl, wxGBPosition(3, 1), wxDefaultSpan, wxEXPAND);
    local_overwrite_chk = new wxCheckBox(panel, wxID_ANY, "&Overwrite existing files of the same name if present");
    local_grid->Add(local_overwrite_chk, wxGBPosition(4, 0), wxGBSpan(1, 3), wxTOP, 4);
    // Only the field column grows, so Browse keeps its natural width at the right edge.
    local_grid->AddGrowableCol(1, 1);
    local_box->Add(local_grid, 0, wxEXPAND | wxALL, 6);

    auto* btn_sizer = new wxBoxSizer(wxHORIZONTAL);
    ok_btn = new wxButton(panel, wxID_OK, "OK");
    cancel_btn = new wxButton(panel, wxID_CANCEL, "Cancel");
    // SetDefault makes Enter press OK.
    ok_btn->SetDefault();
    // The stretch spacer pushes both buttons to the right edge.
    btn_sizer->AddStretchSpacer(1);
    btn_sizer->Add(ok_btn, 0, wxRIGHT, 8);
    btn_sizer->Add(cancel_btn, 0);

    // The order of these calls is the top-to-bottom order on screen.
    main_sizer->Add(form_sizer, 0, wxEXPAND | wxALL, 12);
    main_sizer->Add(remote_box, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    main_sizer->Add(local_box, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    main_sizer->Add(btn_sizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    panel->SetSizer(main_sizer);

    // This must come after every control is created, because _bind_events dereferences each
    // control pointer.
    _bind_events();
    _apply_descriptions();
    // Screen readers announce the window as a dialog and read each field with its label as Tab
    // reaches it.
    set_dialog_role(this);
    send_one_focus_notice(panel);
}

// The label is added before the field, so the sizer must be a two-column grid for the field to
// land beside its label.
wxTextCtrl* EncoderDialog::_add_row(wxWindow* panel, wxSizer* sizer, const wxString& label,
                                    const wxString& default_value, long style) {
    auto* label_window = new wxStaticText(panel, wxID_ANY, label);
    auto* field = new wxTextCtrl(panel, wxID_ANY, default_value, wxDefaultPosition, wxDefaultSize, style);
    sizer->Add(label_window, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(field, 1, wxEXPAND);
    label_window->SetName(without_access_letter(label));
    return field;
}

wxChoice* EncoderDialog::_add_choice_row(wxWindow* panel, wxSizer* sizer, const wxString& label,
                                         const wxArrayString& choices) {
    auto* label_window = new wxStaticText(panel, wxID_ANY, label);
    auto* choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices);
    // An empty list is left with no selection, since index 0 would not exist.
    if (!choices.empty()) choice->SetSelection(0);
    sizer->Add(label_window, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(choice, 1, wxEXPAND);
    label_window->SetName(without_access_letter(label));
    set_screen_reader_label(choice, label_window);
    return choice;
}

void EncoderDialog::_bind_events() {
    enc_type_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_type_changed(); });
    format_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_format_changed(); });
    bitrate_mode_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_bitrate_mode_changed(); });
    // These three only refresh the dialog; type, format and mode are bound separately because they
    // first rebuild other choices.
    for (wxChoice* choice : {bitrate_choice, sample_rate_choice, channels_choice}) {
        choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_setting_changed(); });
    }
    // Every editable text field, the password field included, reports edits. The read-only preview
    // is left out.
    for (wxTextCtrl* field : {enc_name_ctrl, remote_server_ctrl, remote_port_ctrl, remote_mount_ctrl, remote_user_ctrl,
                              remote_password_ctrl, remote_title_ctrl, remote_genre_ctrl, remote_url_ctrl,
                              local_folder_ctrl, local_pattern_ctrl, local_timestamp_ctrl}) {
        field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { on_setting_changed(); });
    }
    local_overwrite_chk->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { on_setting_changed(); });
    local_browse_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_browse_local(); });
    // None of these handlers skips its event, so the dialog's stock OK/Cancel handling never
    // runs: OK, Cancel, Escape (a click on the wxID_CANCEL button) and the close box all end
    // in on_ok or on_cancel.
    ok_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_ok(); });
    cancel_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_cancel(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_cancel(); });
}

void EncoderDialog::_apply_descriptions() {
    // Hints are placeholder text shown only while a field is empty, so "/stream" appears only
    // after the default mount is cleared.
    enc_name_ctrl->SetHint("A short name announced in the encoder list");
    remote_mount_ctrl->SetHint("/stream");
    local_pattern_ctrl->SetHint("Use {ts}, {name}, {seq}, {format}, {sr}, or {ch}");
    local_timestamp_ctrl->SetHint("Example: YYYY-MM-DD_HH-mm-ss");
    set_window_name(local_preview_ctrl, "Output filename preview");
}

}  // namespace quillmere
