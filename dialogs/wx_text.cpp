/*
 * Converts between the record's UTF-8 `std::string`s and `wxString`, and wraps a case-sensitive
 * choice lookup that selects only when the text is listed.
 */
#include "dialogs/wx_text.h"

namespace quillmere {

wxString from_utf8(const std::string& text) {
    return wxString::FromUTF8(text);
}

wxArrayString to_array(const std::vector<std::string>& texts) {
    wxArrayString array;
    for (const auto& text : texts) array.Add(from_utf8(text));
    return array;
}

std::string trimmed(const wxString& text) {
    wxString copy = text;
    // Trim(true) strips the right end and Trim(false) the left, both on the copy.
    return copy.Trim(true).Trim(false).utf8_string();
}

wxString without_access_letter(const wxString& label) {
    wxString name = label;
    name.Replace("&", "");
    return name;
}

bool select_if_listed(wxChoice* choice, const wxString& text) {
    // The true argument makes the search case-sensitive: "Mono" does not match "mono".
    const int index = choice->FindString(text, true);
    if (index == wxNOT_FOUND) return false;
    choice->SetSelection(index);
    return true;
}

}  // namespace quillmere
