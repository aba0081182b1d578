#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "dialogs/filename_preview.h"  // build_local_preview, part of this component's interface
#include "dialogs/format_choices.h"    // format_quality_labels / format_quality_label, likewise
#include "engine/callbacks.h"
#include "engine/encoder_config.h"
#include "engine/icecast_fields.h"
#include "engine/offered_values.h"

namespace quillmere {

inline constexpr const char* ENCODER_DIALOG_TITLE = "Encoder Settings";

// A file-name pattern or timestamp format that cannot be filled:
// - in a record being loaded (kept by an earlier OK, or read from the settings file), the
//   dialog opens as usual with every other value shown, and the preview reads this prefix
//   followed by the reason, e.g. "No file name: file-name pattern has a single '{' at
//   position 8; write {{ for a literal brace". Nothing is logged.
// - while the user edits (an unfinished token such as "{ts"), the preview keeps its last
//   text and the error leaves the change handler for the application's exception handler,
//   which logs it; the next fillable change refreshes the preview again.
inline constexpr const char* UNFILLABLE_PREVIEW_PREFIX = "No file name: ";

// Told which record an OK has just written; runs while the dialog is still open.
using EncoderUpdatedFn = std::function<void(const EncoderConfigPtr& encoder)>;

// The modal dialog that edits one encoder record. It works on a private copy and writes
// the edited fields back into the caller's very record only on a valid OK. Built once by
// the main window and reused for every edit; shown only through edit_encoder.
//
// The controls are public so the main window's tests and this dialog's own tests can
// drive them like a user would.
class EncoderDialog : public wxDialog {
public:
    EncoderDialog(wxWindow* parent, LogFn log_fn, EncoderUpdatedFn on_encoder_updated);

    // Loads `encoder` (none clears the controls), runs the dialog modally and gives the
    // focus back to `return_focus`. wxID_OK after a successful OK, wxID_CANCEL otherwise.
    int edit_encoder(const EncoderConfigPtr& encoder, wxWindow* return_focus = nullptr);

    // Makes `encoder` the record being edited and shows a fresh copy of it; none clears.
    void set_encoder(const EncoderConfigPtr& encoder);

    // Handlers, bound to the controls; callable directly as well.
    void on_ok();
    void on_cancel();
    void on_type_changed();
    void on_format_changed();
    void on_bitrate_mode_changed();
    void on_setting_changed();
    void on_browse_local();

    // The integer a user typed (blanks around it and a sign allowed), or `fallback`.
    // Numbers too large for an int saturate, so an absurd port still fails validation.
    static int _read_int(const wxString& text, int fallback);

    // The record being edited and the working copy; read by tests.
    const EncoderConfigPtr& edited_encoder() const { return _encoder; }
    const std::optional<EncoderConfig>& working_copy() const { return _working; }

    wxTextCtrl* enc_name_ctrl = nullptr;
    wxChoice* enc_type_choice = nullptr;
    wxChoice* format_choice = nullptr;
    wxChoice* bitrate_mode_choice = nullptr;
    wxStaticText* bitrate_label = nullptr;
    wxChoice* bitrate_choice = nullptr;
    wxChoice* sample_rate_choice = nullptr;
    wxChoice* channels_choice = nullptr;

    wxStaticBoxSizer* remote_box = nullptr;
    wxTextCtrl* remote_server_ctrl = nullptr;
    wxTextCtrl* remote_port_ctrl = nullptr;
    wxTextCtrl* remote_mount_ctrl = nullptr;
    wxTextCtrl* remote_user_ctrl = nullptr;
    wxTextCtrl* remote_password_ctrl = nullptr;
    wxTextCtrl* remote_title_ctrl = nullptr;
    wxTextCtrl* remote_genre_ctrl = nullptr;
    wxTextCtrl* remote_url_ctrl = nullptr;

    wxStaticBoxSizer* local_box = nullptr;
    wxTextCtrl* local_folder_ctrl = nullptr;
    wxButton* local_browse_btn = nullptr;
    wxTextCtrl* local_pattern_ctrl = nullptr;
    wxTextCtrl* local_timestamp_ctrl = nullptr;
    wxTextCtrl* local_preview_ctrl = nullptr;
    wxCheckBox* local_overwrite_chk = nullptr;

    wxButton* ok_btn = nullptr;
    wxButton* cancel_btn = nullptr;

private:
    struct ValidationResult {
        bool valid = true;
        wxWindow* control = nullptr;
        wxString message;
    };

    wxTextCtrl* _add_row(wxWindow* panel, wxSizer* sizer, const wxString& label, const wxString& default_value,
                         long style = 0);
    wxChoice* _add_choice_row(wxWindow* panel, wxSizer* sizer, const wxString& label,
                              const wxArrayString& choices);
    void _bind_events();

    void _clear_controls();
    void _load_encoder_into_controls(const EncoderConfig& encoder);
    void _read_controls_into(EncoderConfig& working) const;

    void _update_format_choices();
    void _update_encoder_type_ui();
    void _update_bitrate_visibility(const std::optional<std::string>& format_key = std::nullopt,
                                    std::optional<wxString> preferred_value = std::nullopt);
    void _update_sample_rate_choices(const std::optional<std::string>& format_key = std::nullopt,
                                     std::optional<int> preferred = std::nullopt);
    static void _set_choice_values(wxChoice* control, const std::vector<std::string>& values);
    wxString _current_bitrate_selection() const;
    std::string _current_format_key() const;

    void _update_local_preview(const EncoderConfig& encoder);
    void _show_unfillable_preview(const std::exception& error);

    ValidationResult _validate() const;
    wxTextCtrl* _icecast_field_ctrl(IcecastField field) const;
    wxChoice* _offered_field_ctrl(OfferedField field) const;
    void _show_validation_error(wxWindow* control, const wxString& message);
    void _restore_focus();

    void _apply_descriptions();

    // Kept, never called: the dialog reports problems only in its own message boxes.
    LogFn _log;
    EncoderUpdatedFn _on_encoder_updated;
    // Shared with the main window's list: a record removed there stays valid here until the
    // next set_encoder replaces it, so OK can never write into freed memory.
    EncoderConfigPtr _encoder;
    std::optional<EncoderConfig> _working;
    bool _loading = false;
    wxWeakRef<wxWindow> _return_focus;

    wxPanel* _panel = nullptr;
    wxBoxSizer* _main_sizer = nullptr;
};

}  // namespace quillmere
