#include "app/download_dialog.h"

#include <wx/sizer.h>

namespace quillmere {

DownloadDialog::DownloadDialog(wxWindow* parent, const wxString& title, const wxString& label_text,
                               const wxString& label_name, const wxString& gauge_name)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    _label = new wxStaticText(this, wxID_ANY, label_text, wxDefaultPosition, wxDefaultSize, 0, label_name);
    sizer->Add(_label, 0, wxALL, 10);
    _gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(300, -1), wxGA_HORIZONTAL, wxDefaultValidator,
                         gauge_name);
    sizer->Add(_gauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
}

void DownloadDialog::cancel_on_close(std::stop_source stop) {
    // No Cancel button for Escape to press: from the keyboard, Escape closes the dialog.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
            Close();
            return;
        }
        event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this, stop](wxCloseEvent& event) mutable {
        stop.request_stop();
        if (!event.CanVeto()) {
            event.Skip();
            return;
        }
        // The window takes input again once the download has ended, within about a second.
        event.Veto();
        _label->SetLabelText("Cancelling download...");
        Layout();
    });
}

}  // namespace quillmere
