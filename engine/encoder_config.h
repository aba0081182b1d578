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
};

using EncoderConfigPtr = std::shared_ptr<EncoderConfig>;

}  // namespace quillmere
