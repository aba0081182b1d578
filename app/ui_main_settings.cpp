#include "app/ui_main.h"

namespace quillmere {

void MainFrame::_load_config() {}
void MainFrame::_save_config() {}

}  // namespace quillmere
