#pragma once

// What the fan-out programs in bench/ share: finding the capture device by name and the
// encoder set they feed.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_backend.h"
#include "engine/encoder_config.h"

namespace quillmere::bench {

// The index of the input device called `name` in the library's enumeration.
inline std::optional<int> find_device(AudioBackend& backend, const std::string& name) {
    try {
        const AudioEnumeration all = backend.enumerate();
        for (std::size_t index = 0; index < all.devices.size(); ++index)
            if (all.devices[index].name == name && all.devices[index].max_input_channels > 0)
                return static_cast<int>(index);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// `count` local MP3 encoders at 128 kbit/s CBR, 48000 Hz stereo, recording to
// `folder`/enc<N>.mp3 (overwritten).
inline std::vector<EncoderConfigPtr> mp3_encoders(const std::filesystem::path& folder, int count) {
    std::vector<EncoderConfigPtr> encoders;
    for (int number = 0; number < count; ++number) {
        // The default record is an MP3 encoder at 128 kbit/s CBR.
        auto encoder = std::make_shared<EncoderConfig>(default_encoder_record());
        encoder->name = "enc" + std::to_string(number);
        encoder->encoder_type = "local";
        encoder->sample_rate = 48000;
        encoder->output_dir = folder.string();
        encoder->filename_pattern = "{name}";
        encoder->overwrite_existing = true;
        encoders.push_back(encoder);
    }
    return encoders;
}

}  // namespace quillmere::bench
