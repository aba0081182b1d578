#include "app/ui_widgets.h"

namespace quillmere {

LevelMeter::LevelMeter(wxWindow* parent) : wxPanel(parent) {}
void LevelMeter::set_level(std::optional<double>) {}
void LevelMeter::set_visible(bool) {}
void LevelMeter::_set_accessible_label(const std::string& text) { _accessible_label = text; }
void LevelMeter::_install_accessibility() {}

}  // namespace quillmere
