#include "tests/app/main_window_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <wx/menu.h>
#include <wx/statusbr.h>

namespace quillmere::test {

SineAudio& sine_audio() {
    // Made on first use and kept to the end of the process, since the library cannot be set up
    // again in it; destroyed at exit, which stops the sound server.
    static SineAudio audio;
    return audio;
}

std::string unreachable_url(const std::string& path) {
    // Port 1 (tcpmux) is never served on a test machine; the loopback answers with a reset.
    return "http://127.0.0.1:1" + path;
}

void MainWindowFixture::SetUp() {
    test_app().escaped_errors.clear();
    appdata_env_ = std::make_unique<ScopedEnv>("APPDATA", appdata_.path().string());
    // The per-user folder must never be the developer's own, whatever APPDATA does.
    xdg_env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (appdata_.path() / "xdg").string());
}

void MainWindowFixture::TearDown() {
    close_window();
    path_env_.reset();
    xdg_env_.reset();
    appdata_env_.reset();
}

MainFrame& MainWindowFixture::open_window(const MainWindowOptions& options) {
    // The previous window's PATH is put back first, so that it is what a new one restores.
    path_env_.reset();
    if (!options.tool_on_path) path_env_ = std::make_unique<ScopedEnv>("PATH", empty_bin_.path().string());
    if (options.config_json) {
        std::filesystem::create_directories(per_user_folder());
        write_file(config_path(), *options.config_json);
    }
    MainFrameEndpoints endpoints;
    if (options.endpoints) {
        endpoints = *options.endpoints;
    } else {
        endpoints.update_manifest_url = unreachable_url("/manifest.json");
        endpoints.ffmpeg_url = unreachable_url("/ffmpeg");
    }
    frame = new MainFrame(endpoints);
    frame->SetPosition(wxPoint(20, 20));
    frame->Show();
    pump_until([this] { return frame->IsShownOnScreen(); }, std::chrono::seconds(5));
    pump_events(std::chrono::milliseconds(200));
    // No window manager: a click gives the window the keyboard focus.
    click(frame->mic_choice->GetParent());
    return *frame;
}

void MainWindowFixture::close_window() {
    if (frame == nullptr) return;
    frame->Destroy();
    frame = nullptr;
    pump_events(std::chrono::milliseconds(100));
}

void MainWindowFixture::ask_to_close(const std::string& title) {
    // The window may run with a PATH of its own (no encoder tool): the tools are named where they are.
    const std::string command =
        "PATH=/usr/bin:/bin; window=$(xdotool search --onlyvisible --name '^" + title + "$' | head -1) && [ -n \"$window\" ] && " +
        QUILLMERE_CLOSE_WINDOW + " \"$window\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    pump_events(std::chrono::milliseconds(200));
}

void MainWindowFixture::click(wxWindow* control) {
    wxUIActionSimulator simulator;
    const wxRect area = control->GetScreenRect();
    simulator.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    pump_events(std::chrono::milliseconds(50));
    simulator.MouseClick();
    pump_events(std::chrono::milliseconds(150));
}

void MainWindowFixture::press_key(int key_code, int modifiers) {
    wxUIActionSimulator simulator;
    simulator.Char(key_code, modifiers);
    pump_events(std::chrono::milliseconds(150));
}

std::vector<std::string> MainWindowFixture::log_lines() const {
    std::vector<std::string> lines;
    if (frame == nullptr) return lines;
    std::istringstream text(frame->log_ctrl->GetValue().utf8_string());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::string MainWindowFixture::status_text() const {
    return frame == nullptr ? std::string() : frame->GetStatusBar()->GetStatusText().utf8_string();
}

bool MainWindowFixture::takes_input() const {
    wxMenuBar* menu = frame->GetMenuBar();
    return frame->mic_choice->GetParent()->IsEnabled() && menu != nullptr && menu->IsEnabledTop(0);
}

std::size_t MainWindowFixture::count_log_line(const std::string& line) const {
    std::size_t count = 0;
    for (const std::string& logged : log_lines()) count += logged == line ? 1 : 0;
    return count;
}

bool MainWindowFixture::wait_for_log_line(const std::string& line, std::chrono::milliseconds timeout) {
    return pump_until([&] { return count_log_line(line) > 0; }, timeout);
}

std::filesystem::path MainWindowFixture::save_screenshot(const std::string& file_name) {
    pump_events(std::chrono::milliseconds(300));  // let it paint
    const wxRect area = frame->GetScreenRect();
    const std::filesystem::path path = std::filesystem::current_path() / file_name;
    const std::string command = "import -window root -crop " + std::to_string(area.GetWidth()) + "x" +
                                std::to_string(area.GetHeight()) + "+" + std::to_string(area.GetLeft()) + "+" +
                                std::to_string(area.GetTop()) + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::printf("screenshot: %s\n", path.c_str());
    return path;
}

}  // namespace quillmere::test
