/*
 * Wraps an OpenSSL Ed25519 key. The constructor generates a fresh key pair. public_key_hex reads
 * the 32 raw public bytes as hex, and sign makes one signature over the whole message. All three
 * throw std::runtime_error when OpenSSL reports a failure.
 */
#include "tests/support/signing_key.h"

#include <stdexcept>

namespace quillmere::test {

namespace {
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}  // namespace

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (!key_) throw std::runtime_error("cannot make an Ed25519 key");
}

std::string SigningKey::public_key_hex() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1 || size != sizeof raw)
        throw std::runtime_error("cannot read the Ed25519 public key");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : raw) {
        hex += HEX[byte >> 4];
        hex += HEX[byte & 0x0f];
    }
    return hex;
}

std::string SigningKey::sign(std::string_view message) const {
    // Ed25519 signs in one call with no separate digest, so the init passes no digest type. The
    // deleter frees the context on every path, including a throw.
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        size != signature.size()) {
        throw std::runtime_error("cannot sign with the Ed25519 key");
    }
    return signature;
}

}  // namespace quillmere::test
