#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// An installer is opened only when it carries the maker's signature: an Ed25519 signature
// over the whole file, published beside it, checked against a public key fixed in the build.
namespace quillmere {

// The Ed25519 public key (64 hex digits) installers must be signed with; fixed when the
// program is built, empty when the build was given none.
extern const std::string UPDATE_PUBLIC_KEY;

// The signature's address is the installer's with this appended; it holds the 64 raw bytes.
inline constexpr const char* INSTALLER_SIGNATURE_SUFFIX = ".sig";
inline constexpr std::size_t ED25519_SIGNATURE_SIZE = 64;

// An installer that was not shown to be the maker's; the text says why.
class InstallerNotVerified : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws InstallerNotVerified unless `signature` is an Ed25519 signature made with the key
// `public_key_hex` over the whole content of `installer`: also when no key is configured
// (empty) or the key is not one. A file that cannot be read fails with the file system's text.
void verify_installer_signature(const std::filesystem::path& installer, std::string_view signature,
                                std::string_view public_key_hex);

}  // namespace quillmere
