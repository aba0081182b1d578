/*
 * Builds an encoder's row text from its settings and its live status. The details part chooses, in
 * order, lossless, VBR quality, VBR bitrate or CBR.
 */
#include "app/encoder_row_label.h"

#include <cstdio>

#include "engine/encoder_formats.h"
#include "engine/ffmpeg_backend.h"

namespace quillmere {

std::string format_encoder_details(const EncoderConfig& encoder) {
    if (NO_BITRATE_FORMATS.count(encoder.format) != 0) return "Lossless";
    if (uses_vbr_quality(encoder.bitrate_mode, encoder.format)) {
        // An explicit quality wins; otherwise the quality is taken from vbr_quality_for_bitrate
        // applied to the bitrate.
        const int quality = encoder.vbr_quality.value_or(vbr_quality_for_bitrate(encoder.bitrate_kbps));
        return "VBR Q" + std::to_string(quality);
    }
    // Reached in VBR mode only when uses_vbr_quality declines, so the bitrate is shown instead of
    // a quality.
    if (encoder.bitrate_mode == "VBR") return "VBR " + std::to_string(encoder.bitrate_kbps) + "kbps";
    return "CBR " + std::to_string(encoder.bitrate_kbps) + "kbps";
}

std::string format_status_suffix(const EncoderStatus& status) {
    const std::string state = status.state.empty() ? "Disconnected" : status.state;
    // An empty state has already become "Disconnected"; only "Connected" with a bitrate gets the
    // KBPS suffix.
    if (state != "Connected" || !status.bitrate) return state;
    // printf's rounding of exact halves matches the ".0f" rule the label is defined by.
    const int length = std::snprintf(nullptr, 0, "%.0f", *status.bitrate);
    std::string number(static_cast<std::size_t>(length), '\0');
    std::snprintf(number.data(), number.size() + 1, "%.0f", *status.bitrate);
    return "Connected, " + number + " KBPS";
}

std::string encoder_row_label(const EncoderConfig& encoder, const EncoderStatus& status) {
    const char* type_word = encoder.encoder_type == "remote" ? "Remote" : "Local";
    return encoder.name + " (" + type_word + ", " + encoder.format + ", " + format_encoder_details(encoder) + ") " +
           format_status_suffix(status);
}

}  // namespace quillmere
