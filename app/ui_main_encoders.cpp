#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/encoder_list_accessibility.h"
#include "app/encoder_list_edit.h"
#include "app/encoder_row_label.h"
#include "app/ui_main.h"
#include "dialogs/wx_screen_reader.h"

// The encoder list: one row per record of _encoders, ticked while the record is enabled. Row i
// always shows record i, which is also the encoder's index in the manager while connected.

namespace quillmere {

namespace {

bool is_enter(const wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    return code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
}

// Keeps tick events away while the rows are rebuilt, also when the rebuild fails part-way.
class LoadingList {
public:
    explicit LoadingList(bool& flag) : flag_(flag) { flag_ = true; }
    ~LoadingList() { flag_ = false; }
    LoadingList(const LoadingList&) = delete;
    LoadingList& operator=(const LoadingList&) = delete;

private:
    bool& flag_;
};

}  // namespace

EncoderConfigPtr MainFrame::_default_encoder(int index) const { return new_encoder_record(index); }

void MainFrame::on_add_encoder(wxCommandEvent*) {
    auto encoder = _default_encoder(static_cast<int>(_encoders.size()) + 1);
    _encoders.push_back(encoder);
    // Unticked, so the manager keeps it in step with the rows without starting a process.
    if (_manager->is_running()) _manager->add_encoder(encoder);
    _refresh_encoder_list();
    encoder_list->SetSelection(static_cast<int>(_encoders.size()) - 1);
    _save_config();
}

void MainFrame::on_remove_encoder(wxCommandEvent&) {
    const int index = encoder_list->GetSelection();
    if (index == wxNOT_FOUND || index >= static_cast<int>(_encoders.size())) return;
    // The manager first, while its index still matches the rows; it stops that one process.
    if (_manager->is_running()) _manager->remove_encoder(index);
    _encoders.erase(_encoders.begin() + index);
    _refresh_encoder_list();
    if (!_encoders.empty()) {
        encoder_list->SetSelection(std::min(index, static_cast<int>(_encoders.size()) - 1));
    } else {
        _encoder_dialog->set_encoder(nullptr);
    }
    _save_config();
}

void MainFrame::_refresh_encoder_list() {
    const int selected = encoder_list->GetSelection();
    std::vector<EncoderStatus> statuses;
    std::vector<EncoderListRow> wanted;
    for (std::size_t i = 0; i < _encoders.size(); ++i) {
        statuses.push_back(_manager->get_encoder_status(static_cast<int>(i)));
        wanted.push_back({encoder_row_label(*_encoders[i], statuses.back()), _encoders[i]->enabled});
    }
    const std::vector<EncoderStatus> shown = std::exchange(_shown_statuses, std::move(statuses));
    const EncoderListEdit edit = plan_encoder_list_edit(encoder_list_rows(*encoder_list), wanted);
    const LoadingList loading(_loading_list);
    for (const std::size_t row : edit.relabel) {
        encoder_list->SetString(static_cast<unsigned int>(row), wxString::FromUTF8(wanted[row].label));
    }
    for (const std::size_t row : edit.retick) encoder_list->Check(static_cast<unsigned int>(row), wanted[row].ticked);
    while (encoder_list->GetCount() > edit.keep) encoder_list->Delete(encoder_list->GetCount() - 1);
    for (const EncoderListRow& row : edit.append) {
        encoder_list->Check(encoder_list->Append(wxString::FromUTF8(row.label)), row.ticked);
    }
    // A selection the rows keep is left alone: setting it again would tell screen readers the
    // focus moved.
    if (selected != wxNOT_FOUND && selected < static_cast<int>(_encoders.size()) &&
        encoder_list->GetSelection() != selected) {
        encoder_list->SetSelection(selected);
    }
    // Whatever made this refresh (a status report, or the user ticking or editing another row
    // at that moment), an encoder that has stopped by itself since the last one is told.
    _announce_encoders_stopped(shown);
}

void MainFrame::on_edit_encoder(wxCommandEvent*) {
    const int index = encoder_list->GetSelection();
    if (index == wxNOT_FOUND || index >= static_cast<int>(_encoders.size())) return;
    _show_encoder_dialog(_encoders[static_cast<std::size_t>(index)]);
}

void MainFrame::on_encoder_key(wxKeyEvent& event) {
    if (is_enter(event)) {
        on_edit_encoder();
        return;
    }
    event.Skip();
}

void MainFrame::on_char_hook(wxKeyEvent& event) {
    // The frame sees every key first. Enter opens the dialog only from the list, and is consumed
    // here so the list's own handler cannot open it a second time; elsewhere it keeps its meaning.
    if (is_enter(event) && wxWindow::FindFocus() == encoder_list) {
        on_edit_encoder();
        return;
    }
    event.Skip();
}

int MainFrame::_show_encoder_dialog(const EncoderConfigPtr& encoder) {
    wxWindow* return_focus = wxWindow::FindFocus();
    if (return_focus == nullptr) return_focus = encoder_list;
    return _encoder_dialog->edit_encoder(encoder, return_focus);
}

void MainFrame::_on_encoder_updated(const EncoderConfigPtr& encoder) {
    _refresh_encoder_list();
    _save_config();
    if (!_manager->is_running()) return;
    // By identity: two records may hold equal fields. The dialog never changes `enabled`, so a
    // running encoder keeps its process (and its old settings); a ticked one without a live
    // process is started.
    const auto found = std::find(_encoders.begin(), _encoders.end(), encoder);
    if (found == _encoders.end()) return;
    _manager->set_encoder_enabled(static_cast<int>(found - _encoders.begin()), encoder->enabled);
}

void MainFrame::on_toggle_encoder_check(wxCommandEvent& event) {
    if (_loading_list) return;
    const int index = event.GetInt();
    if (index < 0 || index >= static_cast<int>(_encoders.size())) return;
    const bool ticked = encoder_list->IsChecked(static_cast<unsigned int>(index));
    auto& encoder = *_encoders[static_cast<std::size_t>(index)];
    if (encoder.enabled == ticked) return;
    encoder.enabled = ticked;
    _refresh_encoder_list();
    _save_config();
    if (_manager->is_running()) _manager->set_encoder_enabled(index, ticked);
}

void MainFrame::_install_encoder_accessibility() {
#if wxUSE_ACCESSIBILITY
    // Screen readers would do without the names rather than the program without a window.
    try {
        auto accessible = std::make_unique<EncoderListAccessible>(encoder_list);
        encoder_list->SetAccessible(accessible.release());  // the list owns it from here on
    } catch (...) {
    }
#endif
    // GTK builds have no accessibility objects; GTK's own tree gives each row its label and
    // its tick, and gets the list's name and its label (the text made just before it) here.
    set_screen_reader_name(encoder_list, "Encoders");
    set_screen_reader_label(encoder_list, encoder_list->GetPrevSibling());
    let_space_tick(encoder_list);
}

std::vector<EncoderListRow> encoder_list_rows(const wxCheckListBox& list) {
    std::vector<EncoderListRow> rows;
    for (unsigned int i = 0; i < list.GetCount(); ++i) rows.push_back({list.GetString(i).utf8_string(), list.IsChecked(i)});
    return rows;
}

std::vector<std::string> encoder_list_labels(const wxCheckListBox& list) {
    std::vector<std::string> labels;
    for (unsigned int i = 0; i < list.GetCount(); ++i) labels.push_back(list.GetString(i).utf8_string());
    return labels;
}

std::vector<bool> encoder_list_ticks(const wxCheckListBox& list) {
    std::vector<bool> ticks;
    for (unsigned int i = 0; i < list.GetCount(); ++i) ticks.push_back(list.IsChecked(i));
    return ticks;
}

#if wxUSE_ACCESSIBILITY

EncoderListAccessible::EncoderListAccessible(wxCheckListBox* control) : wxAccessible(nullptr), _control(control) {}

wxAccStatus EncoderListAccessible::GetChildCount(int* child_count) {
    *child_count = static_cast<int>(_control->GetCount());
    return wxACC_OK;
}

wxAccStatus EncoderListAccessible::GetName(int child_id, wxString* name) {
    const auto answer = encoder_list_child_name(child_id, encoder_list_labels(*_control));
    *name = answer ? wxString::FromUTF8(*answer) : wxString();
    return answer ? wxACC_OK : wxACC_FAIL;
}

wxAccStatus EncoderListAccessible::GetRole(int child_id, wxAccRole* role) {
    *role = encoder_list_child_is_list(child_id) ? wxROLE_SYSTEM_LIST : wxROLE_SYSTEM_CHECKBUTTON;
    return wxACC_OK;
}

wxAccStatus EncoderListAccessible::GetState(int child_id, long* state) {
    const auto checked = encoder_list_child_checked(child_id, encoder_list_ticks(*_control));
    *state = checked.value_or(false) ? wxACC_STATE_SYSTEM_CHECKED : 0;
    return checked ? wxACC_OK : wxACC_FAIL;
}

#endif

}  // namespace quillmere
