#pragma once

// What the benchmarks that run against the private sine device (bench/with_sine_device.sh)
// share: finding the device and the encoders they run.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_library.h"
#include "engine/encoder_config.h"

namespace quillmere::bench {

// The index of the capture device named by QUILLMERE_BENCH_DEVICE, by default "pulse_sine".
inline std::optional<int> find_bench_device(AudioLibrary& library) {
    if (!library.backend()) return std::nullopt;
    const char* wanted = std::getenv("QUILLMERE_BENCH_DEVICE");
    const std::string name = wanted ? wanted : "pulse_sine";
    for (int index = 0; index < 64; ++index) {
        try {
            if (library.backend()->device_info(index).name == name) return index;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// `count` local MP3 encoders (128 kbit/s, 48 kHz) named enc0, enc1, ... recording into `folder`.
inline std::vector<EncoderConfigPtr> mp3_encoders(const std::filesystem::path& folder, int count) {
    std::vector<EncoderConfigPtr> encoders;
    for (int number = 0; number < count; ++number) {
        auto encoder = std::make_shared<EncoderConfig>();
        encoder->name = "enc" + std::to_string(number);
        encoder->encoder_type = "local";
        encoder->format = "mp3";
        encoder->bitrate_mode = "CBR";
        encoder->bitrate_kbps = 128;
        encoder->sample_rate = 48000;
        encoder->output_dir = folder.string();
        encoder->filename_pattern = "{name}";
        encoder->overwrite_existing = true;
        encoders.push_back(encoder);
    }
    return encoders;
}

}  // namespace quillmere::bench
