#pragma once

// The main window's own widgets.

#include <chrono>
#include <optional>
#include <string>

#include <wx/access.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/generic/stattextg.h>

namespace quillmere {

// The input level display: one line of text and a horizontal bar. It smooths the levels the
// main window's meter timer hands it and gives screen readers the same text.
class LevelMeter : public wxPanel {
public:
    explicit LevelMeter(wxWindow* parent);

    void set_level(std::optional<double> level);
    void set_visible(bool visible);
    const std::string& accessible_label() const { return _accessible_label; }

    void _set_accessible_label(const std::string& text);
    void _install_accessibility();
    // Gives screen readers the current text, unless they were given one less than
    // METER_SPOKEN_INTERVAL ago (or `at_once`): the level changes ten times a second. A screen
    // reader speaks every change of the focused window's name, and takes every change of any
    // window in turn; a stream of them puts it so far behind that it drops what it had queued,
    // the announcement of an encoder that stopped among it.
    void _tell_screen_readers(bool at_once = false);

    std::optional<double> _level;
    std::string _accessible_label = "Input level: No input";
    wxGenericStaticText* _label = nullptr;
    wxGauge* _gauge = nullptr;
    std::string _spoken_label;  // the text screen readers were last given
    std::chrono::steady_clock::time_point _spoken_at{};
};

// How often, at most, the focused meter's spoken text changes.
inline constexpr std::chrono::seconds METER_SPOKEN_INTERVAL{2};

#if wxUSE_ACCESSIBILITY
class LevelMeterAccessible : public wxAccessible {
public:
    explicit LevelMeterAccessible(LevelMeter* meter);
    wxAccStatus GetName(int child_id, wxString* name) override;
    wxAccStatus GetRole(int child_id, wxAccRole* role) override;
    wxAccStatus GetState(int child_id, long* state) override;

private:
    LevelMeter* _meter;
};
#endif

}  // namespace quillmere
