/*
 * Checks the update installer's signature check. Each test signs with a freshly made key, writes
 * an installer file of known content into a temporary folder, and calls the check with a signature
 * and a key in hex. The fixture turns the outcome into text: the error message when the check
 * refuses, "verified" when it accepts. The cases cover the accepted whole-file signature, every
 * kind of mismatch, unusable keys, upper-case keys and a missing file.
 */
#include "app/installer_signature.h"

#include <cctype>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/signing_key.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string installer_bytes() {
    // Just over 3 MiB, and not a round size. The varying pattern means that dropping or adding a
    // byte changes what was signed.
    std::string bytes(3 * 1048576 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) % 253);
    return bytes;
}

class InstallerSignature : public ::testing::Test {
protected:
    // Declared before installer_, so the folder exists when that path is built from it.
    test::TempDir temp_;
    test::SigningKey key_;
    fs::path installer_ = temp_ / "quillmere-update-x.exe";
    std::string content_ = installer_bytes();

    // Each test starts with the full content on disk. Tests that need other content rewrite the
    // file.
    void SetUp() override { test::write_file(installer_, content_); }

    // Only InstallerNotVerified is caught. Any other exception, such as a file system error,
    // reaches the test.
    std::string failure(std::string_view signature, std::string_view key_hex) {
        try {
            verify_installer_signature(installer_, signature, key_hex);
        } catch (const InstallerNotVerified& error) {
            return error.what();
        }
        return "verified";
    }
};

TEST_F(InstallerSignature, AcceptsTheMakersSignatureOverTheWholeFile) {
    EXPECT_EQ(failure(key_.sign(content_), key_.public_key_hex()), "verified");

    // An empty file with a signature over zero bytes is accepted too.
    test::write_file(installer_, "");
    EXPECT_EQ(failure(key_.sign(""), key_.public_key_hex()), "verified");
}

TEST_F(InstallerSignature, RefusesEverythingThatIsNotTheMakersSignatureOverThisFile) {
    const test::SigningKey stranger;
    std::string flipped = key_.sign(content_);
    // Flipping the low bit of one signature byte keeps the length at 64 but breaks the match.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    struct Case {
        const char* name;
        std::string signature;
        std::string file;  // what the file holds when checked
        const char* text;
    };
    // A wrong length is refused with its own text before any comparison. Each text follows the
    // common "Installer failed verification" prefix.
    const Case cases[] = {
        {"another key's signature", stranger.sign(content_), content_, "its signature does not match"},
        {"a changed signature", flipped, content_, "its signature does not match"},
        {"a truncated file", key_.sign(content_), content_.substr(0, content_.size() - 1), "its signature does not match"},
        {"a longer file", key_.sign(content_), content_ + "x", "its signature does not match"},
        {"no signature", "", content_, "its signature is not 64 bytes long"},
        {"a short signature", key_.sign(content_).substr(0, 63), content_, "its signature is not 64 bytes long"},
        {"a long signature", key_.sign(content_) + "x", content_, "its signature is not 64 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file content, while the signatures were all made over the
        // original content_.
        test::write_file(installer_, c.file);
        const std::string text = failure(c.signature, key_.public_key_hex());
        EXPECT_THAT(text, HasSubstr("Installer failed verification"));
        EXPECT_THAT(text, HasSubstr(c.text));
    }
}

// An empty key gives the "no update key" text. A key two characters short, one with two characters
// extra, or 64 characters ending in the non-hex "g" all give the "not an Ed25519 public key" text,
// and no check of the signature happens.
TEST_F(InstallerSignature, WithoutAUsableKeyNothingIsVerified) {
    const std::string signature = key_.sign(content_);
    EXPECT_EQ(failure(signature, ""), "Installer not verified: no update key is configured in this build.");
    const std::string not_keys[] = {key_.public_key_hex().substr(2), key_.public_key_hex() + "00",
                                    std::string(63, 'a') + "g"};
    for (const std::string& hex : not_keys)
        EXPECT_EQ(failure(signature, hex), "Installer not verified: the update key of this build is not an Ed25519 public key.")
            << hex;
}

TEST_F(InstallerSignature, TheKeyIsTakenInEitherCase) {
    std::string upper = key_.public_key_hex();
    // Upper-casing every hex digit must still decode to the same key.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(failure(key_.sign(content_), upper), "verified");
}

TEST_F(InstallerSignature, AMissingFileFailsWithTheFileSystemsText) {
    fs::remove(installer_);
    try {
        // The error from the missing file propagates, so it is caught here and not through
        // failure().
        verify_installer_signature(installer_, key_.sign(content_), key_.public_key_hex());
        ADD_FAILURE() << "verified a missing file";
    } catch (const fs::filesystem_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("No such file or directory"));
    }
}

}  // namespace
}  // namespace quillmere
