#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/encoder_config.h"

namespace quillmere::test {

// Puts a link to `script` (by default the fake encoder tool of the fixtures) at `tool_path`.
// Inline: the fixture folder is known to the test programs, not to the support library.
void install_tool_link(const std::filesystem::path& script, const std::filesystem::path& tool_path);
#ifdef QUILLMERE_TEST_FIXTURES
inline void install_fake_encoder(const std::filesystem::path& tool_path) {
    install_tool_link(std::filesystem::path(QUILLMERE_TEST_FIXTURES) / "fake_ffmpeg" / "ffmpeg", tool_path);
}
// A tool file that exists but cannot be started (its interpreter is missing).
inline void install_unstartable_encoder(const std::filesystem::path& tool_path) {
    install_tool_link(std::filesystem::path(QUILLMERE_TEST_FIXTURES) / "fake_ffmpeg" / "missing_interpreter",
                      tool_path);
}
#endif
// Puts a link to the system's FFmpeg at `tool_path`.
void install_real_encoder(const std::filesystem::path& tool_path);

// What the fake tool does for one encoder (see the fixture script).
struct FakeBehaviour {
    std::string mode = "read";  // read, ignore-term, no-read, exit, exit-leaving-child
    std::string error_output;   // written to its standard error first
    std::optional<int> exit_code;
    std::string late_error_output;  // written once release_late_output() is called
};

// A local WAV encoder named `name` that records into its own folder `root`/`name`, where the
// fake tool finds its behaviour. The fake writes the PCM it receives to output_file().
EncoderConfigPtr fake_local_encoder(const std::filesystem::path& root, const std::string& name,
                                    const FakeBehaviour& behaviour = {});
// Where the fake writes what it received, for an encoder made by fake_local_encoder.
std::filesystem::path output_file(const EncoderConfig& encoder);
// Lets the fake of `encoder` write its late_error_output.
void release_late_output(const EncoderConfig& encoder);

// The PID of the fake of `encoder`, once it has started (waits up to 20 s); none otherwise.
std::optional<int> fake_pid(const EncoderConfig& encoder);
// The PID of this program's child process whose command line holds `fragment`, if any.
std::optional<int> find_child_pid(const std::string& fragment);
// Whether `pid` is a process that has not ended (a zombie has ended).
bool is_alive(int pid);
// The PIDs of this program's child processes that have not ended.
std::vector<int> live_child_pids();

}  // namespace quillmere::test
