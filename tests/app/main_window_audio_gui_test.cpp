// The main window with a real input device (the PulseAudio sine), the real encoder tool and a
// private Icecast server: choosing the device, Connect, the meter, Mute and Disconnect, and the
// checks a press of Connect makes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "settings/settings_document.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/audio_files.h"
#include "tests/support/icecast_fixture.h"

namespace quillmere::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;

EncoderConfigPtr opus_stream(int port) {
    auto encoder = std::make_shared<EncoderConfig>();
    encoder->name = "Live";
    encoder->encoder_type = "remote";
    encoder->format = "ogg-opus";
    encoder->bitrate_mode = "CBR";
    encoder->bitrate_kbps = 96;
    encoder->sample_rate = 48000;
    encoder->server = "127.0.0.1";
    encoder->port = port;
    encoder->mount = "/live";
    encoder->password = IcecastServer::SOURCE_PASSWORD;
    return encoder;
}

EncoderConfigPtr flac_recording(const std::filesystem::path& folder) {
    auto encoder = std::make_shared<EncoderConfig>();
    encoder->name = "Take";
    encoder->encoder_type = "local";
    encoder->format = "flac";
    encoder->bitrate_mode = "CBR";
    encoder->sample_rate = 48000;
    encoder->output_dir = folder.string();
    encoder->filename_pattern = "{name}";
    return encoder;
}

// A settings file as the program saves it: `device` chosen and `encoders` listed. A stored
// password is encrypted with the key in the per-user folder, which must exist.
std::string saved_device_config(const std::string& device, const std::vector<EncoderConfigPtr>& encoders = {}) {
    return settings_to_document(SettingsState{device, true, encoders}).dump();
}

int peak_of(const std::vector<std::int16_t>& samples, std::size_t from) {
    int peak = 0;
    for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    return peak;
}

class MainWindowWithSine : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        audio_ = &sine_audio();
        audio_->pulse.set_volume(1.0);
        audio_->pulse.set_mute(false);
    }

    // Opens the window with the sine device saved as the chosen one and `encoders` as its list.
    void open_with(const std::vector<EncoderConfigPtr>& encoders) {
        std::filesystem::create_directories(per_user_folder());
        MainWindowOptions options;
        options.config_json = saved_device_config(PulseFixture::DEVICE_NAME, encoders);
        open_window(options);
    }

    bool wait_for_meter(const std::string& text, std::chrono::milliseconds timeout = 20s) {
        return pump_until([&] { return frame->meter->accessible_label() == text; }, timeout);
    }

    SineAudio* audio_ = nullptr;
};

TEST_F(MainWindowWithSine, TheSineDeviceIsListedUnderAlsaAndChosenAgainByItsExactSavedName) {
    MainWindowOptions options;
    options.config_json = saved_device_config(PulseFixture::DEVICE_NAME);
    open_window(options);
    const std::optional<int> sine_index = PulseFixture::find_device_index();
    ASSERT_TRUE(sine_index);
    EXPECT_NE(frame->mic_choice->FindString(PulseFixture::DEVICE_NAME, /*bCase=*/true), wxNOT_FOUND);
    EXPECT_EQ(frame->mic_choice->GetStringSelection(), PulseFixture::DEVICE_NAME);
    EXPECT_EQ(frame->mic_index(), sine_index);
    EXPECT_EQ(frame->mic_map().at(PulseFixture::DEVICE_NAME), *sine_index);
    EXPECT_TRUE(frame->start_toggle->IsEnabled());
    EXPECT_EQ(nlohmann::json::parse(read_file(config_path())).at("input_device"), PulseFixture::DEVICE_NAME);
    const auto listed = frame->mic_choice->GetStrings();
    EXPECT_EQ(std::set<wxString>(listed.begin(), listed.end()).size(), listed.size()) << "each name once";

    // A name that differs in case is another device: the first one listed is chosen and saved.
    close_window();
    options.config_json = saved_device_config("PULSE_SINE");
    open_window(options);
    EXPECT_EQ(frame->mic_choice->GetSelection(), 0);
    const std::string first = frame->mic_choice->GetString(0).utf8_string();
    EXPECT_EQ(frame->saved_device(), first);
    EXPECT_EQ(nlohmann::json::parse(read_file(config_path())).at("input_device"), first);
}

TEST_F(MainWindowWithSine, ConnectStreamsAndRecordsTheDeviceMuteSilencesItDisconnectStops) {
    IcecastServer icecast;
    TempDir recordings("quillmere-recordings");
    open_with({opus_stream(icecast.port()), flac_recording(recordings.path())});
    save_screenshot("main_window_disconnected.png");

    click(frame->start_toggle);
    ASSERT_TRUE(pump_until([&] { return frame->connected(); }));
    EXPECT_TRUE(frame->start_toggle->GetValue());
    EXPECT_EQ(frame->start_toggle->GetLabel(), "&Disconnect");
    EXPECT_FALSE(frame->mute_btn->GetValue());

    // Full volume: the sine's peak is 16384, -6.02 dBFS.
    ASSERT_TRUE(wait_for_meter("Input level: -6.0 dBFS")) << frame->meter->accessible_label();
    EXPECT_EQ(frame->meter->_gauge->GetValue(), 53);
    ASSERT_TRUE(pump_until([&] { return icecast.has_mount("/live"); }));
    pump_events(2s);
    save_screenshot("main_window_connected.png");

    const std::filesystem::path heard = recordings.path() / "heard.ogg";
    ASSERT_GT(icecast.record("/live", 4s, heard), 0u);
    EXPECT_GT(tone_share(decode_mono(heard)), 0.9);

    // Half the volume: -12.04 dBFS, shown once the smoothing has caught up.
    audio_->pulse.set_volume(0.5);
    ASSERT_TRUE(wait_for_meter("Input level: -12.0 dBFS")) << frame->meter->accessible_label();
    audio_->pulse.set_volume(1.0);

    click(frame->mute_btn);
    EXPECT_TRUE(frame->mute_btn->GetValue());
    ASSERT_TRUE(wait_for_meter("Input level: Silence"));
    // A listener who joins is first sent what the server holds from before the mute; the
    // last two seconds of what it hears are the muted stream.
    pump_events(3s);
    const std::filesystem::path muted = recordings.path() / "muted.ogg";
    ASSERT_GT(icecast.record("/live", 7s, muted), 0u);
    const std::vector<std::int16_t> muted_samples = decode_mono(muted);
    ASSERT_GT(muted_samples.size(), std::size_t{DECODE_RATE * 3});
    EXPECT_LT(peak_of(muted_samples, muted_samples.size() - DECODE_RATE * 2), 64);

    click(frame->mute_btn);
    ASSERT_TRUE(wait_for_meter("Input level: -6.0 dBFS"));

    click(frame->start_toggle);
    ASSERT_TRUE(pump_until([&] { return !frame->connected(); }));
    EXPECT_FALSE(frame->start_toggle->GetValue());
    EXPECT_EQ(frame->start_toggle->GetLabel(), "&Connect");
    ASSERT_TRUE(wait_for_log_line("All encoders stopped."));
    EXPECT_EQ(status_text(), log_lines().back());

    const std::vector<std::int16_t> recorded = decode_mono(recordings.path() / "Take.flac");
    ASSERT_GT(recorded.size(), std::size_t{DECODE_RATE * 10});
    // Its first seconds come from before the mute, which then fills about half of it: judge the
    // tone on those seconds alone, so the length of the muted stretch cannot tip the median.
    const std::vector<std::int16_t> before_mute(recorded.begin(), recorded.begin() + DECODE_RATE * 5);
    EXPECT_GT(tone_share(before_mute), 0.9) << "the recording holds the tone";
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

TEST_F(MainWindowWithSine, ConnectAndDisconnectSetTheStatusBarAndClearAMutePressedWhileDisconnected) {
    const EncoderConfigPtr take = flac_recording(per_user_folder());
    take->enabled = false;  // the capture alone runs
    open_with({take});

    click(frame->mute_btn);
    ASSERT_TRUE(frame->mute_btn->GetValue());

    // The handler's own texts are replaced by the lines it logged as soon as those are shown,
    // so they are looked at before the queue runs: the toggle event is sent directly here.
    frame->start_toggle->SetValue(true);
    wxCommandEvent press(wxEVT_TOGGLEBUTTON, frame->start_toggle->GetId());
    press.SetInt(1);
    frame->start_toggle->GetEventHandler()->ProcessEvent(press);
    EXPECT_EQ(status_text(), "Encoding");
    EXPECT_TRUE(frame->connected());
    EXPECT_FALSE(frame->mute_btn->GetValue());
    EXPECT_EQ(frame->start_toggle->GetLabel(), "&Disconnect");
    ASSERT_TRUE(wait_for_log_line("No enabled encoders started."));
    EXPECT_EQ(status_text(), "No enabled encoders started.");
    ASSERT_TRUE(wait_for_meter("Input level: -6.0 dBFS")) << "the mute was cleared with the toggle";

    // Refresh while connected switches the capture to the chosen device again; it goes on.
    click(frame->refresh_btn);
    EXPECT_TRUE(frame->connected());
    frame->meter->_set_accessible_label("before the switch");
    ASSERT_TRUE(wait_for_meter("Input level: -6.0 dBFS"));

    frame->start_toggle->SetValue(false);
    wxCommandEvent release(wxEVT_TOGGLEBUTTON, frame->start_toggle->GetId());
    frame->start_toggle->GetEventHandler()->ProcessEvent(release);
    EXPECT_EQ(status_text(), "Stopped");
    EXPECT_FALSE(frame->connected());
    EXPECT_EQ(frame->start_toggle->GetLabel(), "&Connect");
}

// The sound server stops sending while connected (stopped, as a hung server would be): the
// window ends the connection as a press of Disconnect does, and the status bar says why.
TEST_F(MainWindowWithSine, AnInputDeviceLostWhileConnectedDisconnectsAndSaysWhy) {
    open_with({flac_recording(per_user_folder())});
    click(frame->start_toggle);
    ASSERT_TRUE(frame->connected()) << testing::PrintToString(log_lines());
    ASSERT_TRUE(pump_until([&] {
        return encoder_list_labels(*frame->encoder_list).front().find(" Connected") != std::string::npos;
    }));
    ASSERT_TRUE(wait_for_meter("Input level: -6.0 dBFS"));
    pump_until([] { return false; }, 2s);  // a recording worth keeping
    click(frame->mute_btn);
    ASSERT_TRUE(frame->mute_btn->GetValue());

    // The server is let go again as soon as the engine has found it silent, before the window
    // acts on it: closing a device whose server hangs waits out the sound library's own
    // time-outs, a minute in all.
    const std::string lost = "Input device lost: pulse_sine (nothing received for 5 s)";
    const pid_t server = audio_->pulse.pid();
    ::kill(server, SIGSTOP);
    bool found = false;
    for (const auto until = std::chrono::steady_clock::now() + 30s; !found && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
        found = frame->input_device_lost();  // no events run meanwhile
    }
    ::kill(server, SIGCONT);
    ASSERT_TRUE(found) << testing::PrintToString(log_lines());
    ASSERT_TRUE(pump_until([&] { return !frame->start_toggle->GetValue() && status_text() == lost; }))
        << status_text() << "\n" << testing::PrintToString(log_lines());

    EXPECT_EQ(frame->start_toggle->GetLabel(), "&Connect");
    EXPECT_FALSE(frame->mute_btn->GetValue());
    EXPECT_FALSE(frame->connected());
    EXPECT_EQ(encoder_list_labels(*frame->encoder_list),
              std::vector<std::string>{"Take (Local, flac, Lossless) Disconnected"});
    EXPECT_EQ(count_log_line(lost), 1u);
    EXPECT_EQ(count_log_line("All encoders stopped."), 1u);
    // Nothing the disconnect logged comes after it: the status bar keeps saying what happened.
    pump_until([] { return false; }, 500ms);
    EXPECT_EQ(status_text(), lost);
    EXPECT_GT(decode_mono(per_user_folder() / "Take.flac").size(), static_cast<std::size_t>(DECODE_RATE))
        << "the recording was finished and plays";
}

TEST_F(MainWindowWithSine, EachRefusedConnectIsLoggedOnceAndReleasesTheToggleButWhenRunning) {
    const EncoderConfigPtr take = flac_recording(per_user_folder());
    take->enabled = false;
    open_with({take});
    const auto expect_released = [&] {
        EXPECT_FALSE(frame->start_toggle->GetValue());
        EXPECT_EQ(frame->start_toggle->GetLabel(), "&Connect");
        EXPECT_FALSE(frame->connected());
    };

    {
        // The tool went away after start-up (uninstalled meanwhile).
        const ScopedEnv no_tools("PATH", (per_user_folder() / "empty").string());
        click(frame->start_toggle);
        ASSERT_TRUE(wait_for_log_line("Dependencies are missing. Install them from the startup prompt."));
        expect_released();
    }

    // The window itself never leaves the choice without a device; the state is made here.
    const int chosen = frame->mic_choice->GetSelection();
    frame->mic_choice->SetSelection(wxNOT_FOUND);
    frame->on_select_mic();
    ASSERT_FALSE(frame->mic_index());
    click(frame->start_toggle);
    ASSERT_TRUE(wait_for_log_line("Select a microphone."));
    expect_released();
    frame->mic_choice->SetSelection(chosen);
    frame->on_select_mic();
    ASSERT_TRUE(frame->mic_index());

    click(frame->encoder_list);
    frame->encoder_list->SetSelection(0);
    click(frame->remove_btn);
    ASSERT_TRUE(pump_until([&] { return frame->encoders().empty(); }));
    click(frame->start_toggle);
    ASSERT_TRUE(wait_for_log_line("Add at least one encoder."));
    expect_released();

    click(frame->add_btn);
    ASSERT_TRUE(pump_until([&] { return frame->encoders().size() == 1; }));
    click(frame->start_toggle);
    ASSERT_TRUE(pump_until([&] { return frame->connected(); }));
    // After a stop that failed the toggle is released while the encoders run; the next press
    // finds them running and leaves the toggle pressed.
    frame->start_toggle->SetValue(false);
    click(frame->start_toggle);
    ASSERT_TRUE(wait_for_log_line("Encoders already running."));
    EXPECT_TRUE(frame->start_toggle->GetValue());
    EXPECT_EQ(frame->start_toggle->GetLabel(), "&Disconnect");
    click(frame->start_toggle);
    ASSERT_TRUE(pump_until([&] { return !frame->connected(); }));

    for (const char* refusal : {"Dependencies are missing. Install them from the startup prompt.",
                                "Select a microphone.", "Add at least one encoder.", "Encoders already running."}) {
        EXPECT_EQ(count_log_line(refusal), 1u) << refusal;
    }
}

}  // namespace
}  // namespace quillmere::test
