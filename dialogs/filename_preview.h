#pragma once

#include <string>

#include "engine/encoder_config.h"
#include "engine/local_time.h"

namespace quillmere {

// What the next recording of `encoder` would be called, for the settings dialog. Fills the
// same tokens as the real recording name but tests nothing on disk: an empty folder shows
// as "<folder>", a format without an extension as "dat", {seq} as "001", and a taken name
// is never detected. Throws FilenamePatternError or TimestampFormatError when the pattern
// or the timestamp format cannot be filled, and RecordingOutsideFolderError (a kind of
// FilenamePatternError) when the name would leave the folder, as the recording would.
std::string build_local_preview(const EncoderConfig& encoder, const LocalDateTime& now);

// The same at the current local time.
std::string build_local_preview(const EncoderConfig& encoder);

}  // namespace quillmere
