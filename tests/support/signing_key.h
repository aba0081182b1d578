#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace quillmere::test {

// An Ed25519 key pair made when the test runs, standing in for the maker's release key.
class SigningKey {
public:
    SigningKey();

    // The public key as 64 hex digits, the form the build fixes it in.
    std::string public_key_hex() const;
    // The 64 raw signature bytes over `message`.
    std::string sign(std::string_view message) const;

private:
    struct KeyDeleter {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, KeyDeleter> key_;
};

}  // namespace quillmere::test
