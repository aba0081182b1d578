/*
 * Builds the ffmpeg argument list for one encoder from its configuration, and reads the bitrate
 * back from ffmpeg's output. A fixed table maps each format name to a codec, a container and a
 * content type; the lookup helpers read it, and the stream variants put Ogg in place of FLAC's own
 * container. build_ffmpeg_command checks the encoder, lays out the raw-PCM input options, then the
 * codec, bitrate and container options. It ends either in an Icecast URL or in a file: target from
 * build_output_path.
 */
#include "engine/ffmpeg_backend.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

#include "engine/dependencies.h"
#include "engine/encoder_formats.h"
#include "engine/icecast_fields.h"
#include "engine/recording_names.h"

namespace quillmere {

namespace {

struct FormatEntry {
    const char* codec;
    const char* container;
    const char* content_type;
};

// Built once on first use; unknown format names are simply absent.
const std::map<std::string, FormatEntry>& format_table() {
    static const std::map<std::string, FormatEntry> table = {
        {"mp3", {"libmp3lame", "mp3", "audio/mpeg"}},
        {"aac", {"aac", "adts", "audio/aac"}},
        {"flac", {"flac", "flac", "audio/flac"}},
        {"ogg-vorbis", {"libvorbis", "ogg", "audio/ogg"}},
        {"ogg-opus", {"libopus", "ogg", "audio/ogg"}},
        {"wav", {"pcm_s16le", "wav", "audio/wav"}},
    };
    return table;
}

const FormatEntry* find_format(const std::string& fmt) {
    const auto found = format_table().find(fmt);
    // The pointer refers into the static table and stays valid; nullptr tells each caller the
    // format is unknown.
    return found == format_table().end() ? nullptr : &found->second;
}

void append(std::vector<std::string>& command, std::initializer_list<std::string> entries) {
    command.insert(command.end(), entries);
}

std::string normalised_mount(const std::string& mount) {
    // An empty mount becomes "/stream" and a missing leading slash is added, so "live" becomes
    // "/live" before percent-encoding.
    std::string result = mount.empty() ? "/stream" : mount;
    if (result.front() != '/') result.insert(result.begin(), '/');
    return percent_encode_mount(result);
}

std::optional<double> parse_decimal(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "128.5" gives 128.5, while "128.5x" or "1.2.3" gives none.
    if (error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// The number in the first `key`<spaces><digits and points><spaces>`unit` of the text. A plain
// scan rather than a regular expression: the tool's lines are not ours to bound, and a
// backtracking matcher recurses once per character of a long run of digits.
std::optional<std::string> find_bitrate(std::string_view text, std::string_view key, std::string_view unit) {
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto is_number = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    // After a miss the search resumes one past the key, so in "bitrate=N/A ... bitrate=
    // 96.0kbits/s" the first hit has no digits and the second gives "96.0".
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        std::size_t i = at + key.size();
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t number_start = i;
        while (i < text.size() && is_number(text[i])) ++i;
        const std::size_t number_end = i;
        while (i < text.size() && is_space(text[i])) ++i;
        // The unit must follow the number directly after optional white space, and at least one
        // digit or point is needed.
        if (number_end > number_start && text.substr(i, unit.size()) == unit) {
            return std::string(text.substr(number_start, number_end - number_start));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> codec_for_format(const std::string& fmt) {
    const FormatEntry* entry = find_format(fmt);
    return entry ? std::optional<std::string>(entry->codec) : std::nullopt;
}

std::optional<std::string> container_for_format(const std::string& fmt) {
    const FormatEntry* entry = find_format(fmt);
    return entry ? std::optional<std::string>(entry->container) : std::nullopt;
}

std::optional<std::string> content_type_for_format(const std::string& fmt) {
    const FormatEntry* entry = find_format(fmt);
    return entry ? std::optional<std::string>(entry->content_type) : std::nullopt;
}

std::optional<std::string> stream_container_for_format(const std::string& fmt) {
    if (fmt == "flac") return "ogg";
    return container_for_format(fmt);
}

std::optional<std::string> stream_content_type_for_format(const std::string& fmt) {
    if (fmt == "flac") return "audio/ogg";
    return content_type_for_format(fmt);
}

int vbr_quality_for_bitrate(int bitrate) {
    // Any bitrate not listed, such as 200, gets 4, the same as 128.
    switch (bitrate) {
        case 64: return 7;
        case 96: return 5;
        case 128: return 4;
        case 160: return 3;
        case 192: return 2;
        case 256: return 1;
        case 320: return 0;
        default: return 4;
    }
}

void apply_bitrate_settings(std::vector<std::string>& command, const EncoderConfig& encoder) {
    // Lossless formats get no bitrate or quality options at all.
    if (LOSSLESS_FORMATS.contains(encoder.format)) return;
    if (uses_vbr_quality(encoder.bitrate_mode, encoder.format)) {
        // An explicit vbr_quality wins; otherwise 192 kbit/s maps to quality 2.
        const int quality = encoder.vbr_quality.value_or(vbr_quality_for_bitrate(encoder.bitrate_kbps));
        append(command, {"-q:a", std::to_string(quality)});
        return;
    }
    // Constant-bitrate form: 128 becomes "-b:a 128k". Opus in VBR mode also gets "-vbr on" on top
    // of the target rate.
    append(command, {"-b:a", std::to_string(encoder.bitrate_kbps) + "k"});
    if (encoder.bitrate_mode == "VBR" && encoder.format == "ogg-opus") append(command, {"-vbr", "on"});
}

std::optional<std::vector<std::string>> build_ffmpeg_command(const EncoderConfig& encoder, int sample_rate,
                                                            int channels, const LogFn& log_fn,
                                                            std::optional<LocalDateTime> start_time,
                                                            ReservedRecordingPaths* reserved_paths) {
    const bool remote = encoder.encoder_type == "remote";
    // Checks run in this order, and each failure logs its reason and gives none. An encoder_type
    // other than "local" or "remote" passes through to the file path.
    if (encoder.encoder_type == "local" && encoder.output_dir.empty()) {
        log_fn(encoder.name + ": local encoder missing output folder.");
        return std::nullopt;
    }
    if (remote && encoder.server.empty()) {
        log_fn(encoder.name + ": remote encoder missing server.");
        return std::nullopt;
    }
    if (remote) {
        if (const auto refusal = unsendable_icecast_fields(encoder)) {
            log_fn(*refusal);
            return std::nullopt;
        }
    }
    const std::string mount = normalised_mount(encoder.mount);
    const std::filesystem::path tool = get_ffmpeg_path();
    if (!encoder_tool_present(tool)) {
        log_fn("Dependencies are missing; please install them from the app prompt.");
        return std::nullopt;
    }

    // Options before "-i" describe the piped input: signed 16-bit little-endian PCM at the capture
    // rate and channel count. The later -ac and -ar set the encoder's own output, so ffmpeg
    // converts when they differ. "-stats" keeps progress lines coming on the error output even at
    // log level error.
    std::vector<std::string> command = {
        tool.string(), "-hide_banner", "-loglevel", "error", "-stats",
        "-f", "s16le", "-ar", std::to_string(sample_rate), "-ac", std::to_string(channels),
        "-i", "pipe:0", "-vn", "-ac", std::to_string(encoder.channels), "-ar", std::to_string(encoder.sample_rate),
    };
    // An unknown format adds neither a codec option nor a container option.
    if (auto codec = codec_for_format(encoder.format)) append(command, {"-c:a", *codec});
    apply_bitrate_settings(command, encoder);
    const auto container = remote ? stream_container_for_format(encoder.format) : container_for_format(encoder.format);
    if (container) append(command, {"-f", *container});

    if (remote) {
        if (auto content_type = stream_content_type_for_format(encoder.format)) {
            append(command, {"-content_type", *content_type});
        }
        if (!encoder.stream_title.empty()) append(command, {"-ice_name", encoder.stream_title});
        if (!encoder.stream_genre.empty()) append(command, {"-ice_genre", encoder.stream_genre});
        if (!encoder.stream_url.empty()) append(command, {"-ice_url", encoder.stream_url});
        // The password travels as an option, never inside the URL: the tool echoes a failing
        // URL on its error output, and that output is shown in the log. Both are encoded
        // because the tool puts them into an inner URL as they are (see icecast_fields.h).
        if (!encoder.password.empty()) append(command, {"-password", percent_encode_userinfo(encoder.password)});
        command.push_back("icecast://" + percent_encode_userinfo(encoder.user) + "@" + encoder.server + ":" +
                          std::to_string(encoder.port) + mount);
        // A remote encoder returns here, so start_time and reserved_paths are used only for local
        // files.
        return command;
    }

    const std::optional<std::string> path =
        build_output_path(encoder, start_time.value_or(local_now()), log_fn, reserved_paths);
    if (!path) return std::nullopt;
    // Never let the tool ask: on a pipe nobody answers, and it gives up, losing the whole take.
    // Without overwriting, a name taken since the free-name search fails at once and says so.
    command.push_back(encoder.overwrite_existing ? "-y" : "-n");
    // The file protocol by name: a folder holding ':' is never taken for another protocol.
    command.push_back("file:" + *path);
    return command;
}

std::optional<double> parse_bitrate_kbps(const std::string& message) {
    // The periodic statistics form ("bitrate= 128.0kbits/s") is tried first, then the summary form
    // ("bitrate: 128 kb/s"). If the first form is found but its number does not parse, none is
    // returned without trying the second.
    if (auto stats = find_bitrate(message, "bitrate=", "kbits/s")) return parse_decimal(*stats);
    if (auto summary = find_bitrate(message, "bitrate:", "kb/s")) return parse_decimal(*summary);
    return std::nullopt;
}

}  // namespace quillmere
