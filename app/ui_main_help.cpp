#include "app/ui_main.h"

#include <filesystem>

#include <wx/accel.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

// After wx/msgdlg.h, whose declarations it builds on.
#include <wx/generic/msgdlgg.h>

#include "dialogs/wx_screen_reader.h"

namespace quillmere {

namespace {

// Where the settings live when the program folder holds no config.json, as the About box
// names it: the variable's name on Windows, where users know it; elsewhere the folder itself,
// since the rule there has more than one step.
std::string per_user_folder_text() {
#ifdef _WIN32
    return "%APPDATA%";
#else
    return get_appdata_dir().string();
#endif
}

// The About message box. The toolkit's own message box on GTK is announced by its kind
// ("Information") rather than its title; this one by its title, then its text.
class AboutBox : public wxGenericMessageDialog {
public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

protected:
    // Called as the box is built, once its window exists.
    void AddMessageDialogDetails(wxSizer*) override { set_message_box_role(this); }
};

}  // namespace

void MainFrame::_build_menu() {
    auto* menu_bar = new wxMenuBar();
    auto* help_menu = new wxMenu();
    wxMenuItem* check_updates_item = help_menu->Append(wxID_ANY, "Check for &Updates");
    wxMenuItem* website_item = help_menu->Append(wxID_ANY, "&Website");
    wxMenuItem* about_item = help_menu->Append(wxID_ABOUT, "&About");
    menu_bar->Append(help_menu, "&Help");
    SetMenuBar(menu_bar);
    Bind(wxEVT_MENU, &MainFrame::on_check_updates, this, check_updates_item->GetId());
    Bind(wxEVT_MENU, &MainFrame::on_open_website, this, website_item->GetId());
    Bind(wxEVT_MENU, &MainFrame::on_about, this, about_item->GetId());
}

void MainFrame::_install_accelerators() {
    _accel_connect = NewControlId();
    _accel_focus_encoders = NewControlId();
    _accel_focus_input = NewControlId();
    _accel_focus_mute = NewControlId();
    wxAcceleratorEntry entries[4];
    entries[0].Set(wxACCEL_ALT, 'C', _accel_connect);
    entries[1].Set(wxACCEL_ALT, 'E', _accel_focus_encoders);
    entries[2].Set(wxACCEL_ALT, 'I', _accel_focus_input);
    entries[3].Set(wxACCEL_ALT, 'M', _accel_focus_mute);
    SetAcceleratorTable(wxAcceleratorTable(4, entries));
    Bind(wxEVT_MENU, &MainFrame::on_accel_connect, this, _accel_connect);
    Bind(wxEVT_MENU, &MainFrame::on_accel_focus_encoders, this, _accel_focus_encoders);
    Bind(wxEVT_MENU, &MainFrame::on_accel_focus_input, this, _accel_focus_input);
    Bind(wxEVT_MENU, &MainFrame::on_accel_focus_mute, this, _accel_focus_mute);
}

void MainFrame::on_accel_connect(wxCommandEvent&) { start_toggle->SetFocus(); }
void MainFrame::on_accel_focus_encoders(wxCommandEvent&) { encoder_list->SetFocus(); }
void MainFrame::on_accel_focus_input(wxCommandEvent&) { mic_choice->SetFocus(); }
void MainFrame::on_accel_focus_mute(wxCommandEvent&) { mute_btn->SetFocus(); }

void MainFrame::on_about(wxCommandEvent&) {
    const std::filesystem::path deps_path = get_ffmpeg_path();
    const std::string deps_status = encoder_tool_present(deps_path) ? "Installed" : "Missing";
    const std::string message = std::string(APP_NAME) + " " + APP_VERSION + "\n\nDependencies: " + deps_status +
                                "\nPath: " + deps_path.string() +
                                "\nConfig: app folder config.json takes precedence over " + per_user_folder_text() + ".";
    AboutBox box(this, wxString::FromUTF8(message), wxString::FromUTF8(std::string("About ") + APP_NAME),
                 wxOK | wxICON_INFORMATION);
    box.ShowModal();
}

void MainFrame::on_open_website(wxCommandEvent&) { wxLaunchDefaultBrowser(APP_WEBSITE); }

}  // namespace quillmere
