#include "dialogs/filename_preview.h"

#include <filesystem>
#include <optional>

#include "engine/encoder_formats.h"
#include "engine/recording_names.h"

namespace quillmere {

namespace {

constexpr const char* FOLDER_PLACEHOLDER = "<folder>";
constexpr const char* UNKNOWN_EXTENSION = "dat";
constexpr const char* PREVIEW_SEQUENCE = "001";

}  // namespace

std::string build_local_preview(const EncoderConfig& encoder, const LocalDateTime& now) {
    const std::string folder = encoder.output_dir.empty() ? FOLDER_PLACEHOLDER : encoder.output_dir;
    const std::string extension = extension_for_format(encoder.format).value_or(UNKNOWN_EXTENSION);

    // The timestamp is formatted even when the pattern has no {ts}, so a broken timestamp
    // format shows up while it is being edited rather than at the next connect.
    const PatternValues values = recording_pattern_values(encoder, now, extension, PREVIEW_SEQUENCE);
    const std::string name = with_extension(fill_filename_pattern(encoder.filename_pattern, values), extension);
    require_name_inside_folder(name);
    return (std::filesystem::path(folder) / name).string();
}

std::string build_local_preview(const EncoderConfig& encoder) {
    return build_local_preview(encoder, local_now());
}

}  // namespace quillmere
