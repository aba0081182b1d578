// The main window on a private X server without a sound device: what start-up shows, the log
// pane and the status bar, the layout, the level meter and its Hide/Show button.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/app/main_window_fixture.h"

namespace quillmere::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

using MainWindow = MainWindowFixture;

TEST_F(MainWindow, StartsIdleTitledWithNameAndVersionAndLogsConstructionLinesInOrder) {
    // Made by hand here, to look at it before the event loop has run a single queued call.
    MainFrameEndpoints endpoints;
    endpoints.update_manifest_url = unreachable_url("/manifest.json");
    frame = new MainFrame(endpoints);
    EXPECT_EQ(frame->GetTitle(), "Quillmere 0.1.3");
    EXPECT_EQ(frame->GetSize(), wxSize(560, 640));
    EXPECT_EQ(status_text(), "Idle");
    EXPECT_EQ(frame->log_ctrl->GetValue(), "");
    // No audio library in this process: the device row says so and Connect cannot be pressed.
    EXPECT_EQ(frame->mic_choice->GetStringSelection(), "No ALSA devices found");
    EXPECT_EQ(frame->mic_choice->GetCount(), 1u);
    EXPECT_FALSE(frame->start_toggle->IsEnabled());
    EXPECT_EQ(frame->start_toggle->GetLabel(), "&Connect");
    EXPECT_EQ(frame->meter_toggle->GetLabel(), "Hide &Meter");

    frame->_log("first line");
    frame->_log("second\nline");
    frame->Show();
    ASSERT_TRUE(wait_for_log_line("first line"));
    pump_events(std::chrono::milliseconds(200));
    const std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "PortAudio unavailable: the audio library was not initialised");
    // Every line the construction queued comes before those queued after it, in order.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()), ElementsAre("first line", "second", "line"));
    EXPECT_THAT(frame->log_ctrl->GetValue().utf8_string(), testing::EndsWith("first line\nsecond\nline\n"));
    EXPECT_EQ(status_text(), "second\nline");
}

TEST_F(MainWindow, LinesFromManyThreadsArriveWholeInTheOrderQueued) {
    open_window();
    const std::size_t before = log_lines().size();
    std::vector<std::string> queued;
    std::mutex queued_lock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i);
                // The order in which calls are queued is the order the lock hands them out.
                const std::lock_guard guard(queued_lock);
                frame->_log(line);
                queued.push_back(line);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(pump_until([&] { return log_lines().size() >= before + 200; }));
    const std::vector<std::string> lines = log_lines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
                ElementsAreArray(queued));
    EXPECT_EQ(status_text(), queued.back());
}

TEST_F(MainWindow, ALineQueuedForAClosedWindowIsDropped) {
    open_window();
    LogFn log = frame->log_function();
    frame->Destroy();
    frame = nullptr;
    std::thread([&] { log("too late"); }).join();
    log("too late as well");
    pump_events(std::chrono::milliseconds(300));
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

TEST_F(MainWindow, ExtraHeightGoesToTheEncoderListAndExtraWidthToTheStretchingControls) {
    open_window();
    const wxSize list = frame->encoder_list->GetSize();
    const wxSize choice = frame->mic_choice->GetSize();
    const wxSize refresh = frame->refresh_btn->GetSize();
    const wxSize log = frame->log_ctrl->GetSize();
    const wxSize meter = frame->meter->GetSize();

    frame->SetSize(wxSize(700, 760));
    pump_events(std::chrono::milliseconds(300));
    EXPECT_EQ(frame->encoder_list->GetSize(), wxSize(list.x + 140, list.y + 120));
    EXPECT_EQ(frame->mic_choice->GetSize(), wxSize(choice.x + 140, choice.y));
    EXPECT_EQ(frame->refresh_btn->GetSize(), refresh);
    EXPECT_EQ(frame->log_ctrl->GetSize(), wxSize(log.x + 140, log.y));
    EXPECT_EQ(frame->meter->GetSize(), wxSize(meter.x + 140, meter.y));
}

TEST_F(MainWindow, HideMeterGivesItsHeightToTheListSavesAtOnceAndStopsReading) {
    open_window();
    save_screenshot("main_window_meter_shown.png");
    const int list_height = frame->encoder_list->GetSize().y;
    const wxPoint button = frame->meter_toggle->GetPosition();
    const int meter_height = frame->meter->GetSize().y;

    click(frame->meter_toggle);
    ASSERT_TRUE(pump_until([&] { return frame->meter_toggle->GetLabel() == "Show &Meter"; }));
    pump_events(std::chrono::milliseconds(200));
    EXPECT_FALSE(frame->meter->IsShown());
    EXPECT_FALSE(frame->meter->IsEnabled());
    EXPECT_FALSE(frame->meter->_label->IsShown());
    EXPECT_FALSE(frame->meter->_gauge->IsShown());
    EXPECT_TRUE(frame->meter_toggle->IsShown());
    // The freed height (the meter and its border) goes to the list; the button moves up with it
    // but stays in place relative to the log pane.
    EXPECT_EQ(frame->encoder_list->GetSize().y, list_height + meter_height + 6);
    EXPECT_EQ(frame->meter_toggle->GetPosition().y, button.y);
    EXPECT_FALSE(nlohmann::json::parse(read_file(config_path())).at("meter_visible").get<bool>());
    // Hidden: the timer reads nothing, so the meter keeps what it showed.
    frame->meter->_set_accessible_label("untouched");
    pump_events(std::chrono::milliseconds(350));
    EXPECT_EQ(frame->meter->accessible_label(), "untouched");
    save_screenshot("main_window_meter_hidden.png");

    click(frame->meter_toggle);
    ASSERT_TRUE(pump_until([&] { return frame->meter_toggle->GetLabel() == "Hide &Meter"; }));
    pump_events(std::chrono::milliseconds(200));
    EXPECT_TRUE(frame->meter->IsShown());
    EXPECT_EQ(frame->meter->GetSize().y, meter_height);
    EXPECT_EQ(frame->encoder_list->GetSize().y, list_height);
    EXPECT_TRUE(nlohmann::json::parse(read_file(config_path())).at("meter_visible").get<bool>());
    // Shown and nothing captured: every tick hands the meter "no level".
    ASSERT_TRUE(pump_until([&] { return frame->meter->accessible_label() == "Input level: Silence"; }));
}

TEST_F(MainWindow, HiddenMeterIsRestoredHiddenFromTheSettings) {
    MainWindowOptions options;
    options.config_json = R"({"input_device": null, "meter_visible": false, "encoders": []})";
    open_window(options);
    EXPECT_FALSE(frame->meter->IsShown());
    EXPECT_EQ(frame->meter_toggle->GetLabel(), "Show &Meter");
    EXPECT_FALSE(frame->meter_visible());
}

// The level meter widget by itself, in a frame of its own.
class LevelMeterWidget : public testing::Test {
protected:
    void SetUp() override {
        host = new wxFrame(nullptr, wxID_ANY, "meter");
        meter = new LevelMeter(host);
        host->Show();
    }
    void TearDown() override { host->Destroy(); }

    // The label's text, the three window names and the screen readers' text agree.
    void expect_one_text(const std::string& text) {
        EXPECT_EQ(meter->_label->GetLabel().utf8_string(), text);
        EXPECT_EQ(meter->accessible_label(), text);
        EXPECT_EQ(meter->GetName().utf8_string(), text);
        EXPECT_EQ(meter->_gauge->GetName().utf8_string(), text);
        EXPECT_EQ(meter->_label->GetName().utf8_string(), text);
    }

    wxFrame* host = nullptr;
    LevelMeter* meter = nullptr;
};

TEST_F(LevelMeterWidget, ShowsTheSmoothedClampedLevelUnderOneName) {
    expect_one_text("Input level: No input");
    EXPECT_EQ(meter->_gauge->GetRange(), 60);
    EXPECT_EQ(meter->_gauge->GetValue(), 0);
    EXPECT_FALSE(meter->_level);

    meter->set_level(std::nullopt);
    expect_one_text("Input level: Silence");
    EXPECT_FALSE(meter->_level);

    const std::pair<double, const char*> steps[] = {
        {-20.0, "Input level: -20.0 dBFS"}, {-40.0, "Input level: -25.0 dBFS"}, {-40.0, "Input level: -28.8 dBFS"}};
    for (const auto& [level, text] : steps) {
        meter->set_level(level);
        expect_one_text(text);
    }
    EXPECT_EQ(meter->_gauge->GetValue(), 31);
    meter->set_level(std::nullopt);
    expect_one_text("Input level: Silence");
    EXPECT_EQ(meter->_gauge->GetValue(), 0);
    EXPECT_EQ(meter->_level, -28.75);
}

TEST_F(LevelMeterWidget, HidingHidesAndDisablesThePanelAndBothParts) {
    meter->set_visible(false);
    EXPECT_FALSE(meter->IsShown());
    EXPECT_FALSE(meter->IsEnabled());
    EXPECT_FALSE(meter->_label->IsShown());
    EXPECT_FALSE(meter->_gauge->IsShown());
    meter->set_visible(true);
    EXPECT_TRUE(meter->IsShown());
    EXPECT_TRUE(meter->IsEnabled());
    EXPECT_TRUE(meter->_label->IsShown());
    EXPECT_TRUE(meter->_gauge->IsShown());
}

}  // namespace
}  // namespace quillmere::test
