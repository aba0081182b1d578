/*
 * Tests build_ffmpeg_command, which turns an EncoderConfig, the input rate and channel count, a
 * log callback and a fixed local time into the tool's argument list, or into no list when it
 * refuses the record. Each refusal sends one line to the callback. The fixture points APPDATA at a
 * fresh temp folder and writes a stub tool at the per-user path so the dependency check finds it.
 * Each test inspects the returned arguments and the logged lines. The last tests cover
 * vbr_quality_for_bitrate and parse_bitrate_kbps, which reads a bitrate out of the tool's
 * statistics lines.
 */
#include "engine/ffmpeg_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dependencies.h"
#include "engine/icecast_fields.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Args = std::vector<std::string>;

// Every build needs the encoder tool to exist; give each test its own per-user folder.
class CommandBuilder : public ::testing::Test {
protected:
    // This body runs after the members below have been built, so per_user_ffmpeg_path already
    // resolves under the temp APPDATA. The tests that follow only need a file to exist at that
    // path.
    CommandBuilder() {
        std::filesystem::create_directories(per_user_ffmpeg_path().parent_path());
        test::write_file(per_user_ffmpeg_path(), "#!/bin/sh\n");
    }

    // The folder defaults to empty, and RefusalsAreLoggedInStepOrder relies on that to get the
    // missing-folder refusal.
    static EncoderConfig local(const std::string& format, const std::string& folder = {}) {
        EncoderConfig record{.name = "Desk", .encoder_type = "local", .format = format, .bitrate_mode = "CBR",
                             .bitrate_kbps = 128};
        record.output_dir = folder;
        return record;
    }

    // A server and a password are set so this minimal remote record is accepted. kbps lets
    // CodecOptions vary the bitrate.
    static EncoderConfig remote(const std::string& format, int kbps = 128) {
        EncoderConfig record{.name = "Live", .encoder_type = "remote", .format = format, .bitrate_mode = "CBR",
                             .bitrate_kbps = kbps};
        record.server = "radio.example";
        record.password = "hackme";
        return record;
    }

    // The default 48000 Hz stereo input matches the "-ar 48000 -ac 2" input options in the full
    // list. The fixed moment makes any timestamp in a file name reproducible.
    std::optional<Args> build(const EncoderConfig& record, int rate = 48000, int channels = 2) {
        return build_ffmpeg_command(record, rate, channels, [this](const std::string& line) { logged.push_back(line); },
                                    LocalDateTime{2031, 5, 1, 13, 2, 3});
    }

    // The entries after the 18 fixed ones.
    Args tail(const EncoderConfig& record) {
        const auto command = build(record);
        EXPECT_TRUE(command.has_value());
        // The 18 fixed entries run from the tool path through the output "-ar" value, so the tail
        // starts at "-c:a". A refused or short command gives an empty tail, after the EXPECT above
        // has already reported the failure.
        if (!command || command->size() < 18) return {};
        return Args(command->begin() + 18, command->end());
    }

    // Members are built in declaration order. The temp folder exists before env sets APPDATA to
    // it, and both happen before the constructor writes the stub.
    test::TempDir appdata;
    test::ScopedEnv env{"APPDATA", appdata.path().string()};
    std::vector<std::string> logged;
};

// This is the baseline remote record. The output keeps 2 channels and resamples 48000 Hz to the
// record's default 44100. The name "Quillmere", the genre "Sound", the user "source", port 8000
// and mount "/stream" all come from EncoderConfig defaults. The password travels as its own
// "-password" pair after the metadata.
TEST_F(CommandBuilder, RemoteMp3FullList) {
    EncoderConfig record = remote("mp3");
    const auto command = build(record);
    ASSERT_TRUE(command);
    EXPECT_THAT(*command,
                ElementsAreArray(Args{get_ffmpeg_path().string(), "-hide_banner", "-loglevel", "error", "-stats", "-f",
                                      "s16le", "-ar", "48000", "-ac", "2", "-i", "pipe:0", "-vn", "-ac", "2", "-ar",
                                      "44100", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3", "-content_type",
                                      "audio/mpeg", "-ice_name", "Quillmere", "-ice_genre", "Sound", "-ice_url",
                                      record.stream_url, "-password", "hackme",
                                      "icecast://source@radio.example:8000/stream"}));
    // A record that is accepted logs nothing.
    EXPECT_THAT(logged, IsEmpty());
}

// The user and the password go to the tool percent-encoded, so that no character of theirs
// can move the host, the port or the path of the address (the real server checks that
// they still authenticate: icecast_safety_test).
TEST_F(CommandBuilder, PasswordNeverInsideTheUrlAndBothEncoded) {
    // The encodings are ';' to %3B, '@' to %40, '/' to %2F and ':' to %3A. The password pair sits
    // just before the address. Once the password is cleared, its pair goes away, but the user
    // stays in the address.
    EncoderConfig record = remote("mp3");
    record.user = "dj;a@b/c";
    record.password = "p:w@d/x";
    Args args = tail(record);
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args.back(), "icecast://dj%3Ba%40b%2Fc@radio.example:8000/stream");
    EXPECT_THAT(Args(args.end() - 3, args.end() - 1), ElementsAre("-password", "p%3Aw%40d%2Fx"));

    record.password.clear();
    args = tail(record);
    EXPECT_THAT(args, Not(::testing::Contains("-password")));
    EXPECT_EQ(args.back(), "icecast://dj%3Ba%40b%2Fc@radio.example:8000/stream");
}

// Each of the seven fields sent to the server is set in turn to each of five values holding a byte
// below 0x20 or the byte 0x7f. Every combination must refuse the record and log exactly one line
// naming that field's label.
TEST_F(CommandBuilder, ControlCharacterInAnyIcecastFieldRefusesTheRecord) {
    // The explicit length 5 keeps the embedded NUL and the 'x' after it. Built from the literal
    // alone, the string would end before the NUL.
    const std::string hostile_values[] = {"Legit\r\nIce-Description: INJECTED", "tab\there", std::string("nul\0x", 5),
                                   "del\x7f", "\x1b[31m"};
    struct Case {
        // A pointer to member lets one loop assign any of the string fields through
        // record.*c.field.
        std::string EncoderConfig::*field;
        const char* label;
    };
    const Case cases[] = {
        {&EncoderConfig::server, "server name"},   {&EncoderConfig::mount, "mount path"},
        {&EncoderConfig::user, "username"},        {&EncoderConfig::password, "password"},
        {&EncoderConfig::stream_title, "stream title"}, {&EncoderConfig::stream_genre, "stream genre"},
        {&EncoderConfig::stream_url, "stream URL"},
    };
    for (const Case& c : cases) {
        for (const std::string& hostile : hostile_values) {
            SCOPED_TRACE(std::string(c.label) + " / " + hostile);
            // The log is cleared for each combination, so ElementsAre sees only the line from this
            // build.
            logged.clear();
            EncoderConfig record = remote("mp3");
            record.*c.field = hostile;
            EXPECT_FALSE(build(record).has_value());
            EXPECT_THAT(logged, ElementsAre(std::string("Live: the ") + c.label +
                                            " holds a control character such as a line break; remove it in the "
                                            "encoder's settings."));
        }
    }
    logged.clear();
    // Beyond ASCII is not control: UTF-8 bytes are all 0x80 and above.
    EncoderConfig record = remote("mp3");
    record.stream_title = "Café Ünïcode \xc2\xa0 \xe2\x80\xa8";
    EXPECT_TRUE(build(record).has_value());
    // Only what travels to the server is checked: a local encoder's unused remote fields are not.
    test::TempDir recordings;
    EncoderConfig local_record = local("mp3", recordings.path().string());
    local_record.stream_title = "two\nlines";
    EXPECT_TRUE(build(local_record).has_value());
}

// A user name with ':' would be split there by the server's Basic authentication and can
// never log in: refused with a line, never sent.
TEST_F(CommandBuilder, UserNameWithColonIsRefused) {
    // A colon anywhere refuses the record, including a lone ':' and a trailing one, and each logs
    // the same line.
    for (const char* user : {"dj:night", ":", "source:"}) {
        SCOPED_TRACE(user);
        logged.clear();
        EncoderConfig record = remote("mp3");
        record.user = user;
        EXPECT_FALSE(build(record).has_value());
        EXPECT_THAT(logged, ElementsAre("Live: the username holds a ':', which the server's login cannot take; "
                                        "choose a username without it in the encoder's settings."));
    }
}

// The mount is a URL path: everything but the unreserved characters and '/' is encoded, so
// a '?', '#' or '%' reaches the server as part of the mount's name (icecast_safety_test
// checks the server creates exactly that mount).
TEST_F(CommandBuilder, MountNormalised) {
    // A missing leading '/' is added, an empty mount becomes "/stream", '%' becomes "%25" so "%41"
    // is not decoded, bytes outside ASCII become upper-case hex escapes, and "-._~" pass
    // unchanged. Port 8443 shows that the record's port is used in the address.
    const std::pair<const char*, const char*> cases[] = {
        {"live", "/live"},           {"", "/stream"},           {"/live", "/live"},
        {"a/b", "/a/b"},             {"/show?x=1", "/show%3Fx%3D1"}, {"/night#2", "/night%232"},
        {"/pct%41", "/pct%2541"},    {"/a b", "/a%20b"},         {"/caf\xc3\xa9", "/caf%C3%A9"},
        {"/-._~", "/-._~"},          {"/x@y:z", "/x%40y%3Az"}};
    for (const auto& [mount, expected] : cases) {
        SCOPED_TRACE(mount);
        EncoderConfig record = remote("mp3");
        record.mount = mount;
        record.port = 8443;
        EXPECT_EQ(tail(record).back(), std::string("icecast://source@radio.example:8443") + expected);
    }
}

// An empty title, URL or password drops the option name along with its value, with no empty
// argument left behind. The genre keeps its default and stays.
TEST_F(CommandBuilder, EmptyMetadataPairsAreLeftOut) {
    EncoderConfig record = remote("mp3");
    record.stream_title.clear();
    record.stream_url.clear();
    record.password.clear();
    EXPECT_THAT(tail(record), ElementsAre("-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3", "-content_type",
                                          "audio/mpeg", "-ice_genre", "Sound",
                                          "icecast://source@radio.example:8000/stream"));
}

// One codec case: the record's format key, bitrate mode and VBR quality, the bitrate in kbps, and
// the arguments expected at the start of the tail.
struct CodecCase {
    const char* format;
    const char* mode;
    std::optional<int> quality;
    int kbps;
    Args expected_prefix;  // everything from -c:a to the container
};

class CodecOptions : public CommandBuilder, public ::testing::WithParamInterface<CodecCase> {};

// Only the leading part of the tail is compared, so a case can stop at the container or at the
// content type.
TEST_P(CodecOptions, BitrateAndContainer) {
    const CodecCase& c = GetParam();
    EncoderConfig record = remote(c.format, c.kbps);
    record.bitrate_mode = c.mode;
    record.vbr_quality = c.quality;
    const Args args = tail(record);
    ASSERT_GE(args.size(), c.expected_prefix.size());
    EXPECT_EQ(Args(args.begin(), args.begin() + static_cast<long>(c.expected_prefix.size())), c.expected_prefix);
}

// Opus VBR adds "-vbr on" next to its bitrate. In VBR mode mp3 and vorbis switch to "-q:a", and an
// mp3 without a quality takes it from the bitrate: 192 gives 2 and 32 gives 4. The mode is matched
// case-sensitively, so "vbr" gets a fixed bitrate. AAC goes out in ADTS. The key "opus" gets no
// codec or container option, and its bitrate runs straight into the metadata.
INSTANTIATE_TEST_SUITE_P(
    Formats, CodecOptions,
    ::testing::Values(
        CodecCase{"ogg-opus", "VBR", 4, 96, {"-c:a", "libopus", "-b:a", "96k", "-vbr", "on", "-f", "ogg", "-content_type", "audio/ogg"}},
        CodecCase{"ogg-opus", "CBR", 4, 64, {"-c:a", "libopus", "-b:a", "64k", "-f", "ogg"}},
        CodecCase{"mp3", "VBR", 2, 320, {"-c:a", "libmp3lame", "-q:a", "2", "-f", "mp3"}},
        CodecCase{"mp3", "VBR", std::nullopt, 192, {"-c:a", "libmp3lame", "-q:a", "2", "-f", "mp3"}},
        CodecCase{"mp3", "VBR", std::nullopt, 32, {"-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"}},
        CodecCase{"mp3", "vbr", 2, 160, {"-c:a", "libmp3lame", "-b:a", "160k", "-f", "mp3"}},
        CodecCase{"aac", "CBR", 4, 128, {"-c:a", "aac", "-b:a", "128k", "-f", "adts", "-content_type", "audio/aac"}},
        CodecCase{"ogg-vorbis", "VBR", 7, 128, {"-c:a", "libvorbis", "-q:a", "7", "-f", "ogg", "-content_type", "audio/ogg"}},
        // Streamed FLAC goes out in Ogg so that listeners who join late still get a header.
        CodecCase{"flac", "VBR", 4, 128, {"-c:a", "flac", "-f", "ogg", "-content_type", "audio/ogg"}},
        CodecCase{"wav", "CBR", 4, 128, {"-c:a", "pcm_s16le", "-f", "wav", "-content_type", "audio/wav"}},
        CodecCase{"opus", "VBR", 4, 96, {"-b:a", "96k", "-ice_name"}}));

// The listed bitrates map one-to-one onto qualities 7 down to 0. 32 and 0 both give 4, the same as
// 128.
TEST(VbrQualityForBitrate, Table) {
    const std::pair<int, int> cases[] = {{64, 7}, {96, 5}, {128, 4}, {160, 3}, {192, 2},
                                         {256, 1}, {320, 0}, {32, 4}, {0, 4}};
    for (const auto& [bitrate, quality] : cases) EXPECT_EQ(vbr_quality_for_bitrate(bitrate), quality) << bitrate;
}

// A local file takes channels and sample rate from the record (mono, 22050 Hz) rather than from
// the input. FLAC is written in its own container here, not in Ogg as when streamed. The "{name}"
// pattern gives "Desk.flac" in the folder, with a "file:" prefix. "-n" appears because
// overwrite_existing defaults to false.
TEST_F(CommandBuilder, LocalEncoderEndsWithRecordingPath) {
    test::TempDir recordings;
    EncoderConfig record = local("flac", recordings.path().string());
    record.filename_pattern = "{name}";
    record.channels = 1;
    record.sample_rate = 22050;
    const auto command = build(record, 48000, 2);
    ASSERT_TRUE(command);
    EXPECT_THAT(Args(command->begin() + 14, command->end()),
                ElementsAre("-ac", "1", "-ar", "22050", "-c:a", "flac", "-f", "flac", "-n",
                            "file:" + (recordings.path() / "Desk.flac").string()));
}

// With overwrite on, the path is the existing file and "-y" comes before it. With it off, "-n"
// comes first and the path differs from the existing file's, so the earlier take is left where it
// was.
TEST_F(CommandBuilder, LocalEncoderTellsTheToolWhetherToOverwrite) {
    test::TempDir recordings;
    EncoderConfig record = local("wav", recordings.path().string());
    record.filename_pattern = "{name}";
    test::write_file(recordings / "Desk.wav", "an earlier take");
    record.overwrite_existing = true;
    EXPECT_THAT(tail(record),
                ElementsAre("-c:a", "pcm_s16le", "-f", "wav", "-y", "file:" + (recordings / "Desk.wav").string()));
    record.overwrite_existing = false;
    const Args kept = tail(record);
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(kept[4], "-n");
    EXPECT_NE(kept[5], "file:" + (recordings / "Desk.wav").string());
    // A stream has no file to overwrite: neither option.
    EXPECT_THAT(tail(remote("mp3")), Not(::testing::Contains("-n")));
    EXPECT_THAT(tail(remote("mp3")), Not(::testing::Contains("-y")));
}

// The "tape" record also lacks a folder, yet it logs a different line from the local one. After
// the tool is removed, the folderless record still logs its folder line, so record checks come
// before the dependency check. The valid remote record then logs the missing-dependencies line.
TEST_F(CommandBuilder, RefusalsAreLoggedInStepOrder) {
    const EncoderConfig without_folder = local("mp3");
    EncoderConfig remote_without_server = remote("mp3");
    remote_without_server.server.clear();
    EncoderConfig other_type = without_folder;
    other_type.encoder_type = "tape";

    EXPECT_EQ(build(without_folder), std::nullopt);
    EXPECT_EQ(build(remote_without_server), std::nullopt);
    EXPECT_EQ(build(other_type), std::nullopt);
    // Missing: nothing in the per-user folder and, on Linux, no ffmpeg on PATH either.
    std::filesystem::remove(per_user_ffmpeg_path());
    // PATH is narrowed to the emptied per-user folder so that no system-wide tool can be found.
    const test::ScopedEnv no_system_tool("PATH", per_user_ffmpeg_path().parent_path().string());
    EXPECT_EQ(build(without_folder), std::nullopt);  // still the folder message: it is checked first
    EXPECT_EQ(build(remote("mp3")), std::nullopt);
    EXPECT_THAT(logged, ElementsAre("Desk: local encoder missing output folder.", "Live: remote encoder missing server.",
                                    "Desk: output folder is required.", "Desk: local encoder missing output folder.",
                                    "Dependencies are missing; please install them from the app prompt."));
}

// A "{0}" pattern makes the builder throw std::invalid_argument and log nothing, unlike the
// refusals above, which log a line and return nullopt.
TEST_F(CommandBuilder, MalformedPatternGoesUpToTheCaller) {
    test::TempDir recordings;
    EncoderConfig record = local("mp3", recordings.path().string());
    record.filename_pattern = "{0}";
    EXPECT_THROW(build(record), std::invalid_argument);
    EXPECT_THAT(logged, IsEmpty());
}

// The number is read after "bitrate=" or "bitrate:", and the key is case-sensitive. White space
// may stand before the number and before the unit. "N/A" or a malformed number gives nothing. The
// first readable entry wins, so "96" beats a later "128", but an earlier "N/A" gives way to a
// later 12.
TEST(ParseBitrateKbps, StatisticsLines) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"size=      24kB time=00:00:01.48 bitrate= 163.8kbits/s speed=2.95x    ", 163.8},
        {"bitrate=128kbits/s", 128.0},
        {"size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A", std::nullopt},
        {"bitrate=1.2.3kbits/s", std::nullopt},
        {"bitrate=.kbits/s", std::nullopt},
        {"  Duration: 00:00:05.00, start: 0.000000, bitrate: 128 kb/s", 128.0},
        {"Bitrate=128kbits/s", std::nullopt},
        {"bitrate=96kbits/s and bitrate: 128 kb/s", 96.0},
        {"", std::nullopt},
        {"bitrate=  \t 64.5 \t kbits/s", 64.5},
        {"bitrate=N/A bitrate= 12kbits/s", 12.0},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parse_bitrate_kbps(line), expected);
    }
}

// The tool's lines are not ours to bound: a statistics line with tens of thousands of digits
// must give an answer, not exhaust the stack.
TEST(ParseBitrateKbps, VeryLongLines) {
    // Sixty thousand digits go beyond any double and give nothing. Trailing zeros after "128."
    // still give 128. Leading zeros before "1" give 1. A line of dots holds no number at all.
    const std::string digits(60000, '7');
    const std::string zeros(60000, '0');
    const std::string spaces(60000, ' ');
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"bitrate=" + digits + "kbits/s", std::nullopt},  // beyond any double
        {"bitrate=" + digits, std::nullopt},
        {"bitrate= 128." + zeros + "kbits/s", 128.0},
        {"bitrate=" + spaces + "96" + spaces + "kbits/s", 96.0},
        {"size=" + digits + " bitrate:" + zeros + "1 kb/s", 1.0},
        {std::string(60000, '.') + " bitrate=" + std::string(60000, '.') + "kbits/s", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line.substr(0, 40));
        EXPECT_EQ(parse_bitrate_kbps(line), expected);
    }
}

}  // namespace
}  // namespace quillmere
