#include "tests/support/real_encoders.h"

#include <memory>

namespace quillmere::test {

namespace {

EncoderConfigPtr record(const std::string& name, const std::string& type, const std::string& format) {
    auto encoder = std::make_shared<EncoderConfig>();
    encoder->name = name;
    encoder->encoder_type = type;
    encoder->format = format;
    encoder->bitrate_mode = "CBR";
    encoder->bitrate_kbps = 128;
    return encoder;
}

}  // namespace

EncoderConfigPtr remote_encoder(const std::string& name, const std::string& format, int port,
                                const std::string& mount, const std::string& password) {
    auto encoder = record(name, "remote", format);
    // Only the remote record sets a sample rate; the local one keeps whatever EncoderConfig holds
    // by default.
    encoder->sample_rate = 48000;
    encoder->server = "127.0.0.1";
    encoder->port = port;
    encoder->mount = mount;
    encoder->password = password;
    return encoder;
}

EncoderConfigPtr local_encoder(const std::string& name, const std::string& format,
                               const std::filesystem::path& folder) {
    auto encoder = record(name, "local", format);
    encoder->output_dir = folder.string();
    encoder->filename_pattern = "{name}";
    return encoder;
}

}  // namespace quillmere::test
