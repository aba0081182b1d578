/*
 * These tests check Fernet token sealing. They reproduce a fixed token from a fixed key, time and
 * IV, and round-trip plaintexts of every byte value and around the AES block sizes. They also
 * refuse malformed keys, refuse changed, foreign or cut tokens by returning nullopt, and show that
 * a token's age is never checked. The last two tests run Python's cryptography package through a
 * helper, passing keys, tokens and hex plaintexts as arguments and reading one result per line.
 * Each implementation must open the other's output.
 */
#include "settings/fernet.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/python_fernet.h"

namespace quillmere {
namespace {

// The published Fernet test vector.
constexpr const char* VECTOR_KEY = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
constexpr std::uint64_t VECTOR_TIME = 499162800;
constexpr const char* VECTOR_TOKEN =
    "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==";

// Each IV byte equals its index. Paired with encrypt_at_time, this makes a token fully
// reproducible.
Fernet::Iv counting_iv() {
    Fernet::Iv iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(i);
    return iv;
}

// A byte string covering every byte value and the AES block boundaries around 0, 15, 16, 17, 32.
std::vector<std::string> sample_plaintexts() {
    // Under PKCS7 padding these sizes seal to different block counts: 0 and 15 bytes give one
    // block, 16 and 17 give two, and 32 gives three.
    std::vector<std::string> samples{"", "a", std::string(15, 'x'), std::string(16, 'y'), std::string(17, 'z'),
                                     std::string(32, '\0'), "p\xC3\xA4ss w\xC3\xB6rd \xF0\x9F\x94\x91"};
    std::string all_bytes;
    // All 256 byte values, NUL included, so the plaintext can never be treated as a C string.
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    samples.push_back(all_bytes);
    return samples;
}

TEST(Fernet, ReproducesThePublishedVector) {
    const Fernet fernet(VECTOR_KEY);
    // With the time and IV fixed, the token must match character for character, and then it must
    // open again to the same text.
    EXPECT_EQ(fernet.encrypt_at_time("hello", VECTOR_TIME, counting_iv()), VECTOR_TOKEN);
    EXPECT_EQ(fernet.decrypt(VECTOR_TOKEN), "hello");
}

TEST(Fernet, RoundTripsAnyBytesWithAFreshTokenEachTime) {
    const Fernet fernet(Fernet::generate_key());
    for (const auto& plaintext : sample_plaintexts()) {
        const auto first = fernet.encrypt(plaintext);
        const auto second = fernet.encrypt(plaintext);
        EXPECT_NE(first, second) << "IV must be fresh per token";
        EXPECT_EQ(fernet.decrypt(first), plaintext);
        EXPECT_EQ(fernet.decrypt(second), plaintext);
        // Tokens use only the URL-safe base64 alphabet plus '='.
        EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
                  std::string::npos);
    }
}

TEST(Fernet, GeneratedKeysHaveTheStandardFormAndDiffer) {
    std::set<std::string> keys;
    for (int i = 0; i < 20; ++i) {
        const auto key = Fernet::generate_key();
        ASSERT_EQ(key.size(), 44u);
        EXPECT_EQ(key.back(), '=');
        EXPECT_NO_THROW(Fernet{key});
        keys.insert(key);
    }
    // Twenty keys in a set, all of them distinct.
    EXPECT_EQ(keys.size(), 20u);
}

TEST(Fernet, RejectsKeysThatAreNotUrlSafeBase64Of32Bytes) {
    const std::string good = VECTOR_KEY;
    const std::vector<std::string> bad_keys{
        "",
        good.substr(0, 43),                            // padding missing
        good + "\n",                                   // a line end after it
        " " + good.substr(1),                          // a blank in it
        "cw/0x689RpI+jtRR7oE8h/eQsKImvJapLeSbXpwF4e4=",  // the standard alphabet, not the URL-safe one
        "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=cw_0",  // more than 32 bytes
        "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4Q==",  // 31 bytes
        "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpw=F4e4",  // "=" inside
        "plain words that are no key at all, really!!",
    };
    for (const auto& key : bad_keys) EXPECT_THROW(Fernet{key}, InvalidFernetKey) << key;
}

TEST(Fernet, RefusesAlteredForeignAndMalformedTokens) {
    const Fernet fernet(VECTOR_KEY);
    const std::string token = VECTOR_TOKEN;
    // Cutting four characters drops a whole base64 group. Cutting two leaves a partial group.
    // Adding "AAAA" appends three zero bytes to the HMAC.
    std::vector<std::string> bad_tokens{
        "", "hello", "gAAAAA==", token.substr(0, token.size() - 4), token + "AAAA", token.substr(0, token.size() - 2),
        Fernet(Fernet::generate_key()).encrypt("hello"),  // another key
    };
    // One changed character in each part: version, time stamp, IV, ciphertext, HMAC.
    for (const std::size_t position : {0u, 5u, 20u, 45u, 90u}) {
        std::string altered = token;
        // A character that is 'A' becomes 'B' and any other becomes 'A', so each position is
        // always changed.
        altered[position] = altered[position] == 'A' ? 'B' : 'A';
        bad_tokens.push_back(altered);
    }
    // Every bad token gives nullopt rather than throwing.
    for (const auto& bad : bad_tokens) EXPECT_EQ(fernet.decrypt(bad), std::nullopt) << bad;
}

TEST(Fernet, IgnoresTheTokensAge) {
    const Fernet fernet(VECTOR_KEY);
    // The times 0 and 2 to the 62nd both open, so no limit on age or future time is applied.
    for (const std::uint64_t time : {std::uint64_t{0}, VECTOR_TIME, std::uint64_t{1} << 62}) {
        EXPECT_EQ(fernet.decrypt(fernet.encrypt_at_time("old or future", time, counting_iv())), "old or future");
    }
}

// --- the independent implementation: Python's cryptography package ------------------------------

TEST(FernetPeer, PythonOpensOurTokens) {
    const auto key = Fernet::generate_key();
    const Fernet fernet(key);
    // The key goes first, followed by one token per plaintext. Python prints each plaintext in hex
    // on its own line, which is compared with the expected hex joined by line ends.
    std::vector<std::string> args{key};
    std::string expected;
    for (const auto& plaintext : sample_plaintexts()) {
        args.push_back(fernet.encrypt(plaintext));
        expected += test::hex_of(plaintext) + "\n";
    }
    const auto opened = test::run_system_python(
        "import sys; from cryptography.fernet import Fernet; f = Fernet(sys.argv[1]); "
        "[print(f.decrypt(t.encode()).hex()) for t in sys.argv[2:]]",
        args);
    EXPECT_EQ(opened, expected);
}

TEST(FernetPeer, WeOpenPythonsTokensAndKeys) {
    const auto lines = test::run_system_python(
        "import sys; from cryptography.fernet import Fernet; k = Fernet.generate_key(); f = Fernet(k); "
        "print(k.decode()); [print(f.encrypt(bytes.fromhex(h)).decode()) for h in sys.argv[1:]]",
        [] {
            std::vector<std::string> hexes;
            for (const auto& plaintext : sample_plaintexts()) hexes.push_back(test::hex_of(plaintext));
            return hexes;
        }());
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits the output on line ends. Any text after the last line end is dropped, and the first
    // line is the key Python made.
    for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        parts.push_back(lines.substr(start, end - start));
    }
    const auto plaintexts = sample_plaintexts();
    // There must be one key line plus one token line for each plaintext.
    ASSERT_EQ(parts.size(), plaintexts.size() + 1);
    const Fernet fernet(parts[0]);
    for (std::size_t i = 0; i < plaintexts.size(); ++i) EXPECT_EQ(fernet.decrypt(parts[i + 1]), plaintexts[i]);
}

}  // namespace
}  // namespace quillmere
