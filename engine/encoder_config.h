#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/app_info.h"

namespace quillmere {

// One encoder as the user configured it. A plain record: no checks of its own (the
// settings dialog validates). Records are shared by identity through EncoderConfigPtr;
// copying the struct gives an independent record.
struct EncoderConfig {
    std::string name{};
    std::string encoder_type{};  // "remote" or "local"
    std::string format{};        // a format key, see encoder_formats.h
    std::string bitrate_mode{};  // "VBR"; anything else means constant bitrate
    int bitrate_kbps = 0;
    bool enabled = true;
    std::string stream_title = APP_NAME;
    std::string stream_genre = "Sound";
    std::string stream_url = APP_WEBSITE;
    std::optional<int> vbr_quality = 4;
    int sample_rate = 44100;
    int channels = 2;
    std::string server{};
    int port = 8000;
    std::string mount = "/stream";
    std::string user = "source";
    std::string password{};
    std::string output_dir{};
    std::string filename_pattern = "{ts}_{name}";
    std::string timestamp_format = "YYYY-MM-DD_HH-mm-ss";
    bool overwrite_existing = false;
    // Not a setting: the stored password token that this machine's key could not open (key.bin
    // lost, or from another machine). The settings file keeps it unchanged while `password` is
    // empty, and the stream is not connected meanwhile: it would reach the server without its
    // password. A password the user enters takes its place.
    std::string unopened_password_token{};
};

// Why a stream waiting for its password is not connected, after "<name>: ".
inline constexpr const char* UNOPENED_PASSWORD_REASON =
    "the stored password cannot be read with this key and must be entered again";

// A stream whose stored password could not be read, and for which none has been entered since.
inline bool awaits_password_entry(const EncoderConfig& encoder) {
    return encoder.encoder_type == "remote" && encoder.password.empty() && !encoder.unopened_password_token.empty();
}

using EncoderConfigPtr = std::shared_ptr<EncoderConfig>;

// A record with every field at its default, the five that EncoderConfig leaves blank included:
// a remote MP3 stream named "Encoder" at 128 kbit/s constant bitrate. What a stored encoder's
// missing members read as.
EncoderConfig default_encoder_record();

// What Add makes: the default record named "Encoder <number>" (its row's position, from 1),
// unticked, so it takes part in a connect only once the user ticks it, and aimed at a server on
// this machine.
EncoderConfigPtr new_encoder_record(int number);

}  // namespace quillmere
