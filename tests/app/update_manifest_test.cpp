/*
 * Tests the update-check helpers. It covers how a version string becomes a tuple of decimal
 * numbers and is compared with the running version, and how a JSON body is read into latest
 * version, installer address and notes. It also covers the wording of the question put to the user
 * and the file extension taken from an installer address. A manifest that breaks a rule comes back
 * as nullopt, while a body that is not JSON throws the JSON library's exception, so callers must
 * handle both outcomes.
 */
#include "app/update_manifest.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/app_info.h"

namespace quillmere {
namespace {

using ::testing::HasSubstr;

// Flattens a tuple to its numbers' digit strings so whole cases compare as string vectors; a
// thirty-digit number survives intact.
std::vector<std::string> digits_of(const VersionTuple& numbers) {
    std::vector<std::string> digits;
    for (const VersionNumber& number : numbers) digits.push_back(number.digits());
    return digits;
}

TEST(VersionTuple, CutsAtEveryRunOfNonDigitsAndDropsLeadingZeros) {
    struct Case {
        const char* text;
        std::vector<std::string> numbers;
    };
    // Each run of non-digits is one cut and empty pieces vanish, so "1..2" gives {1, 2}; text with
    // no ASCII digit yields the single number 0.
    const Case cases[] = {
        {"0.1.3", {"0", "1", "3"}},
        {"  v0.1.3-beta \n", {"0", "1", "3"}},
        {"00.01.003", {"0", "1", "3"}},
        {"1..2", {"1", "2"}},
        {"release", {"0"}},
        {"", {"0"}},
        {"   ", {"0"}},
        {"٣.1", {"1"}},  // only the ASCII digits count
        {"123456789012345678901234567890.5", {"123456789012345678901234567890", "5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(digits_of(version_tuple(c.text)), c.numbers) << c.text;
}

TEST(VersionTuple, ComparesElementByElementAndTheShorterStartIsSmaller) {
    struct Case {
        const char* latest;
        bool newer;
    };
    // Against the program's own version, 0.1.3.
    const Case cases[] = {
        {"0.1.4", true},         {"0.2", true},      {"1", true},        {"0.1.10", true},
        {"0.1.3.0", true},       {"0.1.3", false},   {"v0.1.3", false},  {"0.1.3-beta", false},
        {"00.01.003", false},    {"no digits", false}, {"0.1.2", false}, {"0.1", false},
        {"0.0.99999999999999999999999", false},   {"0.1.99999999999999999999999", true},
    };
    // The cases are written against 0.1.3, so any other version fails here before they can
    // mislead.
    ASSERT_STREQ(APP_VERSION, "0.1.3");
    for (const Case& c : cases) EXPECT_EQ(is_newer_version(c.latest, APP_VERSION), c.newer) << c.latest;
}

TEST(UpdateManifest, ReadsTheThreeMembersTrimmedAndIgnoresOthers) {
    // Each of the three members is trimmed of spaces, tabs and newlines; other members such as
    // size are not read.
    const auto manifest = read_update_manifest(
        R"({"latest": " 0.2.0 ", "installer": "\thttps://downloads.example/q.exe\n", "notes": " Fixes. ", "size": 5})");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->latest, "0.2.0");
    EXPECT_EQ(manifest->installer, "https://downloads.example/q.exe");
    EXPECT_EQ(manifest->notes, "Fixes.");

    // An upper-case HTTPS scheme passes, and a missing notes member reads as an empty string.
    const auto without_notes = read_update_manifest(R"({"latest": "0.2.0", "installer": "HTTPS://downloads.example/q"})");
    ASSERT_TRUE(without_notes.has_value());
    EXPECT_EQ(without_notes->notes, "");
}

TEST(UpdateManifest, InvalidManifests) {
    // Every body is valid JSON but breaks a rule: the top level must be an object, latest and
    // installer must be non-blank strings, and the installer needs an https scheme with something
    // after it.
    const char* cases[] = {
        R"(["0.2.0", "https://downloads.example/q.exe"])",
        R"("0.2.0")",
        "null",
        R"({"installer": "https://downloads.example/q.exe"})",
        R"({"latest": "  ", "installer": "https://downloads.example/q.exe"})",
        R"({"latest": "0.2.0"})",
        R"({"latest": "0.2.0", "installer": " \t "})",
        R"({"latest": "0.2.0", "installer": "http://downloads.example/q.exe"})",
        R"({"latest": "0.2.0", "installer": "ftp://downloads.example/q.exe"})",
        R"({"latest": "0.2.0", "installer": "file:///tmp/q.exe"})",
        R"({"latest": "0.2.0", "installer": "https://"})",
        R"({"latest": "0.2.0", "installer": "downloads.example/q.exe"})",
        // Members of another type than string count as missing.
        R"({"latest": 2, "installer": "https://downloads.example/q.exe"})",
        R"({"latest": "0.2.0", "installer": ["https://downloads.example/q.exe"]})",
        R"({"latest": null, "installer": "https://downloads.example/q.exe"})",
    };
    for (const char* body : cases) EXPECT_EQ(read_update_manifest(body), std::nullopt) << body;

    // Notes of another type are simply absent.
    const auto odd_notes = read_update_manifest(R"({"latest": "0.2.0", "installer": "https://d.example/q", "notes": 7})");
    // A wrongly typed notes member is dropped, unlike latest and installer, which reject the
    // manifest.
    ASSERT_TRUE(odd_notes.has_value());
    EXPECT_EQ(odd_notes->notes, "");
}

TEST(UpdateManifest, BodiesThatAreNotJsonFailWithTheReadersText) {
    const std::string cases[] = {
        "<html>Not found</html>",
        "",
        R"({"latest": "0.2.0",)",
        std::string(R"({"latest": "0.2.)") + "\xff\xfe" + R"(", "installer": "https://d.example/q"})",  // not UTF-8
    };
    // These bodies never become nullopt: the parser's exception escapes read_update_manifest, with
    // "parse error" in its text for empty, truncated or non-UTF-8 input alike.
    for (const std::string& body : cases) {
        try {
            read_update_manifest(body);
            ADD_FAILURE() << "read: " << body;
        } catch (const nlohmann::json::exception& error) {
            EXPECT_THAT(error.what(), HasSubstr("parse error")) << body;
        }
    }
}

TEST(UpdateManifest, QuestionHoldsTheNotesOnlyWhenThereAreAny) {
    // The "Release notes:" paragraph sits between announcement and question only for non-empty
    // notes, with their newlines kept.
    EXPECT_EQ(update_question("0.2.0", ""),
              "A new version of Quillmere is available (0.2.0).\n\nDownload and install it now?");
    EXPECT_EQ(update_question("0.2.0", "Faster.\nSafer."),
              "A new version of Quillmere is available (0.2.0).\n\nRelease notes:\nFaster.\nSafer.\n\n"
              "Download and install it now?");
}

TEST(UpdateManifest, FileExtensionOfAnAddress) {
    struct Case {
        const char* url;
        const char* extension;
    };
    // Only the last path segment counts, after the query and fragment are cut. A leading dot, a
    // dotted folder, a host-only address, an escaped or spaced character, a trailing dot or an
    // overlong suffix all give "", and the suffix's case is kept.
    const Case cases[] = {
        {"https://d.example/releases/quillmere-0.2.0.exe", ".exe"},
        {"https://d.example/quillmere_0.2.0_amd64.deb", ".deb"},
        {"https://d.example/Quillmere.AppImage?token=a.b#part.c", ".AppImage"},
        {"https://d.example/installer", ""},
        {"https://d.example/.hidden", ""},
        {"https://d.example/dir.v2/installer", ""},
        {"https://d.example.exe", ""},
        {"https://d.example/q.e%78e", ""},
        {"https://d.example/q.ex e", ""},
        {"https://d.example/q.", ""},
        {"https://d.example/q.averyveryverylongextension", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(address_file_extension(c.url), c.extension) << c.url;
}

}  // namespace
}  // namespace quillmere
