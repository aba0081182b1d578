#include "tests/support/fake_encoder.h"

#include "tests/support/temp_dir.h"

namespace quillmere::test {

void install_tool_link(const std::filesystem::path& script, const std::filesystem::path& tool_path) {
    std::filesystem::create_directories(tool_path.parent_path());
    std::filesystem::remove(tool_path);
    std::filesystem::create_symlink(script, tool_path);
}

void install_real_encoder(const std::filesystem::path& tool_path) { install_tool_link("/usr/bin/ffmpeg", tool_path); }

EncoderConfigPtr fake_local_encoder(const std::filesystem::path& root, const std::string& name,
                                    const FakeBehaviour& behaviour) {
    auto encoder = std::make_shared<EncoderConfig>();
    encoder->name = name;
    encoder->encoder_type = "local";
    encoder->format = "wav";
    encoder->bitrate_mode = "CBR";
    encoder->bitrate_kbps = 0;
    encoder->sample_rate = 48000;
    encoder->output_dir = (root / name).string();
    encoder->filename_pattern = "{name}";
    std::filesystem::create_directories(encoder->output_dir);
    write_file(root / name / "mode", behaviour.mode);
    if (!behaviour.error_output.empty()) write_file(root / name / "stderr", behaviour.error_output);
    if (behaviour.exit_code) write_file(root / name / "exit", std::to_string(*behaviour.exit_code));
    return encoder;
}

std::filesystem::path output_file(const EncoderConfig& encoder) {
    return std::filesystem::path(encoder.output_dir) / (encoder.name + ".wav");
}

}  // namespace quillmere::test
