/*
 * Verifies an installer against an Ed25519 key given as hex. The key is parsed and checked first,
 * then the signature length, then the whole file, mapped read-only, is verified in one OpenSSL
 * call. Every failure throws InstallerNotVerified with a reason, except what opening the mapping
 * itself throws.
 */
#include "app/installer_signature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/mapped_file.h"

#ifndef QUILLMERE_UPDATE_PUBLIC_KEY
#error "QUILLMERE_UPDATE_PUBLIC_KEY must be defined by the build"
#endif

namespace quillmere {

// Filled from the build definition; the #error above stops any build that lacks it.
const std::string UPDATE_PUBLIC_KEY = QUILLMERE_UPDATE_PUBLIC_KEY;

namespace {

// These deleters let unique_ptr free the OpenSSL objects on every path, including the throws
// below.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr std::size_t ED25519_KEY_SIZE = 32;

// Parses hex in either case, two digits per byte. An odd length or any other character gives none;
// for example, "0aFF" gives bytes 10 and 255.
std::optional<std::vector<unsigned char>> bytes_of_hex(std::string_view hex) {
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]);
        const int low = value(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

KeyPtr update_key(std::string_view public_key_hex) {
    if (public_key_hex.empty())
        throw InstallerNotVerified("Installer not verified: no update key is configured in this build.");
    const auto key_bytes = bytes_of_hex(public_key_hex);
    KeyPtr key;
    // Bad hex or a wrong byte count leaves key null, so both cases share the message below with a
    // key OpenSSL rejects.
    if (key_bytes && key_bytes->size() == ED25519_KEY_SIZE)
        key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes->data(), key_bytes->size()));
    if (!key)
        throw InstallerNotVerified("Installer not verified: the update key of this build is not an Ed25519 public key.");
    return key;
}

}  // namespace

void verify_installer_signature(const std::filesystem::path& installer, std::string_view signature,
                                std::string_view public_key_hex) {
    const KeyPtr key = update_key(public_key_hex);
    // The size is checked before the file is mapped, so a signature of the wrong length never
    // costs a read.
    if (signature.size() != ED25519_SIGNATURE_SIZE)
        throw InstallerNotVerified("Installer failed verification: its signature is not " +
                                   std::to_string(ED25519_SIGNATURE_SIZE) + " bytes long.");

    // Ed25519 signs the message itself, not a running digest: the whole file is handed over at once.
    const platform::ReadOnlyFileMapping file(installer);
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    // The null digest and engine are deliberate: Ed25519 takes no separate hash.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw InstallerNotVerified("Installer not verified: the signature check could not start.");
    const std::string_view content = file.bytes();
    const int result = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                        signature.size(), reinterpret_cast<const unsigned char*>(content.data()),
                                        content.size());
    // EVP_DigestVerify returns 1 only on a match; a mismatch (0) and errors (negative) both end
    // here.
    if (result != 1) throw InstallerNotVerified("Installer failed verification: its signature does not match.");
}

}  // namespace quillmere
