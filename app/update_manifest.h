#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The update check's rules: reading the manifest, comparing versions, the texts it asks
// with. Kept free of the toolkit so they can be checked on their own; the main window only
// runs them on its threads.
namespace quillmere {

// The manifest request is answered within this time, connection and body included...
inline constexpr std::chrono::seconds MANIFEST_TIMEOUT{10};
// ...with no more than this: a manifest is a few lines, and a larger body fails the check.
inline constexpr std::size_t MANIFEST_MAX_BYTES = 1048576;

// One whole number of a version, of any length: held as its digits without leading zeros,
// so that "003" is 3 and no number is too large to compare.
class VersionNumber {
public:
    explicit VersionNumber(std::string_view digits);
    const std::string& digits() const { return digits_; }
    std::strong_ordering operator<=>(const VersionNumber& other) const;
    bool operator==(const VersionNumber& other) const = default;

private:
    std::string digits_;
};

// A version's numbers, compared element by element; a list that is the start of another is
// the smaller.
using VersionTuple = std::vector<VersionNumber>;

// The numbers of a version text: the text, trimmed, is cut at every run of characters other
// than the ASCII digits; each piece left is a number. [0] when there is none.
VersionTuple version_tuple(std::string_view text);

// Whether `latest` names a newer release than `current`.
bool is_newer_version(std::string_view latest, std::string_view current);

struct UpdateManifest {
    std::string latest;     // the newest release's version text, trimmed, never empty
    std::string installer;  // its installer's https address, trimmed
    std::string notes;      // trimmed; may be empty
};

// Reads a manifest body. Throws the JSON reader's error when the body is not JSON (bytes
// that are not UTF-8 included). Gives none for an invalid manifest: a root that is not an
// object, a "latest" or "installer" that is missing, not a string or empty once trimmed, or
// an installer address that is not https. A "notes" that is not a string counts as none.
std::optional<UpdateManifest> read_update_manifest(std::string_view body);

// The question that offers `version`: the release notes follow when there are any.
std::string update_question(const std::string& version, const std::string& notes);

// The extension (".deb", ".exe"; empty when there is none) of the file an address names.
// Only letters and digits count, so whatever a server puts there stays a plain file name.
std::string address_file_extension(std::string_view url);

}  // namespace quillmere
