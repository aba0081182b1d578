#include "app/ui_widgets.h"

#include <wx/sizer.h>

#include "app/meter_reading.h"
#include "dialogs/wx_screen_reader.h"

namespace quillmere {

LevelMeter::LevelMeter(wxWindow* parent) : wxPanel(parent) {
    // Drawn by the program, not a toolkit label: GTK tells screen readers every change of a
    // label's text, ten a second here, and they take each one in turn. A stream of them puts a
    // screen reader so far behind that it drops what waits in its queue (the announcement of an
    // encoder that stopped among it). The panel gives them the same text at a pace they follow.
    _label = new wxGenericStaticText(this, wxID_ANY, METER_NO_INPUT_TEXT);
    _gauge = new wxGauge(this, wxID_ANY, METER_RANGE, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    _gauge->SetValue(0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(_label, 0, wxEXPAND | wxBOTTOM, 4);
    sizer->Add(_gauge, 0, wxEXPAND);
    SetSizer(sizer);
    // The bar shows the level the text already says; on its own a screen reader would call it
    // out as a bare percentage whenever it moves.
    set_repeats_other_window(_gauge);
    set_repeats_other_window(_label);
    _set_accessible_label(METER_NO_INPUT_TEXT);
    _install_accessibility();
    // Arriving on the meter, a screen reader reads the level as it is now: the name is given
    // here, before the toolkit tells it where the focus went.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        _tell_screen_readers(true);
        event.Skip();
    });
}

void LevelMeter::set_level(std::optional<double> level) {
    const MeterReading reading = next_meter_reading(_level, level);
    _level = reading.smoothed;
    // Ten times a second, mostly with the same reading: a control handed what it already
    // shows still lays itself out and repaints, which is most of an idle window's CPU.
    if (reading.text != _accessible_label) {
        _label->SetLabel(wxString::FromUTF8(reading.text));
        _set_accessible_label(reading.text);
    } else if (_spoken_label != _accessible_label) {
        _tell_screen_readers();  // a change held back while the meter had the focus
    }
    if (_gauge->GetValue() != reading.gauge) _gauge->SetValue(reading.gauge);
}

void LevelMeter::set_visible(bool visible) {
    Show(visible);
    Enable(visible);
    _label->Show(visible);
    _gauge->Show(visible);
}

void LevelMeter::_set_accessible_label(const std::string& text) {
    _accessible_label = text;
    const wxString name = wxString::FromUTF8(text);
    SetName(name);
    _gauge->SetName(name);
    _label->SetName(name);
    _tell_screen_readers();
}

void LevelMeter::_tell_screen_readers(bool at_once) {
    const auto now = std::chrono::steady_clock::now();
    if (!at_once && now - _spoken_at < METER_SPOKEN_INTERVAL) return;
    _spoken_label = _accessible_label;
    _spoken_at = now;
    const wxString name = wxString::FromUTF8(_spoken_label);
    set_screen_reader_name(this, name);
    set_screen_reader_name(_gauge, name);
    set_screen_reader_name(_label, name);
}

void LevelMeter::_install_accessibility() {
#if wxUSE_ACCESSIBILITY
    try {
        SetAccessible(new LevelMeterAccessible(this));
    } catch (...) {
        // Screen readers then read the window names, which carry the same text.
    }
#endif
}

#if wxUSE_ACCESSIBILITY
LevelMeterAccessible::LevelMeterAccessible(LevelMeter* meter) : wxAccessible(meter), _meter(meter) {}

wxAccStatus LevelMeterAccessible::GetName(int, wxString* name) {
    *name = wxString::FromUTF8(_meter->accessible_label());
    return wxACC_OK;
}

wxAccStatus LevelMeterAccessible::GetRole(int, wxAccRole* role) {
    *role = wxROLE_SYSTEM_STATICTEXT;
    return wxACC_OK;
}

wxAccStatus LevelMeterAccessible::GetState(int, long* state) {
    *state = 0;
    return wxACC_OK;
}
#endif

}  // namespace quillmere
