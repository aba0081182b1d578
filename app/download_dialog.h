#pragma once

#include <stop_token>

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

namespace quillmere {

// The small progress dialog of a download: a label over a gauge that runs from 0 to 100. The
// two carry the window names they are given, which name them for screen readers on GTK. The
// dialog has no buttons; once a download is attached with cancel_on_close, closing the dialog
// (its close box, or Escape) asks that download to stop.
class DownloadDialog : public wxDialog {
public:
    DownloadDialog(wxWindow* parent, const wxString& title, const wxString& label_text, const wxString& label_name,
                   const wxString& gauge_name);

    wxStaticText* label() const { return _label; }
    wxGauge* gauge() const { return _gauge; }

    // Closing asks `stop` to stop; the dialog stays, saying so, until whoever runs the download
    // destroys it (the download thread still has its partial file to remove).
    void cancel_on_close(std::stop_source stop);

private:
    wxStaticText* _label;
    wxGauge* _gauge;
};

}  // namespace quillmere
