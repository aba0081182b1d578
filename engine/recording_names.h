#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/callbacks.h"
#include "engine/encoder_config.h"
#include "engine/local_time.h"

namespace quillmere {

// A file-name pattern that cannot be filled: an unknown or empty token, a numbered
// token, formatting after a colon (such as {sr:06d}), or a lone brace.
class FilenamePatternError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A pattern whose filled name is an absolute path or climbs out of the output folder
// (through ".."): a recording is only ever written inside the folder the user chose.
class RecordingOutsideFolderError : public FilenamePatternError {
public:
    using FilenamePatternError::FilenamePatternError;
};

// The text each token of a file-name pattern stands for.
struct PatternValues {
    std::string name;
    std::string ts;
    std::string seq;
    std::string format;
    std::string sr;
    std::string ch;
};

inline constexpr const char* DEFAULT_FILENAME_PATTERN = "{ts}_{name}";

// The token values of `encoder`'s recording names, for the recording itself and for the settings
// dialog's preview alike: its name ("encoder" when it has none), `time` in its timestamp format,
// `seq`, the file extension, its sample rate and its channel count. The timestamp is formatted
// even when the pattern has no {ts}, so a broken format shows up whether or not it is used.
// Throws TimestampFormatError for a timestamp format that cannot be filled.
PatternValues recording_pattern_values(const EncoderConfig& encoder, const LocalDateTime& time,
                                       const std::string& extension, const std::string& seq);

// Fills {name} {ts} {seq} {format} {sr} {ch}; "{{" and "}}" are literal braces.
// An empty pattern means DEFAULT_FILENAME_PATTERN. A value goes in as it is but for '/',
// '\\' and NUL, each written as '_': an encoder's name or a timestamp never brings a
// folder into the path (the pattern's own text may). Throws FilenamePatternError for
// anything else in braces.
std::string fill_filename_pattern(const std::string& pattern, const PatternValues& values);

// Appends "." + extension unless the name already ends with it (case-insensitively).
std::string with_extension(const std::string& name, const std::string& extension);

// Throws RecordingOutsideFolderError when the filled `name` (relative to the output folder)
// is absolute or, read lexically, leaves the folder.
void require_name_inside_folder(const std::string& name);

// Paths already given to recordings started together (one connect): they count as taken
// even before the tool has created them, so two encoders never write one file.
using ReservedRecordingPaths = std::set<std::string>;

// The full path a local encoder records into, or none after logging exactly one line
// saying why. Picks a free name unless the record asks to overwrite; a path in `reserved`
// is never chosen, not even to overwrite, and the chosen one is added to it. Nothing but a
// regular file is ever recorded over: a link (which would lead the tool out of the folder),
// a folder or a device at the chosen path, or a link on the way to it, refuses the
// recording. A relative output folder is taken from the current folder and the path is
// absolute and lexically normal, so what the tool opens is the path that was checked. A
// malformed pattern or timestamp format throws (FilenamePatternError /
// TimestampFormatError), and so does a name that would leave the folder
// (RecordingOutsideFolderError).
std::optional<std::string> build_output_path(const EncoderConfig& encoder, const LocalDateTime& start_time,
                                             const LogFn& log_fn, ReservedRecordingPaths* reserved = nullptr);

}  // namespace quillmere
