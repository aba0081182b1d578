#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillmere {

// A key text that is not URL-safe Base64 (with its "=" padding) of exactly 32 bytes.
class InvalidFernetKey : public std::invalid_argument {
public:
    InvalidFernetKey() : std::invalid_argument("not a valid Fernet key") {}
};

// Fernet symmetric tokens (version 0x80): AES-128-CBC with PKCS#7 padding, authenticated by
// HMAC-SHA256 over version, time stamp, IV and ciphertext, the whole in URL-safe Base64. Keys and
// tokens are interchangeable with every other implementation of the published format.
class Fernet {
public:
    using Iv = std::array<unsigned char, 16>;

    // Throws InvalidFernetKey.
    explicit Fernet(std::string_view key);
    ~Fernet();
    Fernet(const Fernet&) = delete;
    Fernet& operator=(const Fernet&) = delete;

    // A new key from the operating system's secure random source: 44 characters, the last "=".
    static std::string generate_key();

    // A new token for `plaintext` (any bytes), stamped with the current time, under a fresh
    // random IV: the same plaintext never gives the same token twice.
    std::string encrypt(std::string_view plaintext) const;

    // The token for a given time and IV; for reproducing known tokens.
    std::string encrypt_at_time(std::string_view plaintext, std::uint64_t unix_time, const Iv& iv) const;

    // The plaintext bytes, or none when `token` is not a well-formed token made under this key
    // or was altered. The time stamp is not checked: tokens do not expire.
    std::optional<std::string> decrypt(std::string_view token) const;

private:
    std::array<unsigned char, 16> signing_key_{};
    std::array<unsigned char, 16> encryption_key_{};
};

}  // namespace quillmere
