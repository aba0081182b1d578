// The local encoder's folder chooser and the live file-name preview.

#include <wx/dirdlg.h>

#include "dialogs/ui_encoder_dialog.h"
#include "dialogs/wx_text.h"
#include "engine/recording_names.h"

namespace quillmere {

void EncoderDialog::on_browse_local() {
    wxDirDialog chooser(this, "Choose output folder");
    if (chooser.ShowModal() != wxID_OK) return;
    local_folder_ctrl->SetValue(chooser.GetPath());
    on_setting_changed();
}

void EncoderDialog::_update_local_preview(const EncoderConfig& encoder) {
    // Built before the field is touched, so a failure leaves the last good preview standing.
    // A name that leaves the folder is no slip of typing but a setting that Connect will
    // refuse: the preview says so in place of a file name.
    try {
        local_preview_ctrl->ChangeValue(from_utf8(build_local_preview(encoder)));
    } catch (const RecordingOutsideFolderError& error) {
        _show_unfillable_preview(error);
    }
}

void EncoderDialog::_show_unfillable_preview(const std::exception& error) {
    local_preview_ctrl->ChangeValue(UNFILLABLE_PREVIEW_PREFIX + from_utf8(error.what()));
}

}  // namespace quillmere
