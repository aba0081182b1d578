/*
 * Gets Fernet material made by Python's cryptography package rather than by C++. run_system_python
 * builds a shell command, reads everything Python prints through a pipe, and throws on a nonzero
 * exit status. python_fernet_token uses it to print a fresh key and then a token, one per line,
 * and splits that output.
 */
#include "tests/support/python_fernet.h"

#include <cstdio>
#include <stdexcept>

namespace quillmere::test {

std::string run_system_python(const std::string& script, const std::vector<std::string>& args) {
    std::string command = "/usr/bin/python3 -c '" + script + "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) throw std::runtime_error("python failed: " + command);
    return out;
}

std::string hex_of(const std::string& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    // Each byte gives two digits, high nibble first: byte 0xA7 gives "a7".
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

ForeignToken python_fernet_token(const std::string& password) {
    const std::string out = run_system_python(
        "import sys; from cryptography.fernet import Fernet; k = Fernet.generate_key(); "
        "print(k.decode()); print(Fernet(k).encrypt(bytes.fromhex(sys.argv[1])).decode())",
        {hex_of(password)});
    const auto line_end = out.find('\n');
    // There must be a newline and at least one byte after it, because the token's last character
    // is dropped as Python's closing newline.
    if (line_end == std::string::npos || out.size() < line_end + 2) throw std::runtime_error("python gave: " + out);
    return {out.substr(0, line_end), out.substr(line_end + 1, out.size() - line_end - 2)};
}

}  // namespace quillmere::test
