/*
 * Computes a file's SHA-256 through OpenSSL's EVP interface, streaming it in 64 KiB reads. It also
 * compares and checks hex digest strings without regard to letter case.
 */
#include "engine/file_digest.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/c_file.h"

namespace quillmere {

namespace {
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
}  // namespace

std::string sha256_hex_of_file(const std::filesystem::path& path) {
    const CFile file = open_c_file(path, "rb");
    // The unique_ptr frees the context on every exit, including the throws below; a null context
    // and a failed init give the same error.
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("Cannot start a SHA-256 digest");

    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (count > 0 && EVP_DigestUpdate(context.get(), buffer.data(), count) != 1)
            throw std::runtime_error("Cannot update a SHA-256 digest");
        // A short read ends the loop. ferror tells a read failure from end of file, and an empty
        // file gives the digest of no bytes.
        if (count < buffer.size()) {
            if (std::ferror(file.get())) throw file_error("cannot read file", path);
            break;
        }
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) throw std::runtime_error("Cannot finish a SHA-256 digest");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xa7 becomes "a7".
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 0x0f];
    }
    return hex;
}

bool same_hex_digest(std::string_view a, std::string_view b) {
    // Lengths must match; each character is then compared after tolower, so "AB12" equals "ab12".
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool is_configured_digest(std::string_view digest) {
    return digest.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace quillmere
