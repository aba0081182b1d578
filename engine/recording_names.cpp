#include "engine/recording_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <system_error>

#include "engine/encoder_formats.h"
#include "engine/text_replace.h"

namespace fs = std::filesystem;

namespace quillmere {

namespace {

constexpr const char* SEQ_PLACEHOLDER = "{seq}";
constexpr int MAX_SEQUENCE = 999;
constexpr const char* DEFAULT_RECORDING_NAME = "encoder";

const std::string& token_value(const std::string& token, const PatternValues& values) {
    if (token == "name") return values.name;
    if (token == "ts") return values.ts;
    if (token == "seq") return values.seq;
    if (token == "format") return values.format;
    if (token == "sr") return values.sr;
    if (token == "ch") return values.ch;
    throw FilenamePatternError("file-name pattern uses the unknown token {" + token +
                               "}; use {ts}, {name}, {seq}, {format}, {sr} or {ch}");
}

void check_field(const std::string& field) {
    if (field.empty()) throw FilenamePatternError("file-name pattern has an empty token {}");
    if (field.find_first_of(":!") != std::string::npos) {
        throw FilenamePatternError("file-name pattern token {" + field +
                                   "} has formatting after a colon; only plain tokens are supported");
    }
    if (std::all_of(field.begin(), field.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        throw FilenamePatternError("file-name pattern has a numbered token {" + field + "}");
    }
}

// A token's value inside a file name: no separator of any platform, and no NUL, which
// would cut the name short where the tool hands it to the system.
std::string without_separators(std::string value) {
    for (char& c : value) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    return value;
}

std::string sequence_text(int number) {
    // Room for any int (sign, every digit, the terminator), though the number stays below 1000:
    // the compiler cannot always see that bound, and a shorter buffer is then a warning.
    char buffer[std::numeric_limits<int>::digits10 + 3];
    std::snprintf(buffer, sizeof buffer, "%03d", number);
    return buffer;
}

// Anything at the path, a dangling link or an unreadable entry included, counts as taken:
// guessing "free" could record over somebody's file.
bool path_taken(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return error != std::errc::no_such_file_or_directory;
    return status.type() != fs::file_type::not_found;
}

// What stands in the way of writing a plain file at `path` inside `folder`: a link on the way
// there (a sub-folder the pattern names), or anything but a regular file at the path itself.
// A name that does not exist yet is fine; the tool creates it.
std::optional<fs::path> first_non_regular_entry(const fs::path& folder, const fs::path& path) {
    fs::path walked = folder.lexically_normal();
    if (!walked.has_filename()) walked = walked.parent_path();  // a folder given with a trailing '/'
    const fs::path relative = path.lexically_relative(walked);
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        walked /= *part;
        const bool last = std::next(part) == relative.end();
        std::error_code error;
        const fs::file_status status = fs::symlink_status(walked, error);
        if (error) {
            if (error == std::errc::no_such_file_or_directory) return std::nullopt;
            return walked;
        }
        if (status.type() == fs::file_type::symlink) return walked;
        if (last && status.type() != fs::file_type::regular) return walked;
    }
    return std::nullopt;
}

}  // namespace

std::string fill_filename_pattern(const std::string& pattern, const PatternValues& values) {
    const std::string& text = pattern.empty() ? std::string(DEFAULT_FILENAME_PATTERN) : pattern;
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            throw FilenamePatternError("file-name pattern has a single '}' at position " + std::to_string(i + 1) +
                                       "; write }} for a literal brace");
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        const std::size_t close = text.find_first_of("{}", i + 1);
        if (close == std::string::npos || text[close] != '}') {
            throw FilenamePatternError("file-name pattern has a single '{' at position " + std::to_string(i + 1) +
                                       "; write {{ for a literal brace");
        }
        const std::string field = text.substr(i + 1, close - i - 1);
        check_field(field);
        out += without_separators(token_value(field, values));
        i = close;
    }
    return out;
}

std::string with_extension(const std::string& name, const std::string& extension) {
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (lowered.ends_with("." + extension)) return name;
    return name + "." + extension;
}

void require_name_inside_folder(const std::string& name) {
    const fs::path path(name);
    bool inside = !path.has_root_name() && !path.has_root_directory();
    int depth = 0;
    for (auto part = path.begin(); inside && part != path.end(); ++part) {
        if (*part == "..") {
            inside = --depth >= 0;
        } else if (!part->empty() && *part != ".") {
            ++depth;
        }
    }
    if (!inside) {
        throw RecordingOutsideFolderError("file-name pattern gives \"" + name +
                                          "\", which would be written outside the output folder");
    }
}

PatternValues recording_pattern_values(const EncoderConfig& encoder, const LocalDateTime& time,
                                       const std::string& extension, const std::string& seq) {
    PatternValues values;
    values.ts = format_timestamp(encoder.timestamp_format, time);
    values.name = encoder.name.empty() ? DEFAULT_RECORDING_NAME : encoder.name;
    values.seq = seq;
    values.format = extension;
    values.sr = std::to_string(encoder.sample_rate);
    values.ch = std::to_string(encoder.channels);
    return values;
}

std::optional<std::string> build_output_path(const EncoderConfig& encoder, const LocalDateTime& start_time,
                                             const LogFn& log_fn, ReservedRecordingPaths* reserved) {
    if (encoder.output_dir.empty()) {
        log_fn(encoder.name + ": output folder is required.");
        return std::nullopt;
    }
    std::error_code error;
    // Absolute, so the tool never reads a folder such as "-rec" or "pipe:1" as an option or
    // a protocol of its own.
    const fs::path folder = fs::absolute(encoder.output_dir, error);
    if (error || !fs::is_directory(folder, error)) {
        log_fn(encoder.name + ": output folder does not exist.");
        return std::nullopt;
    }
    const std::optional<std::string> extension = extension_for_format(encoder.format);
    if (!extension) {
        log_fn(encoder.name + ": unknown format for output.");
        return std::nullopt;
    }

    // {seq} stays a token here: the number is chosen below, once we know which numbers are free.
    const PatternValues values = recording_pattern_values(encoder, start_time, *extension, SEQ_PLACEHOLDER);
    const std::string filled = with_extension(fill_filename_pattern(encoder.filename_pattern, values), *extension);
    require_name_inside_folder(filled);
    const auto in_folder = [&folder](const std::string& name) { return (folder / name).lexically_normal(); };
    const auto is_reserved = [reserved](const fs::path& path) {
        return reserved != nullptr && reserved->contains(path.string());
    };
    const auto usable = [&](const fs::path& path, bool may_overwrite) {
        return !is_reserved(path) && ((may_overwrite && encoder.overwrite_existing) || !path_taken(path));
    };

    std::optional<fs::path> chosen;
    if (filled.find(SEQ_PLACEHOLDER) != std::string::npos) {
        for (int number = 1; number <= MAX_SEQUENCE && !chosen; ++number) {
            const fs::path candidate =
                in_folder(with_extension(replace_all(filled, SEQ_PLACEHOLDER, sequence_text(number)), *extension));
            if (usable(candidate, true)) chosen = candidate;
        }
    } else {
        const fs::path plain = in_folder(filled);
        if (usable(plain, true)) chosen = plain;
        // with_extension guarantees the name ends ".<extension>", so this point is the extension's.
        const std::size_t dot = filled.rfind('.');
        const std::string stem = filled.substr(0, dot);
        const std::string suffix = filled.substr(dot);
        for (int number = 1; number <= MAX_SEQUENCE && !chosen; ++number) {
            const fs::path candidate = in_folder(stem + "_" + sequence_text(number) + suffix);
            if (usable(candidate, false)) chosen = candidate;
        }
    }
    if (!chosen) {
        log_fn(encoder.name + ": no available filename sequence.");
        return std::nullopt;
    }
    if (const std::optional<fs::path> obstacle = first_non_regular_entry(folder, *chosen)) {
        log_fn(encoder.name + ": will not record over " + obstacle->string() +
               ": it is not a regular file (a link, a folder or a device).");
        return std::nullopt;
    }
    if (reserved != nullptr) reserved->insert(chosen->string());
    return chosen->string();
}

}  // namespace quillmere
