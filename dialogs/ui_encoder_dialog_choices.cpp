// The choices of the encoder settings dialog that depend on the encoder's type, format and
// bitrate mode, and how the bitrate or quality selection is carried across switches.

#include "dialogs/ui_encoder_dialog.h"
#include "dialogs/wx_text.h"
#include "engine/encoder_formats.h"

namespace quillmere {

namespace {

constexpr int DEFAULT_VBR_QUALITY = 4;

}  // namespace

void EncoderDialog::on_type_changed() {
    if (_loading) return;
    _update_format_choices();
    _update_encoder_type_ui();
    _update_bitrate_visibility();
    _update_sample_rate_choices();
    on_setting_changed();
}

void EncoderDialog::on_format_changed() {
    if (_loading) return;
    // Taken before anything changes: the working copy still holds the previous format.
    const wxString preferred = _current_bitrate_selection();
    _update_bitrate_visibility(std::nullopt, preferred);
    _update_sample_rate_choices();
    on_setting_changed();
}

void EncoderDialog::on_bitrate_mode_changed() {
    if (_loading) return;
    const wxString preferred = _current_bitrate_selection();
    _update_bitrate_visibility(std::nullopt, preferred);
    on_setting_changed();
}

void EncoderDialog::_update_format_choices() {
    const bool local = enc_type_choice->GetStringSelection() == "Local";
    format_choice->Set(to_array(local ? FORMAT_LABELS_LOCAL : FORMAT_LABELS_REMOTE));
    format_choice->SetSelection(0);
}

void EncoderDialog::_update_encoder_type_ui() {
    const bool is_remote = enc_type_choice->GetStringSelection() == "Remote";
    _main_sizer->Show(remote_box, is_remote);
    _main_sizer->Show(local_box, !is_remote);
    // The fixed size fits the rows with compact native controls; themes with taller ones
    // (GTK's default) would push the buttons and the last rows out of this dialog, which has
    // no resize border. Grow it just enough so that everything stays reachable.
    wxSize size = GetSize();
    size.IncTo(ClientToWindowSize(_main_sizer->GetMinSize()));
    if (size != GetSize()) SetSize(size);
    _panel->Layout();
    Layout();
}

std::string EncoderDialog::_current_format_key() const {
    const auto key = FORMAT_LABEL_TO_KEY.find(format_choice->GetStringSelection().utf8_string());
    return key == FORMAT_LABEL_TO_KEY.end() ? std::string() : key->second;
}

void EncoderDialog::_update_bitrate_visibility(const std::optional<std::string>& format_key,
                                               std::optional<wxString> preferred_value) {
    const std::string key = format_key ? *format_key : _current_format_key();
    const bool hide = NO_BITRATE_FORMATS.contains(key);
    bitrate_mode_choice->Enable(!hide);
    bitrate_choice->Enable(!hide);
    bitrate_label->Enable(!hide);

    if (hide) {
        bitrate_label->SetLabel("Bitrate (kbps)");
        bitrate_mode_choice->SetSelection(0);
        _set_choice_values(bitrate_choice, bitrate_texts());
        bitrate_choice->SetSelection(0);
        return;
    }
    if (uses_vbr_quality(bitrate_mode_choice->GetStringSelection().utf8_string(), key)) {
        bitrate_label->SetLabel("Quality");
        if (!preferred_value) preferred_value = from_utf8(format_quality_label(DEFAULT_VBR_QUALITY, key));
        _set_choice_values(bitrate_choice, format_quality_labels(VBR_QUALITY_OPTIONS.at(key), key));
    } else {
        bitrate_label->SetLabel("Bitrate (kbps)");
        _set_choice_values(bitrate_choice, bitrate_texts());
    }
    if (preferred_value) select_if_listed(bitrate_choice, *preferred_value);
}

void EncoderDialog::_set_choice_values(wxChoice* control, const std::vector<std::string>& values) {
    const wxString selected = control->GetStringSelection();
    control->Set(to_array(values));
    if (!select_if_listed(control, selected) && !values.empty()) control->SetSelection(0);
}

void EncoderDialog::_update_sample_rate_choices(const std::optional<std::string>& format_key,
                                                std::optional<int> preferred) {
    const std::string key = format_key ? *format_key : _current_format_key();
    const wxString remembered = sample_rate_choice->GetStringSelection();
    const std::vector<std::string> rates = sample_rate_texts(key);
    sample_rate_choice->Set(to_array(rates));
    const wxString wanted = preferred ? wxString(std::to_string(*preferred)) : remembered;
    if (!select_if_listed(sample_rate_choice, wanted) && !rates.empty()) sample_rate_choice->SetSelection(0);
}

wxString EncoderDialog::_current_bitrate_selection() const {
    if (!_working) return bitrate_choice->GetStringSelection();
    // The mode comes from the control, which already shows the new mode during a mode
    // switch; the format from the working copy, which still holds the previous one.
    if (uses_vbr_quality(bitrate_mode_choice->GetStringSelection().utf8_string(), _working->format)) {
        // A record without a quality number carries nothing over.
        if (!_working->vbr_quality) return wxString();
        return from_utf8(format_quality_label(*_working->vbr_quality, _working->format));
    }
    return std::to_string(_working->bitrate_kbps);
}

}  // namespace quillmere
