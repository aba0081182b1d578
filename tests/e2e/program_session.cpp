/*
 * Builds a private desktop for end-to-end tests and drives the built program on it with keys,
 * clicks and X tools. DesktopSession's constructor points DISPLAY and APPDATA at its own X server
 * and temporary folder, starts the sound fixture, puts the session bus address back, then starts
 * the optional window manager, the accessibility bus and the optional Orca, in that order.
 * RunningProgram starts the executable and reaches its window through xdotool and the
 * accessibility helpers. Each external tool writes its output to a file in the session's scratch
 * folder, and a failing tool becomes a runtime_error that carries what it printed.
 */
#include "tests/e2e/program_session.h"

#include "tests/support/python_fernet.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/paths.h"

namespace quillmere::test {
namespace {

// Returns the text up to the first newline, or an empty string for empty text; xdotool search can
// print several window ids, and only the first is kept.
std::string first_line(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    return line;
}

}  // namespace

bool wait_outside(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return sleep_until(done, timeout);
}

DesktopSession::DesktopSession(DesktopOptions options) {
    const auto set = [this](const char* name, const std::optional<std::string>& value) {
        env_.push_back(std::make_unique<ScopedEnv>(name, value));
    };
    set("DISPLAY", x_server_.display());
    set("APPDATA", appdata_.path().string());
    // GTK reaches screen readers unless told not to; a developer's shell may have said so.
    set("NO_AT_BRIDGE", std::nullopt);
    // The sound server hides the session bus from the processes it starts, and from this one:
    // the program and the screen reader need it back.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The address is read before PulseFixture exists and set again right after it, so everything
    // started below sees it; an address that was unset stays unset.
    const std::optional<std::string> session_bus = address != nullptr ? std::optional<std::string>(address) : std::nullopt;
    pulse_ = std::make_unique<PulseFixture>();
    bus_env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", session_bus);
    // DISPLAY is already set by now, so Openbox manages this X server and not the developer's.
    if (options.window_manager) start_window_manager();
    // The accessibility bus the session bus starts for GTK belongs to this X server.
    run_quietly({"dbus-update-activation-environment", "DISPLAY=" + x_server_.display()});
    bus_ = std::make_unique<AccessibilityBus>();
    if (options.screen_reader) screen_reader_ = std::make_unique<OrcaListener>();
    // write_settings and store_password write into this folder, so it must exist before a test
    // calls them.
    std::filesystem::create_directories(per_user_folder());
}

DesktopSession::~DesktopSession() {
    // Orca goes before the accessibility bus it listens on, and the environment overrides are
    // dropped last, after every process that read them is gone.
    screen_reader_.reset();
    bus_.reset();
    bus_env_.reset();
    pulse_.reset();
    window_manager_.reset();
    env_.clear();
}

void DesktopSession::start_window_manager() {
    // Its files go to the sound server's private home, set by now.
    window_manager_ = std::make_unique<SpawnedProgram>(std::vector<std::string>{"openbox", "--sm-disable"},
                                                       scratch_ / "openbox-output.txt");
    // Ready once it manages the screen: only then do the desktops it offers exist.
    const bool managing = wait_outside(
        [&] {
            // An exited window manager also ends the wait early, and the check below turns that
            // into the error.
            return window_manager_->poll_exit() ||
                   run_program({"xdotool", "get_num_desktops"}, scratch_ / "desktops.txt", std::chrono::seconds(5)) == 0;
        },
        std::chrono::seconds(20));
    if (!managing || window_manager_->poll_exit()) {
        throw std::runtime_error("the window manager did not start: " + window_manager_->output());
    }
}

const OrcaListener& DesktopSession::screen_reader() const {
    // A session built without options.screen_reader has no listener to hand out.
    if (!screen_reader_) throw std::logic_error("this desktop runs no screen reader");
    return *screen_reader_;
}

std::filesystem::path DesktopSession::per_user_folder() const {
    return appdata_.path() / platform::PRODUCT_FOLDER_NAME;
}

void DesktopSession::write_settings(const nlohmann::ordered_json& encoders) const {
    const nlohmann::ordered_json document = {
        {"input_device", PulseFixture::DEVICE_NAME}, {"meter_visible", true}, {"encoders", encoders}};
    write_file(per_user_folder() / "config.json", document.dump(2));
}

std::string DesktopSession::store_password(const std::string& password) const {
    const ForeignToken made = python_fernet_token(password);
    const auto key_file = per_user_folder() / "key.bin";
    // The key is in key.bin before the token is returned, so the token that goes into the settings
    // file can be read with that key.
    write_file(key_file, made.key);
    ::chmod(key_file.c_str(), 0600);
    return made.token;
}

RunningProgram::RunningProgram(const DesktopSession& session)
    : session_(session), program_({QUILLMERE_EXECUTABLE}, session.scratch() / "quillmere-output.txt") {}

const std::string& RunningProgram::window_id() {
    // The first id found is cached, and later calls never search again.
    if (!window_id_.empty()) return window_id_;
    const auto out = session_.scratch() / "window-id.txt";
    const bool found = wait_outside(
        [&] {
            // The output file is removed before each attempt, so a failed search cannot leave an
            // earlier result to be read.
            std::filesystem::remove(out);
            // Only a visible window of this process whose title is exactly the program's title
            // matches; the dots are escaped because --name takes a regular expression.
            return run_program({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid()), "--name",
                                "^Quillmere 0\\.1\\.3$"},
                               out, std::chrono::seconds(5)) == 0;
        },
        std::chrono::seconds(30));
    if (!found) throw std::runtime_error("the main window did not show; the program printed:\n" + output());
    window_id_ = first_line(read_file(out));
    return window_id_;
}

AccessibleNode RunningProgram::accessible_tree(const std::string& window_name) const {
    return read_accessible_tree(pid(), wait_outside, window_name);
}

void RunningProgram::press(const std::string& keys) const {
    // --delay 80 puts 80 ms between the keys of a sequence, and the 300 ms pause below gives the
    // program time to handle them.
    const auto code = run_program({"xdotool", "key", "--delay", "80", keys}, session_.scratch() / "xdotool.txt");
    if (code != 0) throw std::runtime_error("xdotool could not type " + keys);
    // Let the program take the keys in before the next step looks at it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void RunningProgram::click(const std::string& role, const std::string& name, int nth) const {
    click_accessible(pid(), role, name, wait_outside, nth);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

void RunningProgram::screenshot(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    // The crop keeps a 600×720 area from the top left corner of the root window, where the main
    // window sits.
    const auto code = run_program({"import", "-window", "root", "-crop", "600x720+0+0", file.string()},
                                  session_.scratch() / "import.txt");
    if (code != 0) throw std::runtime_error("no screenshot: " + read_file(session_.scratch() / "import.txt"));
}

void RunningProgram::close_window() {
    // window_id() is called first and throws when the window never showed, so this never runs the
    // helper without an id.
    const auto code = run_program({QUILLMERE_CLOSE_WINDOW, window_id()}, session_.scratch() / "close.txt");
    if (code != 0) throw std::runtime_error("cannot close the window: " + read_file(session_.scratch() / "close.txt"));
}

}  // namespace quillmere::test
