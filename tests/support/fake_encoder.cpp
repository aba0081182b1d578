/*
 * Test helpers that install tool links inside the temporary folder, create encoders whose fake
 * tool reads its behaviour from files in the encoder's own folder, and inspect child processes
 * through /proc. fake_local_encoder writes the mode and optional behaviour files before the tool
 * starts. release_late_output and fake_pid then exchange the 'go' and 'pid' files with the running
 * fake through that same folder. for_each_live_child scans /proc for non-zombie processes whose
 * parent is this process, and both PID lookups are built on it.
 */
#include "tests/support/fake_encoder.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <fstream>
#include <thread>
#include <iterator>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace quillmere::test {

void install_tool_link(const std::filesystem::path& script, const std::filesystem::path& tool_path) {
    // Only ever a test's own per-user folder: on Linux the tool path the program runs may be
    // the system's ffmpeg on PATH, which a test must never replace.
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    const std::filesystem::path target = std::filesystem::absolute(tool_path).lexically_normal();
    // std::mismatch compares whole path elements, so /tmp/x/ffmpeg passes for temp /tmp while
    // /usr/bin/ffmpeg fails at its first element. The lexically_normal call above removes '..'
    // elements, so a path cannot climb back out of the temporary folder.
    if (std::mismatch(temp.begin(), temp.end(), target.begin(), target.end()).first != temp.end())
        throw std::logic_error("refusing to put a test tool outside the temporary folder: " + target.string());
    std::filesystem::create_directories(tool_path.parent_path());
    // Any file or link already at the path is removed first because create_symlink fails when the
    // name is taken. A missing file is not an error for remove.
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
    // output_file assumes that this pattern names the output after the encoder, as '<name>.wav'.
    encoder->filename_pattern = "{name}";
    std::filesystem::create_directories(encoder->output_dir);
    // The mode file is always written. The other behaviour files are written only when their field
    // is set, so an absent file means that field was left at its default.
    write_file(root / name / "mode", behaviour.mode);
    if (!behaviour.error_output.empty()) write_file(root / name / "stderr", behaviour.error_output);
    if (behaviour.exit_code) write_file(root / name / "exit", std::to_string(*behaviour.exit_code));
    if (!behaviour.late_error_output.empty()) write_file(root / name / "late_stderr", behaviour.late_error_output);
    return encoder;
}

std::filesystem::path output_file(const EncoderConfig& encoder) {
    return std::filesystem::path(encoder.output_dir) / (encoder.name + ".wav");
}

// The fake is released by a 'go' file appearing in the same folder that fake_local_encoder filled.
void release_late_output(const EncoderConfig& encoder) { write_file(std::filesystem::path(encoder.output_dir) / "go"); }

std::optional<int> fake_pid(const EncoderConfig& encoder) {
    const auto file = std::filesystem::path(encoder.output_dir) / "pid";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The function polls every 10 ms. The pid file exists only once the fake has written it, which
    // marks that the fake has started.
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // std::stoi throws if the file holds no leading number.
    return std::stoi(read_file(file));
}

bool is_alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, command, state;
    // /proc/<pid>/stat begins with 'pid (comm) state'. A vanished process makes the read fail and
    // gives false, and a process in state Z counts as ended.
    return static_cast<bool>(stat >> id >> command >> state) && state != "Z";
}

namespace {

// Calls `visit` with the PID and command line of every child of this program that has not ended.
template <typename Visit>
void for_each_live_child(Visit&& visit) {
    // This is compared as text with the ppid field of each child's stat file.
    const std::string parent = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries in /proc are processes; entries such as 'self' are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, command, state, ppid;
        // The fourth field of stat is the parent PID.
        if (!(stat >> pid >> command >> state >> ppid) || ppid != parent || state == "Z") continue;
        std::ifstream cmdline_file(entry.path() / "cmdline", std::ios::binary);
        // cmdline separates the arguments with NUL bytes, so a fragment without NUL bytes can only
        // match inside a single argument.
        const std::string cmdline((std::istreambuf_iterator<char>(cmdline_file)), std::istreambuf_iterator<char>());
        visit(std::stoi(name), cmdline);
    }
}

}  // namespace

std::optional<int> find_child_pid(const std::string& fragment) {
    std::optional<int> found;
    for_each_live_child([&](int pid, const std::string& cmdline) {
        // When several children match, the one visited last in /proc order is returned.
        if (cmdline.find(fragment) != std::string::npos) found = pid;
    });
    return found;
}

std::vector<int> live_child_pids() {
    std::vector<int> pids;
    for_each_live_child([&](int pid, const std::string&) { pids.push_back(pid); });
    return pids;
}

}  // namespace quillmere::test
