// The encoder list on a private X server, driven with the real pointer and keyboard: Add, Remove,
// ticks (also while a real encoder tool records), the settings dialog opened by Enter, keypad Enter
// and a double click, and the live bitrate in a connected row.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <wx/uiaction.h>

#include "app/encoder_row_label.h"
#include "tests/app/encoder_list_support.h"
#include "tests/app/main_window_fixture.h"

namespace quillmere::test {
namespace {

using testing::ElementsAre;

constexpr const char* NEW_ROW_1 = "Encoder 1 (Remote, mp3, CBR 128kbps) Disconnected";
constexpr const char* NEW_ROW_2 = "Encoder 2 (Remote, mp3, CBR 128kbps) Disconnected";

// Three stored encoders, none of them selected after loading.
std::string three_encoders() {
    return R"({"input_device": null, "meter_visible": true, "encoders": [
        {"name": "One", "enabled": true, "encoder_type": "remote", "format": "mp3", "bitrate_mode": "CBR",
         "bitrate_kbps": 128, "server": "localhost"},
        {"name": "Two", "enabled": false, "encoder_type": "local", "format": "flac", "bitrate_mode": "CBR",
         "output_dir": "/tmp"},
        {"name": "Three", "enabled": true, "encoder_type": "remote", "format": "aac", "bitrate_mode": "VBR",
         "vbr_quality": 3, "server": "localhost"}]})";
}

class EncoderList : public MainWindowFixture {
protected:
    void click_row(int row, bool on_tick = false) { test::click_row(*frame->encoder_list, row, on_tick); }
    void double_click_row(int row) { test::double_click_row(*frame->encoder_list, row); }

    // A single-choice list on GTK gives the user no way back to "no row selected" (the state after
    // loading, which the fixture's focusing click on the window ends), so it is set directly.
    void deselect_rows() {
        frame->encoder_list->SetSelection(wxNOT_FOUND);
        ASSERT_EQ(frame->encoder_list->GetSelection(), wxNOT_FOUND);
    }

    std::vector<std::string> rows() const { return encoder_list_labels(*frame->encoder_list); }
    std::vector<bool> ticks() const { return encoder_list_ticks(*frame->encoder_list); }
    nlohmann::ordered_json settings() const { return read_settings(config_path()); }

    // Settings saved from here on are written to a file that does not exist yet.
    void forget_settings_file() { std::filesystem::remove(config_path()); }
    bool settings_saved() const { return std::filesystem::exists(config_path()); }

    EncoderDialogWatch dialogs{[this](wxWindow* control) { click(control); }};
};

TEST_F(EncoderList, AddAppendsAnUntickedDefaultRemoteEncoderSelectsItAndSavesWithoutOpeningTheDialog) {
    open_window();
    // The settings held no encoder: start-up adds the first one and saves it.
    EXPECT_THAT(rows(), ElementsAre(NEW_ROW_1));
    EXPECT_EQ(settings()["encoders"].size(), 1u);

    forget_settings_file();
    click(frame->add_btn);
    EXPECT_THAT(rows(), ElementsAre(NEW_ROW_1, NEW_ROW_2));
    EXPECT_THAT(ticks(), ElementsAre(false, false));
    EXPECT_EQ(frame->encoder_list->GetSelection(), 1);
    const EncoderConfig& added = *frame->encoders()[1];
    EXPECT_EQ(added.server, "localhost");
    EXPECT_EQ(added.port, 8000);
    EXPECT_FALSE(added.enabled);
    ASSERT_TRUE(settings_saved());
    EXPECT_EQ(settings()["encoders"][1]["name"], "Encoder 2");
    EXPECT_EQ(settings()["encoders"][1]["server"], "localhost");
    EXPECT_TRUE(dialogs.edited.empty());
    EXPECT_FALSE(frame->encoder_dialog().IsShown());

    // Names count rows, not encoders ever made: removing the first and adding again repeats "2".
    click_row(0);
    click(frame->remove_btn);
    click(frame->add_btn);
    EXPECT_THAT(rows(), ElementsAre(NEW_ROW_2, NEW_ROW_2));
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

TEST_F(EncoderList, RemoveTakesTheSelectedRowOrNothingAndKeepsASelection) {
    MainWindowOptions options;
    options.config_json = three_encoders();
    open_window(options);
    const auto loaded = rows();
    ASSERT_THAT(loaded, ElementsAre("One (Remote, mp3, CBR 128kbps) Disconnected",
                                    "Two (Local, flac, Lossless) Disconnected",
                                    "Three (Remote, aac, VBR Q3) Disconnected"));
    EXPECT_THAT(ticks(), ElementsAre(true, false, true));

    // Nothing selected: nothing changes and nothing is saved.
    deselect_rows();
    forget_settings_file();
    click(frame->remove_btn);
    EXPECT_EQ(rows(), loaded);
    EXPECT_FALSE(settings_saved());

    // The last of three: the new last row is selected.
    click_row(2);
    ASSERT_EQ(frame->encoder_list->GetSelection(), 2);
    click(frame->remove_btn);
    EXPECT_THAT(rows(), ElementsAre(loaded[0], loaded[1]));
    EXPECT_EQ(frame->encoder_list->GetSelection(), 1);
    EXPECT_THAT(ticks(), ElementsAre(true, false));
    ASSERT_TRUE(settings_saved());
    EXPECT_EQ(settings()["encoders"].size(), 2u);

    // The first of two: the row that moves up is selected.
    click_row(0);
    click(frame->remove_btn);
    EXPECT_THAT(rows(), ElementsAre(loaded[1]));
    EXPECT_EQ(frame->encoder_list->GetSelection(), 0);

    // Open the dialog on the only one, so the dialog holds it; removing it clears the dialog.
    click_row(0);
    press_key(WXK_RETURN);
    ASSERT_EQ(dialogs.edited.size(), 1u);
    EXPECT_EQ(frame->encoder_dialog().edited_encoder(), frame->encoders()[0]);
    click(frame->remove_btn);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(frame->encoder_list->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(frame->encoder_dialog().edited_encoder(), nullptr);
    EXPECT_THAT(read_file(config_path()), testing::HasSubstr("\"encoders\": []"));
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

TEST_F(EncoderList, TickAndUntickWhileDisconnectedOnlySave) {
    MainWindowOptions options;
    options.config_json = three_encoders();
    open_window(options);

    click_row(1, true);
    EXPECT_THAT(ticks(), ElementsAre(true, true, true));
    EXPECT_TRUE(frame->encoders()[1]->enabled);
    EXPECT_EQ(settings()["encoders"][1]["enabled"], true);
    // Rows keep reading "Disconnected": nothing runs.
    EXPECT_EQ(rows()[1], "Two (Local, flac, Lossless) Disconnected");

    click_row(0, true);
    EXPECT_THAT(ticks(), ElementsAre(false, true, true));
    EXPECT_EQ(settings()["encoders"][0]["enabled"], false);

    // A tick event that says what the record already holds changes nothing and saves nothing.
    forget_settings_file();
    wxCommandEvent same(wxEVT_CHECKLISTBOX, frame->encoder_list->GetId());
    same.SetEventObject(frame->encoder_list);
    same.SetInt(2);
    frame->encoder_list->GetEventHandler()->ProcessEvent(same);
    // Nor does one for a row that does not exist.
    same.SetInt(3);
    frame->encoder_list->GetEventHandler()->ProcessEvent(same);
    same.SetInt(-1);
    frame->encoder_list->GetEventHandler()->ProcessEvent(same);
    EXPECT_FALSE(settings_saved());
    EXPECT_THAT(ticks(), ElementsAre(false, true, true));
    EXPECT_TRUE(log_lines().empty() || count_log_line("Started encoder: Two") == 0);
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

TEST_F(EncoderList, EnterKeypadEnterAndDoubleClickOpenTheSelectedEncoderAndFocusComesBack) {
    MainWindowOptions options;
    options.config_json = three_encoders();
    open_window(options);

    // With no row selected Enter opens nothing.
    click_row(0);
    deselect_rows();
    ASSERT_EQ(wxWindow::FindFocus(), frame->encoder_list);
    press_key(WXK_RETURN);
    EXPECT_TRUE(dialogs.edited.empty());

    click_row(1);
    ASSERT_EQ(wxWindow::FindFocus(), frame->encoder_list);
    struct Opening {
        const char* how;
        std::function<void()> open;
    };
    const Opening openings[] = {
        {"Enter", [&] { press_key(WXK_RETURN); }},
        {"keypad Enter", [&] { press_key(WXK_NUMPAD_ENTER); }},
        {"double click", [&] { double_click_row(1); }},
    };
    for (const auto& [how, open] : openings) {
        const std::size_t before = dialogs.edited.size();
        open();
        pump_events(std::chrono::milliseconds(200));
        ASSERT_EQ(dialogs.edited.size(), before + 1) << how << " opens the dialog once";
        EXPECT_EQ(dialogs.edited.back(), frame->encoders()[1]) << how;
        EXPECT_FALSE(frame->encoder_dialog().IsShown()) << how;
        EXPECT_EQ(wxWindow::FindFocus(), frame->encoder_list) << how << ": focus back on the list";
    }

    // Enter elsewhere keeps its own meaning and opens nothing.
    const std::size_t opened = dialogs.edited.size();
    click(frame->log_ctrl);
    ASSERT_EQ(wxWindow::FindFocus(), frame->log_ctrl);
    press_key(WXK_RETURN);
    press_key(WXK_NUMPAD_ENTER);
    frame->mic_choice->SetFocus();
    pump_until([&] { return wxWindow::FindFocus() == frame->mic_choice; }, std::chrono::seconds(5));
    ASSERT_EQ(wxWindow::FindFocus(), frame->mic_choice);
    press_key(WXK_RETURN);
    press_key(WXK_ESCAPE);  // closes the choice's pop-up, should Enter have opened one
    EXPECT_EQ(dialogs.edited.size(), opened);
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

TEST_F(EncoderList, OkInTheDialogRelabelsTheRowAndSaves) {
    MainWindowOptions options;
    options.config_json = three_encoders();
    open_window(options);
    click_row(0);
    dialogs.while_open = [&](EncoderDialog& dialog) {
        click(dialog.enc_name_ctrl);
        dialog.enc_name_ctrl->SelectAll();
        wxUIActionSimulator().Text("Studio");
        pump_events(std::chrono::milliseconds(200));
        click(dialog.ok_btn);
    };
    press_key(WXK_RETURN);
    ASSERT_EQ(dialogs.edited.size(), 1u);
    EXPECT_EQ(rows()[0], "Studio (Remote, mp3, CBR 128kbps) Disconnected");
    EXPECT_EQ(settings()["encoders"][0]["name"], "Studio");
    EXPECT_EQ(frame->encoder_list->GetSelection(), 0);
    EXPECT_EQ(wxWindow::FindFocus(), frame->encoder_list);
}

// Connected to the sine device, with two local MP3 recorders: one ticked from the start, one
// ticked and unticked while connected.
class ConnectedEncoderList : public EncoderList {
protected:
    void SetUp() override {
        EncoderList::SetUp();
        sine_audio();
    }

    std::string two_recorders() const {
        const std::string folder = recordings_.path().string();
        auto entry = [&](const char* name, bool enabled) {
            return std::string(R"({"name": ")") + name + R"(", "enabled": )" + (enabled ? "true" : "false") +
                   R"(, "encoder_type": "local", "format": "mp3", "bitrate_mode": "CBR", "bitrate_kbps": 128,
                   "sample_rate": 48000, "channels": 2, "output_dir": ")" + folder +
                   R"(", "filename_pattern": "{name}", "overwrite_existing": true})";
        };
        return R"({"input_device": null, "encoders": [)" + entry("Rec A", true) + ", " + entry("Rec B", false) + "]}";
    }

    void connect() {
        click(frame->start_toggle);
        ASSERT_TRUE(pump_until([&] { return frame->connected(); }));
        ASSERT_TRUE(wait_for_log_line("Started encoder: Rec A"));
    }

    void disconnect() {
        click(frame->start_toggle);
        ASSERT_TRUE(wait_for_log_line("All encoders stopped."));
    }

    TempDir recordings_{"quillmere-recordings"};
};

TEST_F(ConnectedEncoderList, TickStartsAndUntickStopsThatEncodersProcessAndTheRowShowsTheLiveBitrate) {
    MainWindowOptions options;
    options.config_json = two_recorders();
    open_window(options);
    ASSERT_TRUE(frame->start_toggle->IsEnabled())
        << "a device is listed and the tool is on PATH: " << testing::PrintToString(log_lines());
    // Connecting, muting and disconnecting change no setting and save nothing.
    forget_settings_file();
    connect();
    EXPECT_FALSE(settings_saved());
    EXPECT_EQ(encoder_tool_children(), 1);

    // The row reads the bitrate from the tool's own statistics lines.
    const std::regex live(R"(Rec A \(Local, mp3, CBR 128kbps\) Connected, (\d+) KBPS)");
    std::smatch match;
    std::string row;
    ASSERT_TRUE(pump_until(
        [&] {
            row = rows()[0];
            return std::regex_match(row, match, live);
        },
        std::chrono::seconds(40)))
        << row;
    const int shown = std::stoi(match[1].str());
    EXPECT_GE(shown, 100);
    EXPECT_LE(shown, 160);
    // The number is the manager's (FFmpeg's) bitrate, rounded.
    ASSERT_TRUE(pump_until([&] {
        return rows()[0] == encoder_row_label(*frame->encoders()[0], frame->encoder_status(0));
    }));
    EXPECT_EQ(rows()[1], "Rec B (Local, mp3, CBR 128kbps) Disabled");
    save_screenshot("encoder_list_connected.png");

    click_row(1, true);
    EXPECT_TRUE(frame->encoders()[1]->enabled);
    ASSERT_TRUE(wait_for_log_line("Started encoder: Rec B"));
    EXPECT_EQ(encoder_tool_children(), 2);
    EXPECT_EQ(settings()["encoders"][1]["enabled"], true);
    // Its own statistics show that this process encodes (and so has its file open).
    ASSERT_TRUE(pump_until([&] { return rows()[1].rfind("Rec B (Local, mp3, CBR 128kbps) Connected, ", 0) == 0; },
                           std::chrono::seconds(40)))
        << rows()[1];

    click_row(1, true);
    EXPECT_FALSE(frame->encoders()[1]->enabled);
    ASSERT_TRUE(wait_for_log_line("Stopped encoder: Rec B"));
    ASSERT_TRUE(pump_until([&] { return encoder_tool_children() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(settings()["encoders"][1]["enabled"], false);
    ASSERT_TRUE(pump_until([&] { return rows()[1] == "Rec B (Local, mp3, CBR 128kbps) Disabled"; }));
    EXPECT_TRUE(std::filesystem::file_size(recordings_.path() / "Rec B.mp3") > 0);

    // Added while connected: unticked, so no process; removed while connected: its process stops.
    click(frame->add_btn);
    EXPECT_EQ(encoder_tool_children(), 1);
    click_row(0);
    click(frame->remove_btn);
    ASSERT_TRUE(wait_for_log_line("Stopped encoder: Rec A"));
    ASSERT_TRUE(pump_until([&] { return encoder_tool_children() == 0; }, std::chrono::seconds(5)));
    EXPECT_THAT(rows(), ElementsAre("Rec B (Local, mp3, CBR 128kbps) Disabled",
                                    "Encoder 3 (Remote, mp3, CBR 128kbps) Disabled"));

    forget_settings_file();
    click(frame->mute_btn);
    disconnect();
    EXPECT_FALSE(settings_saved());
    EXPECT_THAT(rows(), ElementsAre("Rec B (Local, mp3, CBR 128kbps) Disconnected",
                                    "Encoder 3 (Remote, mp3, CBR 128kbps) Disconnected"));
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

}  // namespace
}  // namespace quillmere::test
