#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/accessibility_tree.h"
#include "tests/support/orca_listener.h"
#include "tests/support/private_x_server.h"
#include "tests/support/pulse_fixture.h"
#include "tests/support/spawned_program.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {

// What a desktop runs besides the X server, the accessibility bus and the microphone.
struct DesktopOptions {
    // A window manager (Openbox), which gives a window the keyboard focus as it shows (a dialog
    // included); without one a test clicks into a window first.
    bool window_manager = false;
    // The screen reader Orca, started after the accessibility bus and before the program.
    bool screen_reader = false;
};

// A user's desktop for the built program: an X server of its own, the accessibility bus a
// screen reader listens on, the sine microphone, and a per-user folder (APPDATA) the test
// fills before the start. The test process runs on a session bus of its own (every test
// program does); this points the services that bus starts on demand at this X server.
class DesktopSession {
public:
    explicit DesktopSession(DesktopOptions options = {});
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::string& display() const { return x_server_.display(); }
    // $APPDATA/Quillmere, where the program keeps its settings and key.
    std::filesystem::path per_user_folder() const;
    const TempDir& scratch() const { return scratch_; }
    // The sine microphone, whose level a test can change as a voice would.
    const PulseFixture& microphone() const { return *pulse_; }

    // Writes the settings file the program reads at start: the sine microphone chosen, the
    // meter shown, and these encoder entries (as the settings document stores them).
    void write_settings(const nlohmann::ordered_json& encoders) const;
    // Makes the program's key (key.bin) with the independent Fernet of Debian's Python and
    // gives `password` as a token under it, as the settings file stores passwords.
    std::string store_password(const std::string& password) const;

    // The screen reader, when the options asked for one.
    const OrcaListener& screen_reader() const;

private:
    void start_window_manager();

    PrivateXServer x_server_;
    std::unique_ptr<SpawnedProgram> window_manager_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::unique_ptr<PulseFixture> pulse_;
    std::unique_ptr<AccessibilityBus> bus_;
    std::unique_ptr<ScopedEnv> bus_env_;
    std::unique_ptr<OrcaListener> screen_reader_;
    TempDir appdata_{"quillmere-e2e-appdata"};
    TempDir scratch_{"quillmere-e2e"};
};

// The built `quillmere` executable, started as a user's desktop starts it, everything it
// prints kept in one file.
class RunningProgram {
public:
    explicit RunningProgram(const DesktopSession& session);

    pid_t pid() const { return program_.pid(); }
    std::string output() const { return program_.output(); }
    // The main window's X window, once it shows; throws when it does not within 30 s.
    const std::string& window_id();

    // The main window's accessibility tree, as a screen reader reads it.
    AccessibleNode accessible_tree(const std::string& window_name = "Quillmere 0.1.3") const;

    // Keys as xdotool names them ("alt+c", "space", "Tab"), typed into the window that has
    // the keyboard focus.
    void press(const std::string& keys) const;
    // Clicks the middle of the first (or `nth`, from 0) showing node with that role and name.
    void click(const std::string& role, const std::string& name, int nth = 0) const;
    // Saves a picture of the screen (the window sits at its top left corner).
    void screenshot(const std::filesystem::path& file) const;

    // Closes the main window as a window manager's close button does.
    void close_window();
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) { return program_.wait_for(timeout); }

private:
    const DesktopSession& session_;
    SpawnedProgram program_;
    std::string window_id_;
};

// Waits by sleeping: the program under test answers from its own process.
bool wait_outside(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace quillmere::test
