// Any bytes as a Fernet token, as a key, and as the body of a correctly signed token (so that
// the fuzzer gets past the HMAC to the decryption and padding checks). Besides crashes and
// sanitizer reports it checks that what we encrypt always decrypts to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "settings/fernet.h"

namespace {

// The published test vector's key, raw: the first half signs, the second encrypts.
constexpr const char* KEY = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
const unsigned char SIGNING_KEY[16] = {0x73, 0x0f, 0xf4, 0xc7, 0xaf, 0x3d, 0x46, 0x92,
                                       0x3e, 0x8e, 0xd4, 0x51, 0xee, 0x81, 0x3c, 0x87};

std::string base64url(const std::string& raw) {
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    out.resize(static_cast<std::size_t>(n));
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::string signed_token(const std::string& body) {
    unsigned char mac[32];
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), SIGNING_KEY, sizeof SIGNING_KEY, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
         mac, &mac_size);
    return base64url(body + std::string(reinterpret_cast<const char*>(mac), mac_size));
}

std::string unbase64url(std::string text) {
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(n) - static_cast<std::size_t>(std::count(text.begin(), text.end(), '=')));
    return out;
}

}  // namespace

// Proves that signed_token() signs with the key's own signing half; else the fuzzer would never
// get past the HMAC check and would test nothing behind it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const quillmere::Fernet fernet(KEY);
    const std::string raw = unbase64url(fernet.encrypt("signed"));
    if (fernet.decrypt(signed_token(raw.substr(0, raw.size() - 32))) != "signed") std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quillmere::Fernet fernet(KEY);
    const std::string input(reinterpret_cast<const char*>(data), size);

    (void)fernet.decrypt(input);
    (void)fernet.decrypt(signed_token("\x80" + input));
    try {
        const quillmere::Fernet other(input);
        if (other.decrypt(other.encrypt(input)) != input) std::abort();
    } catch (const quillmere::InvalidFernetKey&) {
    }
    if (fernet.decrypt(fernet.encrypt(input)) != input) std::abort();
    return 0;
}
