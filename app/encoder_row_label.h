#pragma once

#include <string>

#include "engine/encoder_config.h"
#include "engine/streamer.h"

// The encoder list's row texts. Kept free of the toolkit so the rules can be checked on their own;
// the main window only puts them into its rows.
namespace quillmere {

// How the encoder's bitrate is set: "Lossless", "VBR Q4", "VBR 96kbps" or "CBR 128kbps".
// A quality format in VBR mode without a quality number shows the quality the encoder tool will
// actually be given, the one that matches its bitrate.
std::string format_encoder_details(const EncoderConfig& encoder);

// "Connected, 128 KBPS" while a connected encoder reports a bitrate (rounded to whole kbit/s),
// otherwise the state word itself; a status without a state reads "Disconnected".
std::string format_status_suffix(const EncoderStatus& status);

// One row: "Encoder 1 (Remote, mp3, CBR 128kbps) Disconnected". The format is the stored key,
// not its display label.
std::string encoder_row_label(const EncoderConfig& encoder, const EncoderStatus& status);

}  // namespace quillmere
