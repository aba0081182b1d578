#include "engine/icecast_fields.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(PercentEncodeUserinfo, EveryByteOutsideTheUnreservedSetIsEncoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a:b@c/d e?f#g%20h", "a%3Ab%40c%2Fd%20e%3Ff%23g%2520h"},
        {"p\xc3\xa4ss", "p%C3%A4ss"},  // UTF-8, byte by byte
        {"!$&'()*+,;=[]", "%21%24%26%27%28%29%2A%2B%2C%3B%3D%5B%5D"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode_userinfo(text), encoded) << text;
}

TEST(HasControlCharacter, BelowSpaceAndDeleteOnly) {
    const std::string controls[] = {"\x1f", "a\tb", "\r", "\n", "x\x7f", std::string("\0", 1)};
    for (const std::string& text : controls) {
        EXPECT_TRUE(has_control_character(text)) << static_cast<int>(text.back());
    }
    // U+0085 and U+2028 are line breaks to some readers, but not to an HTTP server, which
    // splits its headers at the bytes CR and LF.
    for (const char* text : {"", " ", "~", "Caf\xc3\xa9", "\xc2\x85", "\xe2\x80\xa8"}) {
        EXPECT_FALSE(has_control_character(text)) << text;
    }
}

}  // namespace
}  // namespace quillmere
