/*
 * Reads the update manifest, compares version texts and builds the texts the update check shows.
 * read_update_manifest parses the JSON body and keeps a manifest only if it has a version and an
 * https installer address. version_tuple cuts a version text into whole numbers, each held as a
 * VersionNumber without leading zeros, and is_newer_version compares two such lists element by
 * element. address_file_extension takes a letters-and-digits extension from an installer address.
 * The functions share no state.
 */
#include "app/update_manifest.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "engine/app_info.h"

namespace quillmere {

namespace {

// Only ASCII digits count, whatever the locale, so any other character splits a version into
// separate numbers.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// A member as trimmed text; a member that is missing or not a string reads as empty.
std::string member_text(const nlohmann::json& root, const char* name) {
    const auto found = root.find(name);
    if (found == root.end() || !found->is_string()) return {};
    return std::string(trimmed(found->get_ref<const std::string&>()));
}

bool is_https_address(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    return std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

VersionNumber::VersionNumber(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    // An empty or all-zero run becomes "0", and "0042" becomes "42".
    digits_ = first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

std::strong_ordering VersionNumber::operator<=>(const VersionNumber& other) const {
    // Without leading zeros, a longer number is a larger one; equal lengths compare digit by digit.
    if (const auto by_length = digits_.size() <=> other.digits_.size(); by_length != 0) return by_length;
    return digits_.compare(other.digits_) <=> 0;
}

VersionTuple version_tuple(std::string_view text) {
    text = trimmed(text);
    VersionTuple numbers;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_digit(text[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && is_digit(text[at])) ++at;
        // Example: "v1.10-rc2" gives [1, 10, 2].
        numbers.emplace_back(text.substr(start, at - start));
    }
    if (numbers.empty()) numbers.emplace_back("0");
    return numbers;
}

bool is_newer_version(std::string_view latest, std::string_view current) {
    // The vectors compare element by element, so [1, 2] is less than [1, 2, 0], and "1.2.0" is
    // newer than "1.2".
    return version_tuple(latest) > version_tuple(current);
}

std::optional<UpdateManifest> read_update_manifest(std::string_view body) {
    // parse throws on text that is not JSON; this function lets the exception pass to its caller.
    const nlohmann::json root = nlohmann::json::parse(body);
    if (!root.is_object()) return std::nullopt;
    UpdateManifest manifest{member_text(root, "latest"), member_text(root, "installer"), member_text(root, "notes")};
    if (manifest.latest.empty() || manifest.installer.empty()) return std::nullopt;
    // The installer is run: it comes over a verified connection or not at all.
    if (!is_https_address(manifest.installer)) return std::nullopt;
    return manifest;
}

std::string update_question(const std::string& version, const std::string& notes) {
    std::string question = std::string("A new version of ") + APP_NAME + " is available (" + version + ").";
    if (!notes.empty()) question += "\n\nRelease notes:\n" + notes;
    question += "\n\nDownload and install it now?";
    return question;
}

std::string address_file_extension(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) url.remove_prefix(scheme_end + 3);
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t path_start = url.find('/');
    // An address that is only a host has no path, so it has no file name.
    if (path_start == std::string_view::npos) return {};
    std::string_view name = url.substr(path_start);
    // The path starts with '/', so rfind always finds one; the name here is "app.tar.gz".
    name.remove_prefix(name.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // A name that only starts with a dot (".hidden") has no extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view extension = name.substr(dot + 1);
    // Only the part after the last dot counts, so the example gives ".gz". Extensions longer than
    // 16 characters are refused.
    if (extension.empty() || extension.size() > 16) return {};
    for (char c : extension) {
        if (!is_digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return {};
    }
    return "." + std::string(extension);
}

}  // namespace quillmere
