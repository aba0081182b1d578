// How long the GUI thread is busy in one handler of the main window while eight real encoders
// run: Connect, a device Refresh while connected, and Disconnect, each timed around the
// handler (5 rounds), plus the longest stretch of queued work (log lines, list rebuilds) the
// event loop ran at once after each. Run through bench/main_window.sh (sine device, tool, X).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "app/ui_main.h"
#include "bench/bench_support.h"
#include "engine/audio_library.h"
#include "settings/config_store.h"
#include "settings/settings_document.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop for `duration`; gives the longest single pass.
double pump(std::chrono::milliseconds duration) {
    double longest = 0.0;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        const auto pass = Clock::now();
        wxTheApp->Yield(true);
        longest = std::max(longest, ms_since(pass));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return longest;
}

double toggle(wxToggleButton* button, bool pressed) {
    button->SetValue(pressed);
    wxCommandEvent event(wxEVT_TOGGLEBUTTON, button->GetId());
    event.SetInt(pressed ? 1 : 0);
    const auto start = Clock::now();
    button->GetEventHandler()->ProcessEvent(event);
    return ms_since(start);
}

double press(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    const auto start = Clock::now();
    button->GetEventHandler()->ProcessEvent(event);
    return ms_since(start);
}

struct Series {
    const char* name;
    std::vector<double> values;
    void print() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-40s median %7.1f ms  max %7.1f ms\n", name, sorted[sorted.size() / 2], sorted.back());
    }
};

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    quillmere::AudioLibrary audio;
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
    {
        // Eight encoders in the settings file the window starts from.
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillmere-handler-bench";
        std::filesystem::create_directories(folder);
        quillmere::config_store::save_config(quillmere::settings_to_document(
            quillmere::SettingsState{std::nullopt, true, quillmere::bench::mp3_encoders(folder, 8)}));
        quillmere::MainFrameEndpoints endpoints;
        endpoints.update_manifest_url = "http://127.0.0.1:1/manifest.json";
        auto* frame = new quillmere::MainFrame(endpoints);
        frame->Show();
        pump(std::chrono::milliseconds(1000));
        const int sine = frame->mic_choice->FindString("pulse_sine", true);
        frame->mic_choice->SetSelection(sine);
        frame->on_select_mic();

        Series connect{"Connect handler", {}}, after_connect{"queued work after Connect (longest pass)", {}};
        Series refresh{"Refresh handler while connected", {}}, after_refresh{"queued work after Refresh", {}};
        Series disconnect{"Disconnect handler", {}}, after_disconnect{"queued work after Disconnect", {}};
        for (int round = 0; round < 5; ++round) {
            connect.values.push_back(toggle(frame->start_toggle, true));
            after_connect.values.push_back(pump(std::chrono::milliseconds(4000)));
            refresh.values.push_back(press(frame->refresh_btn));
            after_refresh.values.push_back(pump(std::chrono::milliseconds(3000)));
            disconnect.values.push_back(toggle(frame->start_toggle, false));
            after_disconnect.values.push_back(pump(std::chrono::milliseconds(1500)));
        }
        std::printf("eight MP3 encoders, sine device; 5 rounds\n");
        for (const Series* series : {&connect, &after_connect, &refresh, &after_refresh, &disconnect, &after_disconnect})
            series->print();
        frame->Destroy();
        pump(std::chrono::milliseconds(200));
    }
    std::fflush(stdout);
    std::_Exit(0);
}
