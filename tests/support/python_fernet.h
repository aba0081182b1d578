#pragma once

#include <string>
#include <vector>

namespace quillmere::test {

// The bytes as lower-case hex digits, the form bytes.fromhex() reads.
std::string hex_of(const std::string& bytes);

// Runs the system Python (/usr/bin/python3, which has the cryptography package) with `script`
// and `args`, and returns its standard output. Every argument must be Base64 or hex: it is
// quoted with single quotes only. Throws std::runtime_error when Python fails.
std::string run_system_python(const std::string& script, const std::vector<std::string>& args);

// A Fernet key and a token for `password` under it, both made by Python's cryptography package:
// what another machine's key.bin and config.json hold.
struct ForeignToken {
    std::string key;
    std::string token;
};
ForeignToken python_fernet_token(const std::string& password);

}  // namespace quillmere::test
