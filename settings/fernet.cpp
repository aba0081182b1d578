/*
 * Implements the Fernet token format with OpenSSL. A key decodes from URL-safe Base64 into 32
 * bytes: the first 16 sign and the last 16 encrypt. encrypt_at_time builds the header (version
 * byte, big-endian time, IV), appends the AES-128-CBC ciphertext, signs all of it with HMAC-SHA256
 * and encodes the whole in Base64. decrypt reverses this, checking length, version and MAC before
 * it decrypts anything. The key bytes are wiped when a Fernet is destroyed.
 */
#include "settings/fernet.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <new>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/secure_random.h"

namespace quillmere {

namespace {

constexpr unsigned char VERSION = 0x80;
constexpr std::size_t TIME_SIZE = 8;
constexpr std::size_t IV_SIZE = 16;
constexpr std::size_t BLOCK_SIZE = 16;
constexpr std::size_t HMAC_SIZE = 32;
// 25 bytes: one version byte, an 8-byte time stamp and a 16-byte IV.
constexpr std::size_t HEADER_SIZE = 1 + TIME_SIZE + IV_SIZE;
// Decoded key size: 32 bytes encode to 44 characters (eleven groups of four, the last ending in
// one "="), split into the 16-byte signing key and the 16-byte encryption key.
constexpr std::size_t KEY_SIZE = 32;

constexpr char BASE64URL_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url_encode(const unsigned char* data, std::size_t size) {
    std::string out;
    // Each started group of three bytes gives four characters: 32 bytes reserve (34 / 3) * 4 = 44.
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t left = size - i;
        // Packs up to three bytes into 24 bits. Bytes past the end stay zero, and the characters
        // that would carry only them become "=", so a final group of two bytes gives three
        // characters and one "=".
        std::uint32_t group = std::uint32_t{data[i]} << 16;
        if (left > 1) group |= std::uint32_t{data[i + 1]} << 8;
        if (left > 2) group |= data[i + 2];
        out += BASE64URL_ALPHABET[(group >> 18) & 63];
        out += BASE64URL_ALPHABET[(group >> 12) & 63];
        out += left > 1 ? BASE64URL_ALPHABET[(group >> 6) & 63] : '=';
        out += left > 2 ? BASE64URL_ALPHABET[group & 63] : '=';
    }
    return out;
}

int base64url_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Strict: only the URL-safe alphabet, whole groups of four, "=" only as the final padding.
std::optional<std::string> base64url_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::size_t data_chars = text.size() - padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Padding positions count as zero sextets so that the last group still completes at i % 4
        // == 3. The bytes they produce are cut off afterwards.
        const int value = i < data_chars ? base64url_value(text[i]) : 0;
        if (value < 0) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
        }
    }
    // Each "=" drops one decoded byte: 44 characters ending in one "=" give 33 bytes, trimmed to
    // 32.
    out.resize(out.size() - padding);
    return out;
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_cipher_context() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // EVP_CIPHER_CTX_new returns null when it cannot allocate, which is reported as an allocation
    // failure.
    if (!context) throw std::bad_alloc();
    return context;
}

std::array<unsigned char, HMAC_SIZE> hmac_sha256(const std::array<unsigned char, 16>& key, const unsigned char* data,
                                                 std::size_t size) {
    std::array<unsigned char, HMAC_SIZE> mac{};
    unsigned int mac_size = 0;
    // A null result or a MAC of any other length than 32 bytes is treated as failure.
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, size, mac.data(), &mac_size) == nullptr ||
        mac_size != HMAC_SIZE) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return mac;
}

int as_int(std::size_t size) {
    // OpenSSL's calls take int lengths. Sizes within 64 of INT_MAX are refused as well, so that an
    // output one padding block longer still fits an int.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() - 64)) throw std::length_error("Fernet: data too large");
    return static_cast<int>(size);
}

}  // namespace

Fernet::Fernet(std::string_view key) {
    const auto raw = base64url_decode(key);
    // Anything that is not strict Base64 of exactly 32 bytes is rejected before any key bytes are
    // kept.
    if (!raw || raw->size() != KEY_SIZE) throw InvalidFernetKey();
    std::copy_n(bytes(*raw), signing_key_.size(), signing_key_.begin());
    std::copy_n(bytes(*raw) + signing_key_.size(), encryption_key_.size(), encryption_key_.begin());
}

Fernet::~Fernet() {
    // Overwrites the key bytes with a call the compiler may not drop, so the keys do not stay in
    // freed memory.
    OPENSSL_cleanse(signing_key_.data(), signing_key_.size());
    OPENSSL_cleanse(encryption_key_.data(), encryption_key_.size());
}

std::string Fernet::generate_key() {
    std::array<unsigned char, KEY_SIZE> raw{};
    platform::secure_random_bytes(raw.data(), raw.size());
    std::string key = base64url_encode(raw.data(), raw.size());
    // The raw bytes are wiped once they have been encoded; only the text form of the key is
    // returned.
    OPENSSL_cleanse(raw.data(), raw.size());
    return key;
}

std::string Fernet::encrypt(std::string_view plaintext) const {
    Iv iv{};
    platform::secure_random_bytes(iv.data(), iv.size());
    // Whole seconds since the Unix epoch by the system clock; the value only goes into the token's
    // header.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return encrypt_at_time(plaintext, static_cast<std::uint64_t>(now.count()), iv);
}

std::string Fernet::encrypt_at_time(std::string_view plaintext, std::uint64_t unix_time, const Iv& iv) const {
    const int plain_size = as_int(plaintext.size());
    // Sized for the padded ciphertext. PKCS#7 always adds 1 to 16 bytes, so n plaintext bytes take
    // (n / 16 + 1) * 16: 5 bytes take 16 and 16 bytes take 32. The total is 25 plus that plus 32.
    std::string token(HEADER_SIZE + (plaintext.size() / BLOCK_SIZE + 1) * BLOCK_SIZE + HMAC_SIZE, '\0');
    auto* out = reinterpret_cast<unsigned char*>(token.data());
    out[0] = VERSION;
    // Writes the time most significant byte first, so byte 1 holds bits 56 to 63.
    for (std::size_t i = 0; i < TIME_SIZE; ++i) out[1 + i] = static_cast<unsigned char>(unix_time >> (8 * (TIME_SIZE - 1 - i)));
    std::copy(iv.begin(), iv.end(), out + 1 + TIME_SIZE);

    const auto context = new_cipher_context();
    int written = 0;
    int final_written = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), out + HEADER_SIZE, &written, bytes(plaintext), plain_size) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + HEADER_SIZE + written, &final_written) != 1) {
        throw std::runtime_error("AES-128-CBC encryption failed");
    }
    // The signed part is the header plus the ciphertext that was actually written, the update
    // output plus the final padded block.
    const std::size_t signed_size = HEADER_SIZE + static_cast<std::size_t>(written + final_written);
    const auto mac = hmac_sha256(signing_key_, out, signed_size);
    std::copy(mac.begin(), mac.end(), out + signed_size);
    token.resize(signed_size + HMAC_SIZE);
    return base64url_encode(out, token.size());
}

std::optional<std::string> Fernet::decrypt(std::string_view token) const {
    const auto raw = base64url_decode(token);
    if (!raw) return std::nullopt;
    const std::size_t size = raw->size();
    // Refuses anything shorter than one ciphertext block (25 + 16 + 32 = 73 bytes), and any
    // ciphertext that is not whole 16-byte blocks.
    if (size < HEADER_SIZE + BLOCK_SIZE + HMAC_SIZE || (size - HEADER_SIZE - HMAC_SIZE) % BLOCK_SIZE != 0) {
        return std::nullopt;
    }
    const unsigned char* data = bytes(*raw);
    if (data[0] != VERSION) return std::nullopt;
    const std::size_t signed_size = size - HMAC_SIZE;
    const auto mac = hmac_sha256(signing_key_, data, signed_size);
    // The MAC is compared in constant time before decryption, so an altered or foreign token gives
    // none without its ciphertext ever being decrypted.
    if (CRYPTO_memcmp(mac.data(), data + signed_size, HMAC_SIZE) != 0) return std::nullopt;

    const std::size_t cipher_size = signed_size - HEADER_SIZE;
    std::string plaintext(cipher_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    const auto context = new_cipher_context();
    int written = 0;
    int final_written = 0;
    // The IV is taken from the token itself, in the 16 bytes after the version byte and the time
    // stamp.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(), data + 1 + TIME_SIZE) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &written, data + HEADER_SIZE, as_int(cipher_size)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + written, &final_written) != 1) {
        return std::nullopt;  // bad padding: authenticated but not made by a Fernet encoder
    }
    // The final call strips the padding, so the plaintext shrinks to the bytes actually recovered.
    plaintext.resize(static_cast<std::size_t>(written + final_written));
    return plaintext;
}

}  // namespace quillmere
