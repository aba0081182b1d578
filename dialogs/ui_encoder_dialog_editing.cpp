// The edit cycle of the encoder settings dialog: load a record into a working copy, follow
// every control change, validate, write back on OK, and give the focus back afterwards.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include <wx/msgdlg.h>

#include "dialogs/ui_encoder_dialog.h"
#include "dialogs/wx_text.h"
#include "engine/encoder_formats.h"
#include "engine/offered_values.h"
#include "engine/recording_names.h"

namespace quillmere {

namespace {


// Reads a whole text as a base-10 integer with an optional sign and blanks around it.
// Out-of-range numbers saturate rather than fail, so they still reach the range checks.
std::optional<int> parse_int(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
    std::size_t pos = begin;
    bool negative = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (pos == end) return std::nullopt;
    long long value = 0;
    for (; pos < end; ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') return std::nullopt;
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The first blank-separated word of a text, or nothing when it holds none.
std::optional<std::string> first_word(const wxString& text) {
    const std::string utf8 = text.utf8_string();
    std::size_t begin = 0;
    while (begin < utf8.size() && std::isspace(static_cast<unsigned char>(utf8[begin])) != 0) ++begin;
    if (begin == utf8.size()) return std::nullopt;
    std::size_t end = begin;
    while (end < utf8.size() && std::isspace(static_cast<unsigned char>(utf8[end])) == 0) ++end;
    return utf8.substr(begin, end - begin);
}

}  // namespace

// Yields `fallback` whenever the text is not one whole integer. An empty choice selection
// therefore keeps the value already held, and "128 kbps" is rejected the same way "abc" is.
int EncoderDialog::_read_int(const wxString& text, int fallback) {
    return parse_int(text.utf8_string()).value_or(fallback);
}

// The focus goes back to `return_focus` only after the modal loop returns, whatever the result, so
// OK and Cancel both end on the window that opened the dialog.
int EncoderDialog::edit_encoder(const EncoderConfigPtr& encoder, wxWindow* return_focus) {
    _return_focus = return_focus;
    set_encoder(encoder);
    CentreOnParent();
    // The name field takes the focus before ShowModal, so it is the first control the user lands
    // on.
    enc_name_ctrl->SetFocus();
    const int result = ShowModal();
    _restore_focus();
    return result;
}

void EncoderDialog::set_encoder(const EncoderConfigPtr& encoder) {
    _encoder = encoder;
    // With no record the controls fall back to defaults. `_working` is left as it was, and OK then
    // acts as Cancel because `_encoder` is null.
    if (!encoder) {
        _clear_controls();
        return;
    }
    // All edits go to this copy. Cancel leaves the record untouched, and only `on_ok` writes the
    // copy back.
    _working = *encoder;
    _load_encoder_into_controls(*_working);
}

void EncoderDialog::_clear_controls() {
    const EncoderConfig defaults{};
    // SetValue and SetSelection can fire the change handlers. `_loading` makes
    // `on_setting_changed` ignore them until every control holds its reset value.
    _loading = true;
    enc_name_ctrl->SetValue("");
    for (wxChoice* choice : {enc_type_choice, format_choice, bitrate_mode_choice, bitrate_choice, sample_rate_choice,
                             channels_choice}) {
        choice->SetSelection(0);
    }
    for (wxTextCtrl* field : {remote_server_ctrl, remote_port_ctrl, remote_mount_ctrl, remote_user_ctrl,
                              remote_password_ctrl}) {
        field->SetValue("");
    }
    remote_title_ctrl->SetValue(from_utf8(defaults.stream_title));
    remote_genre_ctrl->SetValue(from_utf8(defaults.stream_genre));
    remote_url_ctrl->SetValue(from_utf8(defaults.stream_url));
    local_folder_ctrl->SetValue("");
    local_pattern_ctrl->SetValue(from_utf8(defaults.filename_pattern));
    local_timestamp_ctrl->SetValue(from_utf8(defaults.timestamp_format));
    // ChangeValue sets the text without sending a text event, unlike SetValue.
    local_preview_ctrl->ChangeValue("");
    local_overwrite_chk->SetValue(false);
    _loading = false;
    // These refresh the controls that depend on the reset selections. They run after `_loading` is
    // lowered.
    _update_encoder_type_ui();
    _update_bitrate_visibility();
    _update_sample_rate_choices();
}

void EncoderDialog::_load_encoder_into_controls(const EncoderConfig& encoder) {
    _loading = true;
    enc_name_ctrl->SetValue(from_utf8(encoder.name));
    const bool known_type = encoder.encoder_type == "remote" || encoder.encoder_type == "local";
    // Any type other than "remote" or "local" gets no selection, so the record keeps it and
    // validation reports it.
    enc_type_choice->SetSelection(known_type ? (encoder.encoder_type == "remote" ? 0 : 1) : wxNOT_FOUND);
    // The format list is rebuilt after the type is selected and before the stored format is looked
    // up in it. The reverse order would search an out-of-date list.
    _update_format_choices();

    // A value the choices do not offer (a hand-edited settings file) is shown as no
    // selection, never replaced by another one: the record keeps it until the user picks
    // one, and OK names the field (see _validate).
    const auto label = FORMAT_KEY_TO_LABEL.find(encoder.format);
    if (label == FORMAT_KEY_TO_LABEL.end() || !select_if_listed(format_choice, from_utf8(label->second))) {
        format_choice->SetSelection(wxNOT_FOUND);
    }
    // The rate list is built for the stored format and rate first, so the stored rate can be found
    // in it.
    _update_sample_rate_choices(encoder.format, encoder.sample_rate);
    if (!select_if_listed(sample_rate_choice, std::to_string(encoder.sample_rate))) {
        sample_rate_choice->SetSelection(wxNOT_FOUND);
    }
    if (!select_if_listed(bitrate_mode_choice, from_utf8(encoder.bitrate_mode))) {
        bitrate_mode_choice->SetSelection(wxNOT_FOUND);
    }
    _update_bitrate_visibility(encoder.format);
    // In a quality mode the bitrate choice holds quality labels, and the stored quality is looked
    // up by its label. Formats in NO_BITRATE_FORMATS leave the choice as
    // `_update_bitrate_visibility` set it. With no stored quality, the selection is also left
    // alone.
    if (uses_vbr_quality(encoder.bitrate_mode, encoder.format)) {
        if (encoder.vbr_quality &&
            !select_if_listed(bitrate_choice, format_quality_label(*encoder.vbr_quality, encoder.format))) {
            bitrate_choice->SetSelection(wxNOT_FOUND);
        }
    } else if (!NO_BITRATE_FORMATS.contains(encoder.format) &&
               !select_if_listed(bitrate_choice, std::to_string(encoder.bitrate_kbps))) {
        bitrate_choice->SetSelection(wxNOT_FOUND);
    }
    // Channels are matched by their number and then selected by the label paired with it.
    const auto channel_option = std::find_if(CHANNEL_OPTIONS.begin(), CHANNEL_OPTIONS.end(),
                                             [&](const auto& option) { return option.second == encoder.channels; });
    if (channel_option == CHANNEL_OPTIONS.end()) {
        channels_choice->SetSelection(wxNOT_FOUND);
    } else {
        channels_choice->SetStringSelection(from_utf8(channel_option->first));
    }

    remote_server_ctrl->SetValue(from_utf8(encoder.server));
    remote_port_ctrl->SetValue(std::to_string(encoder.port));
    remote_mount_ctrl->SetValue(from_utf8(encoder.mount));
    remote_user_ctrl->SetValue(from_utf8(encoder.user));
    remote_password_ctrl->SetValue(from_utf8(encoder.password));
    remote_title_ctrl->SetValue(from_utf8(encoder.stream_title));
    remote_genre_ctrl->SetValue(from_utf8(encoder.stream_genre));
    remote_url_ctrl->SetValue(from_utf8(encoder.stream_url));
    local_folder_ctrl->SetValue(from_utf8(encoder.output_dir));
    local_pattern_ctrl->SetValue(from_utf8(encoder.filename_pattern));
    local_timestamp_ctrl->SetValue(from_utf8(encoder.timestamp_format));
    local_overwrite_chk->SetValue(encoder.overwrite_existing);

    // A stored pattern that cannot be filled must not keep the dialog from opening: that
    // is where the user corrects it. The preview says why it has no file name instead.
    try {
        _update_local_preview(encoder);
    } catch (const FilenamePatternError& error) {
        _show_unfillable_preview(error);
    } catch (const TimestampFormatError& error) {
        _show_unfillable_preview(error);
    }
    // Lowered before the type-specific layout is refreshed, and only after the preview has been
    // tried.
    _loading = false;
    _update_encoder_type_ui();
}

void EncoderDialog::on_setting_changed() {
    // Changes fired while loading are ignored, and so are changes made with no working copy. Each
    // accepted change rereads every control, not just the one that changed.
    if (_loading || !_working) return;
    _read_controls_into(*_working);
    // A pattern that cannot be filled (an unfinished token while typing) throws from here:
    // the preview keeps its last good text, and the error goes to the application's handler.
    _update_local_preview(*_working);
}

void EncoderDialog::_read_controls_into(EncoderConfig& working) const {
    // A blank name leaves the previous name in place. The name check in `_validate` therefore
    // fails only when the record's own name was blank.
    if (std::string name = trimmed(enc_name_ctrl->GetValue()); !name.empty()) working.name = std::move(name);
    // A choice without a selection shows a stored value it does not offer: that value stays.
    if (enc_type_choice->GetSelection() != wxNOT_FOUND) {
        // Any selected label other than "Remote" counts as local.
        working.encoder_type = enc_type_choice->GetStringSelection() == "Remote" ? "remote" : "local";
    }
    // With no selection the label is empty, so it is not found and the stored format stays.
    const auto key = FORMAT_LABEL_TO_KEY.find(format_choice->GetStringSelection().utf8_string());
    if (key != FORMAT_LABEL_TO_KEY.end()) working.format = key->second;
    if (bitrate_mode_choice->GetSelection() != wxNOT_FOUND) {
        working.bitrate_mode = bitrate_mode_choice->GetStringSelection().utf8_string();
    }
    // Decided from the mode and format just read. A mode switch in the same change therefore
    // already chooses between quality and kbps.
    if (uses_vbr_quality(working.bitrate_mode, working.format)) {
        // Only the label's first word is parsed. A label whose first word is 4 sets quality 4; a
        // first word that is no integer leaves the quality as it was.
        if (const auto word = first_word(bitrate_choice->GetStringSelection())) {
            if (const auto quality = parse_int(*word)) working.vbr_quality = *quality;
        }
    } else {
        // The kbps label must be a whole integer: "128" gives 128. Anything else keeps the
        // previous bitrate.
        working.bitrate_kbps = _read_int(bitrate_choice->GetStringSelection(), working.bitrate_kbps);
    }
    working.sample_rate = _read_int(sample_rate_choice->GetStringSelection(), working.sample_rate);
    // A label that matches no option leaves the channel count unchanged.
    for (const auto& [label, channels] : CHANNEL_OPTIONS) {
        if (channels_choice->GetStringSelection() == from_utf8(label)) working.channels = channels;
    }
    working.server = trimmed(remote_server_ctrl->GetValue());
    // A port that is no integer keeps the previous port. "70000" is taken as is and rejected by
    // the range check. Very long digit runs saturate to INT_MAX and are rejected the same way.
    working.port = _read_int(remote_port_ctrl->GetValue(), working.port);
    working.mount = trimmed(remote_mount_ctrl->GetValue());
    working.user = trimmed(remote_user_ctrl->GetValue());
    // The password is the only text field not trimmed: leading and trailing blanks are kept.
    working.password = remote_password_ctrl->GetValue().utf8_string();
    working.stream_title = trimmed(remote_title_ctrl->GetValue());
    working.stream_genre = trimmed(remote_genre_ctrl->GetValue());
    working.stream_url = trimmed(remote_url_ctrl->GetValue());
    working.output_dir = trimmed(local_folder_ctrl->GetValue());
    // An empty pattern or timestamp format keeps the previous one. The emptiness checks in
    // `_validate` catch only values that were already empty in the record.
    if (std::string pattern = trimmed(local_pattern_ctrl->GetValue()); !pattern.empty()) {
        working.filename_pattern = std::move(pattern);
    }
    if (std::string format = trimmed(local_timestamp_ctrl->GetValue()); !format.empty()) {
        working.timestamp_format = std::move(format);
    }
    working.overwrite_existing = local_overwrite_chk->GetValue();
}

// Checks run in a fixed order and the first failure is returned with its control. The order
// decides which field receives the focus. A default-constructed result means valid.
EncoderDialog::ValidationResult EncoderDialog::_validate() const {
    const EncoderConfig& working = *_working;
    if (trimmed(from_utf8(working.name)).empty()) return {false, enc_name_ctrl, "Enter a name for this encoder."};
    // A stored value the lists do not offer is reported before any type-specific check.
    if (const auto unoffered = first_unoffered_value(working)) {
        return {false, _offered_field_ctrl(unoffered->field),
                wxString("Choose the ") + offered_field_label(unoffered->field) + " from its list: the stored value " +
                    from_utf8(unoffered->value) + " is not one this program offers."};
    }
    if (working.encoder_type == "remote") {
        if (working.server.empty()) {
            return {false, remote_server_ctrl, "Enter a server name for the remote encoder."};
        }
        // Ports of 0 or of saturated out-of-range text both fail here.
        if (working.port < 1 || working.port > 65535) {
            return {false, remote_port_ctrl, "Enter a port between 1 and 65535."};
        }
        if (working.mount.empty()) return {false, remote_mount_ctrl, "Enter a mount path for the remote encoder."};
        if (working.user.empty()) return {false, remote_user_ctrl, "Enter a username for the remote encoder."};
        // The command builder refuses these too (a settings file can be edited by hand);
        // here the user learns which field before pressing Connect.
        if (const auto field = field_with_control_character(working)) {
            return {false, _icecast_field_ctrl(*field),
                    wxString("Remove the line breaks and other control characters from the ") +
                        icecast_field_label(*field) + "."};
        }
        if (!user_fits_basic_auth(working.user)) {
            return {false, remote_user_ctrl, "Remove the ':' from the username: the server's login cannot take it."};
        }
        // A valid remote encoder skips the local checks entirely, so folder, pattern and timestamp
        // are never required for it.
        return {};
    }
    if (working.output_dir.empty()) {
        return {false, local_folder_ctrl, "Choose an output folder for the local encoder."};
    }
    if (working.filename_pattern.empty()) {
        return {false, local_pattern_ctrl, "Enter a filename pattern for the local encoder."};
    }
    if (working.timestamp_format.empty()) {
        return {false, local_timestamp_ctrl, "Enter a timestamp format for the local encoder."};
    }
    return {};
}

// Maps each offered field to the choice that shows it. A value outside the enumeration falls
// through to nullptr, and the error is then shown without moving the focus.
wxChoice* EncoderDialog::_offered_field_ctrl(OfferedField field) const {
    switch (field) {
        case OfferedField::encoder_type: return enc_type_choice;
        case OfferedField::format: return format_choice;
        case OfferedField::sample_rate: return sample_rate_choice;
        case OfferedField::channels: return channels_choice;
        case OfferedField::bitrate_mode: return bitrate_mode_choice;
        // Bitrate and VBR quality share one choice, so both point the user there.
        case OfferedField::bitrate:
        case OfferedField::vbr_quality: return bitrate_choice;
    }
    return nullptr;
}

// Same mapping for the texts the remote checks examine; it also yields nullptr for an unlisted
// value.
wxTextCtrl* EncoderDialog::_icecast_field_ctrl(IcecastField field) const {
    switch (field) {
        case IcecastField::server: return remote_server_ctrl;
        case IcecastField::mount: return remote_mount_ctrl;
        case IcecastField::user: return remote_user_ctrl;
        case IcecastField::password: return remote_password_ctrl;
        case IcecastField::stream_title: return remote_title_ctrl;
        case IcecastField::stream_genre: return remote_genre_ctrl;
        case IcecastField::stream_url: return remote_url_ctrl;
    }
    return nullptr;
}

void EncoderDialog::_show_validation_error(wxWindow* control, const wxString& message) {
    if (control != nullptr) {
        // The focus moves before the message box opens, so it is on the faulty field once the box
        // is dismissed.
        control->SetFocus();
        // Text fields get their whole content selected so that typing replaces it. Choices only
        // take the focus.
        if (auto* field = dynamic_cast<wxTextCtrl*>(control)) field->SelectAll();
    }
    wxMessageBox(message, ENCODER_DIALOG_TITLE, wxOK | wxICON_WARNING, this);
}

void EncoderDialog::on_ok() {
    // With no record or no working copy there is nothing to write, so OK behaves as Cancel.
    if (!_encoder || !_working) {
        on_cancel();
        return;
    }
    const ValidationResult result = _validate();
    // An invalid copy keeps the dialog open with the user's edits intact.
    if (!result.valid) {
        _show_validation_error(result.control, result.message);
        return;
    }
    const EncoderConfig& working = *_working;
    EncoderConfig& target = *_encoder;
    target.name = working.name;
    target.encoder_type = working.encoder_type;
    target.format = working.format;
    target.bitrate_mode = working.bitrate_mode;
    target.bitrate_kbps = working.bitrate_kbps;
    target.vbr_quality = working.vbr_quality;
    target.sample_rate = working.sample_rate;
    target.channels = working.channels;
    target.server = working.server;
    target.port = working.port;
    target.mount = working.mount;
    target.user = working.user;
    target.password = working.password;
    target.stream_title = working.stream_title;
    target.stream_genre = working.stream_genre;
    target.stream_url = working.stream_url;
    target.output_dir = working.output_dir;
    target.filename_pattern = working.filename_pattern;
    target.timestamp_format = working.timestamp_format;
    target.overwrite_existing = working.overwrite_existing;
    // `enabled` belongs to the encoder list's tick and is never written from here.
    if (_on_encoder_updated) _on_encoder_updated(_encoder);
    EndDialog(wxID_OK);
}

void EncoderDialog::on_cancel() {
    // EndDialog rather than EndModal: a close event can also reach a dialog that is not
    // running modally, and ending a modal loop that is not running is a toolkit assertion.
    EndDialog(wxID_CANCEL);
}

void EncoderDialog::_restore_focus() {
    // Nothing happens when no window is held. The reference is cleared afterwards so a later edit
    // cannot reuse it.
    if (wxWindow* window = _return_focus.get()) window->SetFocus();
    _return_focus = nullptr;
}

}  // namespace quillmere
