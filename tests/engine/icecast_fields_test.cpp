/*
 * Tests the text checks behind sending an encoder to an Icecast server. There are two percent
 * encoders: one for the user part of an address and one for mount paths, which keeps '/'. There is
 * also the control-byte check, and the combined check that reports the first reason a record
 * cannot be sent. Both encoders work byte by byte and write upper-case hex, so each byte of a
 * multibyte UTF-8 character gets its own escape and a literal '%' is itself escaped.
 */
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

// Same rule as the user part except '/', so path separators survive while '?', '#' and '%' cannot
// start a query, a fragment or an escape.
TEST(PercentEncodeMount, EveryByteButUnreservedAndSlashIsEncoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"/live", "/live"},
        {"/a/b/", "/a/b/"},
        {"/show?x=1", "/show%3Fx%3D1"},
        {"/night#2", "/night%232"},
        {"/pct%41", "/pct%2541"},
        {"/a b;c", "/a%20b%3Bc"},
        {"/caf\xc3\xa9", "/caf%C3%A9"},
    };
    for (const auto& [mount, encoded] : cases) EXPECT_EQ(percent_encode_mount(mount), encoded) << mount;
}

TEST(UnsendableIcecastFields, AColonInTheUserNameIsRefusedAndOnlyThere) {
    EncoderConfig record{.name = "Live", .encoder_type = "remote", .format = "mp3", .bitrate_mode = "CBR",
                         .bitrate_kbps = 128};
    record.server = "radio.example";
    record.password = "a:b";
    record.mount = "/x:y";
    // A ':' in the password or the mount passes; only the user name is refused for it.
    EXPECT_FALSE(unsendable_icecast_fields(record).has_value());
    record.user = "dj:night";
    EXPECT_EQ(unsendable_icecast_fields(record),
              "Live: the username holds a ':', which the server's login cannot take; choose a username without it in "
              "the encoder's settings.");
    // A control character is named first: it is the graver fault.
    record.stream_title = "a\nb";
    EXPECT_EQ(unsendable_icecast_fields(record),
              "Live: the stream title holds a control character such as a line break; remove it in the encoder's "
              "settings.");
}

TEST(HasControlCharacter, BelowSpaceAndDeleteOnly) {
    // Tab, CR, LF and NUL, plus 0x1F just below space and 0x7F; the trace prints the last byte as
    // a number, since the text itself may not print.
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
