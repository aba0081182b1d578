#pragma once

#include <filesystem>
#include <string>

#include "engine/encoder_config.h"

namespace quillmere::test {

// Encoder records for runs with the real encoder tool, 128 kbit/s CBR.
// A stream at 48000 Hz to the Icecast server on 127.0.0.1:`port`, at `mount`, as user "source".
EncoderConfigPtr remote_encoder(const std::string& name, const std::string& format, int port,
                                const std::string& mount, const std::string& password);
// A recording into `folder`, named after the encoder (pattern "{name}").
EncoderConfigPtr local_encoder(const std::string& name, const std::string& format,
                               const std::filesystem::path& folder);

}  // namespace quillmere::test
