#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace quillmere::test {

// A private PulseAudio server with a real-time 1 kHz sine source (peak 16384 at full volume),
// seen by PortAudio's ALSA host API as the input device "pulse_sine".
//
// The constructor points this process's environment (HOME, XDG_RUNTIME_DIR, PULSE_*,
// ALSA_CONFIG_PATH) at a private temp folder, starts the server there and waits until it
// answers. PortAudio reads the ALSA configuration when it initialises, so make this fixture
// first and the `AudioLibrary` after it. The destructor stops the server by its PID and
// restores the environment. Throws std::runtime_error when the server does not come up.
class PulseFixture {
public:
    static constexpr const char* DEVICE_NAME = "pulse_sine";
    // The PulseAudio source behind the device.
    static constexpr const char* SOURCE_NAME = "nullsink.monitor";

    PulseFixture();
    ~PulseFixture();
    PulseFixture(const PulseFixture&) = delete;
    PulseFixture& operator=(const PulseFixture&) = delete;

    const std::string& device_name() const { return device_name_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& folder() const { return dir_.path(); }

    // The PortAudio index of the input device called `name`; needs PortAudio initialised.
    static std::optional<int> find_device_index(const std::string& name = DEVICE_NAME);

    // Linear volume of the sine source: 0.5 gives peak 8192.
    void set_volume(double linear) const;
    // A muted source keeps delivering paced silence.
    void set_mute(bool muted) const;

private:
    void stop_server() noexcept;

    TempDir dir_{"quillmere-pulse"};
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::string device_name_ = DEVICE_NAME;
    pid_t pid_ = -1;
};

// Runs a program (looked up on PATH) with this process's environment, output discarded;
// returns its exit status, or -1 when it could not be run.
int run_quietly(const std::vector<std::string>& argv);

}  // namespace quillmere::test
