#pragma once

// The main window on a real X server, as a user meets it: a private per-user folder, the
// encoder tool found on PATH (or made missing), endpoints that reach nothing but loopback,
// modal boxes answered, and real clicks and keys.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "app/ui_main.h"
#include "engine/audio_library.h"
#include "tests/support/gui_test_support.h"
#include "tests/support/pulse_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {

// The sine device and the audio library, made once per test process and kept to its end:
// PortAudio reads the ALSA configuration (which names the device) only when it initialises.
struct SineAudio {
    PulseFixture pulse;
    AudioLibrary library;
};
// Starts them on first use and stops them when the process ends. Tests that need no sound
// device never call it, so their process has no audio library at all (the device choice then
// shows its placeholder).
SineAudio& sine_audio();

// An endpoint on loopback where nothing listens: requests fail at once with "connection refused".
std::string unreachable_url(const std::string& path);

struct MainWindowOptions {
    // false: PATH holds no encoder tool (and the per-user folder none), so the tool is missing.
    bool tool_on_path = true;
    // Written as <per-user folder>/config.json before the window is made, when given.
    std::optional<std::string> config_json;
    // Every endpoint defaults to an unreachable loopback address.
    std::optional<MainFrameEndpoints> endpoints;
};

class MainWindowFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the window (its whole construction, modal questions answered by `answerer`),
    // shows it, runs the queued start-up calls and gives it keyboard focus with a click.
    MainFrame& open_window(const MainWindowOptions& options = {});
    // Destroys the window and runs the events that follow.
    void close_window();
    // Asks the window titled `title` to close as a window manager's close box does (the test's
    // X server runs none), then runs the events that follow.
    void ask_to_close(const std::string& title);

    // --- what a user does, with the real pointer and keyboard
    void click(wxWindow* control);
    // A key with modifiers (wxMOD_ALT, ...), as typed into whatever has the focus.
    void press_key(int key_code, int modifiers = wxMOD_NONE);

    // --- what a user sees
    std::vector<std::string> log_lines() const;
    std::string status_text() const;
    // Whether the window's controls and menu take input (none do while a download runs).
    bool takes_input() const;
    // Runs events until the log holds `line` (a whole line) or the time is up.
    bool wait_for_log_line(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // How many whole log lines equal `line`.
    std::size_t count_log_line(const std::string& line) const;

    // The whole screen area of the window, saved under the build folder; gives the path.
    std::filesystem::path save_screenshot(const std::string& file_name);

    std::filesystem::path per_user_folder() const { return appdata_.path() / "Quillmere"; }
    std::filesystem::path config_path() const { return per_user_folder() / "config.json"; }

    ModalAnswerer answerer;
    MainFrame* frame = nullptr;

private:
    TempDir appdata_{"quillmere-appdata"};
    TempDir empty_bin_{"quillmere-no-tools"};
    std::unique_ptr<ScopedEnv> appdata_env_;
    std::unique_ptr<ScopedEnv> path_env_;
    std::unique_ptr<ScopedEnv> xdg_env_;
};

}  // namespace quillmere::test
