#pragma once

#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/choice.h>
#include <wx/string.h>

namespace quillmere {

// Conversions between the record's UTF-8 texts and the toolkit's strings, and the few
// choice operations the settings dialog repeats.

wxString from_utf8(const std::string& text);
wxArrayString to_array(const std::vector<std::string>& texts);

// The text without leading and trailing white space, as UTF-8.
std::string trimmed(const wxString& text);

// The label as a window name: screen readers on platforms without accessibility objects
// read the name, which must not carry the "&" of the access letter.
wxString without_access_letter(const wxString& label);

// Selects `text` when the choice lists it (case-sensitively); otherwise leaves the
// selection alone. Says whether it was listed.
bool select_if_listed(wxChoice* choice, const wxString& text);

}  // namespace quillmere
