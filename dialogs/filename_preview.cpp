#include "dialogs/filename_preview.h"

#include <filesystem>
#include <optional>

#include "engine/encoder_formats.h"
#include "engine/recording_names.h"

namespace quillmere {

namespace {

constexpr const char* FOLDER_PLACEHOLDER = "<folder>";
constexpr const char* UNKNOWN_EXTENSION = "dat";
constexpr const char* DEFAULT_NAME = "encoder";
constexpr const char* PREVIEW_SEQUENCE = "001";

}  // namespace

std::string build_local_preview(const EncoderConfig& encoder, const LocalDateTime& now) {
    const std::string folder = encoder.output_dir.empty() ? FOLDER_PLACEHOLDER : encoder.output_dir;
    const std::string extension = extension_for_format(encoder.format).value_or(UNKNOWN_EXTENSION);

    PatternValues values;
    // Formatted even when the pattern has no {ts}, so a broken timestamp format shows up
    // while it is being edited rather than at the next connect.
    values.ts = format_timestamp(encoder.timestamp_format, now);
    values.name = encoder.name.empty() ? DEFAULT_NAME : encoder.name;
    values.seq = PREVIEW_SEQUENCE;
    values.format = extension;
    values.sr = std::to_string(encoder.sample_rate);
    values.ch = std::to_string(encoder.channels);

    const std::string name = with_extension(fill_filename_pattern(encoder.filename_pattern, values), extension);
    require_name_inside_folder(name);
    return (std::filesystem::path(folder) / name).string();
}

std::string build_local_preview(const EncoderConfig& encoder) {
    return build_local_preview(encoder, local_now());
}

}  // namespace quillmere
