#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/callbacks.h"
#include "engine/encoder_config.h"
#include "engine/local_time.h"
#include "engine/recording_names.h"

namespace quillmere {

// The encoder tool's argument list (program path first) for one encoder, fed raw
// s16le PCM at the capture format. None when the encoder cannot start; the reason has
// been logged. A malformed recording-name pattern throws (see recording_names.h). A local
// encoder's file is never one of `reserved_paths`, and its own is added there.
std::optional<std::vector<std::string>> build_ffmpeg_command(const EncoderConfig& encoder, int sample_rate,
                                                            int channels, const LogFn& log_fn,
                                                            std::optional<LocalDateTime> start_time = std::nullopt,
                                                            ReservedRecordingPaths* reserved_paths = nullptr);

// Appends the bitrate / quality options for the encoder's format and mode.
void apply_bitrate_settings(std::vector<std::string>& command, const EncoderConfig& encoder);

// The VBR quality number that roughly matches a constant bitrate.
int vbr_quality_for_bitrate(int bitrate);

std::optional<std::string> codec_for_format(const std::string& fmt);
std::optional<std::string> container_for_format(const std::string& fmt);
std::optional<std::string> content_type_for_format(const std::string& fmt);

// Container and content type used when the format is streamed to Icecast. Differs from
// the file form only for FLAC, which goes out in Ogg so listeners who join late get a
// stream header.
std::optional<std::string> stream_container_for_format(const std::string& fmt);
std::optional<std::string> stream_content_type_for_format(const std::string& fmt);

// The live bitrate in kbit/s from one of the tool's statistics lines, or none.
std::optional<double> parse_bitrate_kbps(const std::string& message);

}  // namespace quillmere
