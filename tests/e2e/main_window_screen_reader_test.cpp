// The main window of the built program as Orca reads it: GTK's accessibility tree over AT-SPI.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/program_session.h"

namespace quillmere::test {
namespace {

constexpr const char* STREAM_ROW = "Stream (Remote, mp3, CBR 128kbps) Disconnected";
constexpr const char* ARCHIVE_ROW = "Archive (Local, flac, Lossless) Disconnected";
constexpr const char* LEVEL_PREFIX = "Input level: ";

// The longest a watch waits for what it is after; it ends as soon as that has come.
constexpr auto LONGEST_WATCH = std::chrono::seconds(60);

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool gained_focus(const AccessibleEvent& event) {
    return event.type == "object:state-changed:focused" && event.source_alive && event.detail1 == 1;
}

class MainWindowScreenReader : public testing::Test {
protected:
    void SetUp() override {
        // One ticked remote encoder, one unticked local one.
        session_.write_settings(nlohmann::ordered_json::array({
            {{"name", "Stream"}, {"enabled", true}, {"encoder_type", "remote"}, {"format", "mp3"},
             {"bitrate_mode", "CBR"}, {"sample_rate", 44100}, {"channels", 2}, {"bitrate_kbps", 128},
             {"server", "127.0.0.1"}, {"port", 9}, {"mount", "/stream"}, {"user", "source"}, {"password_enc", ""},
             {"stream_title", "Quillmere"}, {"stream_genre", "Sound"}, {"stream_url", "https://example.org/"}},
            {{"name", "Archive"}, {"enabled", false}, {"encoder_type", "local"}, {"format", "flac"},
             {"bitrate_mode", "CBR"}, {"sample_rate", 48000}, {"channels", 2}, {"bitrate_kbps", 128},
             {"output_dir", session_.scratch().path().string()}, {"filename_pattern", "{name}"},
             {"timestamp_format", "YYYY-MM-DD_HH-mm-ss"}, {"overwrite_existing", false}},
        }));
        program_ = std::make_unique<RunningProgram>(session_);
        program_->window_id();
    }

    // The cell at `row`, `column` of the encoder list.
    static const AccessibleNode* cell(const AccessibleNode& list, int row, int column) {
        const auto found = list.find_all([&](const AccessibleNode& node) {
            return node.cell && node.cell->first == row && node.cell->second == column;
        });
        return found.empty() ? nullptr : found.front();
    }

    DesktopSession session_;
    std::unique_ptr<RunningProgram> program_;
};

TEST_F(MainWindowScreenReader, EveryControlIsNamedTheListCarriesItsRowsAndTicksAndTheMeterItsText) {
    const AccessibleNode app = program_->accessible_tree();
    const AccessibleNode* window = app.find("frame", "Quillmere 0.1.3");
    ASSERT_NE(window, nullptr);

    // The list: "Encoders", tied to its label both ways.
    const AccessibleNode* list = window->find("table", "Encoders");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->has("focusable"));
    EXPECT_EQ(label_names(*window, *list), std::vector<std::string>{"Encoders"});
    const AccessibleNode* list_label = window->find("label", "Encoders");
    ASSERT_NE(list_label, nullptr);
    ASSERT_EQ(list_label->relations.count("label-for"), 1u);
    EXPECT_EQ(list_label->relations.at("label-for"), std::vector<std::string>{list->path});

    // Each row: its tick (a cell with a toggle action and the checked state) and its full label.
    struct Row {
        const char* label;
        bool ticked;
    };
    const Row rows[] = {{STREAM_ROW, true}, {ARCHIVE_ROW, false}};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(rows[row].label);
        const AccessibleNode* tick = cell(*list, row, 0);
        const AccessibleNode* text = cell(*list, row, 1);
        ASSERT_NE(tick, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(tick->role, "table cell");
        EXPECT_NE(std::find(tick->actions.begin(), tick->actions.end(), "toggle"), tick->actions.end());
        EXPECT_EQ(tick->has("checked"), rows[row].ticked);
        EXPECT_EQ(text->name, rows[row].label);
    }
    EXPECT_EQ(cell(*list, 2, 1), nullptr) << "one row per encoder";

    // The level meter: the panel, its bar and its text all say the level.
    const auto meters = window->find_all(
        [](const AccessibleNode& node) { return node.role == "panel" && starts_with(node.name, LEVEL_PREFIX); });
    ASSERT_EQ(meters.size(), 1u);
    const AccessibleNode& meter = *meters.front();
    EXPECT_TRUE(meter.has("focusable")) << "Tab reaches the meter";
    ASSERT_EQ(meter.children.size(), 2u);
    for (const auto& part : meter.children) {
        EXPECT_TRUE(starts_with(part.name, LEVEL_PREFIX)) << part.role;
        if (part.role == "label") {
            EXPECT_TRUE(part.text && starts_with(*part.text, LEVEL_PREFIX));
        } else {
            // The bar repeats the text; as a progress bar it would be read out as a bare percentage.
            EXPECT_EQ(part.role, "redundant object");
        }
    }

    // The device choice and the button it takes the focus on are named by "Input Device".
    const AccessibleNode* device_label = window->find("label", "Input Device");
    ASSERT_NE(device_label, nullptr);
    ASSERT_EQ(device_label->relations.count("label-for"), 1u);
    // The choice, and the button inside it that takes the focus (Tab lands there, see below).
    const auto& named = device_label->relations.at("label-for");
    EXPECT_EQ(named.size(), 2u);
    const AccessibleNode* device_choice = window->find_all([](const AccessibleNode& node) {
        return node.role == "combo box";
    }).front();
    EXPECT_NE(std::find(named.begin(), named.end(), device_choice->path), named.end());
    EXPECT_EQ(device_choice->name, PulseFixture::DEVICE_NAME) << "a choice is named by its selected item";

    EXPECT_NE(window->find("text", "Log"), nullptr);
    // The status bar, with the text it shows (the latest log line).
    const auto status = window->find_all([](const AccessibleNode& node) { return node.role == "status bar"; });
    ASSERT_EQ(status.size(), 1u);
    EXPECT_FALSE(status.front()->name.empty());
    for (const auto& [role, name] : std::vector<std::pair<std::string, std::string>>{
             {"push button", "Refresh"}, {"toggle button", "Connect"}, {"toggle button", "Mute"},
             {"push button", "Add"}, {"push button", "Remove"}, {"push button", "Hide Meter"}}) {
        const AccessibleNode* node = window->find(role, name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_TRUE(node->has("focusable")) << name;
    }

    // No control a user can reach is left without a spoken name.
    for (const AccessibleNode* node : window->find_all([](const AccessibleNode& candidate) {
             return candidate.has("focusable") && candidate.has("showing") && candidate.role != "table cell" &&
                    candidate.role != "scroll pane";
         })) {
        EXPECT_FALSE(spoken_name(*window, *node).empty()) << node->role << " at " << node->path;
    }
}

TEST_F(MainWindowScreenReader, TabVisitsTheControlsInTheOrderOfTheLayout) {
    program_->click("push button", "Refresh");
    // The click's own focus notice must not pass for the last Tab's.
    ASSERT_TRUE(wait_outside(
        [&] {
            const AccessibleNode app = program_->accessible_tree();
            const AccessibleNode* refresh = app.find("push button", "Refresh");
            return refresh != nullptr && refresh->has("focused");
        },
        std::chrono::seconds(30)))
        << "the click did not give Refresh the focus";
    const std::vector<std::string> expected = {"Connect", "Mute",       "Encoders", "Add",          "Remove",
                                               "Input level: ", "Hide Meter", "Log",      "Input Device", "Refresh"};
    // The list reports the focus on itself and on its current cell; GTK tells some moves twice.
    const auto visited_by = [](const std::vector<AccessibleEvent>& events) {
        std::vector<std::string> visited;
        for (const auto& event : events) {
            if (!gained_focus(event) || event.role == "table cell") continue;
            std::string name = event.spoken_name();
            if (starts_with(name, LEVEL_PREFIX)) name = LEVEL_PREFIX;
            if (visited.empty() || visited.back() != name) visited.push_back(name);
        }
        return visited;
    };
    std::vector<std::string> visited;
    {
        AccessibleEventWatch watch(program_->pid(), {"object:state-changed:focused"}, LONGEST_WATCH, wait_outside);
        for (std::size_t i = 0; i < expected.size(); ++i) program_->press("Tab");
        visited = visited_by(watch.finish_when(
            [&](const std::vector<AccessibleEvent>& events) {
                const auto so_far = visited_by(events);
                return !so_far.empty() && so_far.back() == expected.back();
            },
            wait_outside));
    }
    EXPECT_EQ(visited, expected);
}

TEST_F(MainWindowScreenReader, TheSpaceBarTicksTheChosenRowAndTheTickIsAnnouncedOnTheRowThatShowsIt) {
    const auto ticks_the_second_row = [](const AccessibleEvent& event) {
        return event.source_alive && event.detail1 == 1 && event.cell == std::make_pair(1, 0);
    };
    std::vector<AccessibleEvent> events;
    {
        AccessibleEventWatch watch(program_->pid(), {"object:state-changed:checked"}, LONGEST_WATCH, wait_outside);
        // As a keyboard user: the second row chosen, then the space bar.
        program_->click("table cell", ARCHIVE_ROW);
        program_->press("space");
        events = watch.finish_when(
            [&](const std::vector<AccessibleEvent>& seen) {
                return std::any_of(seen.begin(), seen.end(), ticks_the_second_row);
            },
            wait_outside);
    }
    const auto announced = std::find_if(events.begin(), events.end(), ticks_the_second_row);
    ASSERT_NE(announced, events.end()) << "no screen reader hears the new tick";
    EXPECT_TRUE(announced->states.count("checked"));

    const AccessibleNode app = program_->accessible_tree();
    const AccessibleNode* list = app.find("table", "Encoders");
    ASSERT_NE(list, nullptr);
    const AccessibleNode* tick = cell(*list, 1, 0);
    ASSERT_NE(tick, nullptr);
    EXPECT_TRUE(tick->has("checked"));
    // The program saves the tick after it has shown it.
    const auto config = session_.per_user_folder() / "config.json";
    EXPECT_TRUE(wait_outside(
        [&] {
            return std::filesystem::exists(config) &&
                   read_file(config).find("\"enabled\": true,\n      \"encoder_type\": \"local\"") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << "the tick is saved";
}

TEST_F(MainWindowScreenReader, EnterOpensTheSettingsDialogWhichIsAnnouncedAndEscapeReturnsToTheList) {
    program_->click("table cell", STREAM_ROW);
    std::vector<AccessibleEvent> events;
    {
        AccessibleEventWatch watch(program_->pid(), {"object:state-changed:focused"}, LONGEST_WATCH, wait_outside);
        program_->press("Return");
        const AccessibleNode app = program_->accessible_tree("Encoder Settings");
        const AccessibleNode* dialog = app.find("dialog", "Encoder Settings");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->attributes.at("window-type"), "dialog");
        // The record's own values, each control named or labelled.
        const AccessibleNode* server = labelled_control(*dialog, "Server");
        ASSERT_NE(server, nullptr);
        EXPECT_TRUE(server->has("showing"));
        const AccessibleNode* format = labelled_control(*dialog, "Format");
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->name, "MP3");
        program_->press("Escape");
        // Back on the list after the focus has been in the dialog (a late notice of the click on
        // the row is no return).
        events = watch.finish_when(
            [](const std::vector<AccessibleEvent>& seen) {
                bool was_in_dialog = false;
                for (const auto& event : seen) {
                    if (!gained_focus(event)) continue;
                    if (was_in_dialog && event.spoken_name() == "Encoders") return true;
                    if (event.role != "table" && event.role != "table cell") was_in_dialog = true;
                }
                return false;
            },
            wait_outside);
    }
    std::vector<std::string> focused;
    for (const auto& event : events) {
        if (event.source_alive && event.detail1 == 1) focused.push_back(event.spoken_name());
    }
    ASSERT_FALSE(focused.empty());
    EXPECT_EQ(focused.back(), "Encoders") << "the focus goes back to the list";
}

TEST_F(MainWindowScreenReader, HelpAboutIsAMessageBoxAnnouncedByItsTitle) {
    program_->click("push button", "Refresh");
    program_->press("alt+h");
    program_->press("a");
    const AccessibleNode app = program_->accessible_tree("About Quillmere");
    const AccessibleNode* about = app.find("alert", "About Quillmere");
    ASSERT_NE(about, nullptr);
    EXPECT_NE(about->find("push button", "OK"), nullptr);
    program_->click("push button", "OK");
}

// Connected: "Stream" is refused by its server at once, "Archive" records and reports its bitrate.
class ConnectedScreenReader : public MainWindowScreenReader {
protected:
    void connect() {
        // As a keyboard user: the second row chosen and ticked, then Alt+C and the space bar.
        program_->click("table cell", ARCHIVE_ROW);
        program_->press("space");
        program_->press("alt+c");
        program_->press("space");
    }
};

TEST_F(ConnectedScreenReader, AnEncoderThatStopsByItselfIsAnnouncedAndTheRowsChangeWhereTheyStand) {
    std::vector<AccessibleEvent> events;
    {
        AccessibleEventWatch watch(program_->pid(), {"object:state-changed:showing"}, LONGEST_WATCH, wait_outside);
        connect();
        events = watch.finish_when(
            [](const std::vector<AccessibleEvent>& seen) {
                return std::any_of(seen.begin(), seen.end(), [](const AccessibleEvent& event) {
                    return event.role == "notification" && event.detail1 == 1 &&
                           event.name.find("Stream: exited with code 1") != std::string::npos;
                });
            },
            wait_outside);
    }
    // The refused stream, told in its tool's words without taking the focus from the Connect toggle.
    const auto told = std::find_if(events.begin(), events.end(), [](const AccessibleEvent& event) {
        return event.role == "notification" && event.detail1 == 1;
    });
    ASSERT_NE(told, events.end()) << "the stream that stopped is not announced";
    EXPECT_NE(told->name.find("Stream: "), std::string::npos) << told->name;
    EXPECT_NE(told->name.find("Stream: exited with code 1"), std::string::npos) << told->name;

    // On the list while the recording reports its bitrate twice a second: the rows are changed
    // where they stand, so the row a screen reader stands on lives on.
    const auto archive_reports = [&] {
        const AccessibleNode app = program_->accessible_tree();
        const AccessibleNode* list = app.find("table", "Encoders");
        const AccessibleNode* row = list != nullptr ? cell(*list, 1, 1) : nullptr;
        return row != nullptr && starts_with(row->name, "Archive (Local, flac, Lossless) Connected, ");
    };
    ASSERT_TRUE(wait_outside(archive_reports, std::chrono::seconds(40))) << "the recording reports no bitrate";
    program_->press("alt+e");
    {
        AccessibleEventWatch watch(program_->pid(), {"object:children-changed:remove", "object:state-changed:defunct"},
                                   std::chrono::seconds(4), wait_outside);
        events = watch.finish(wait_outside);
    }
    for (const auto& event : events) {
        EXPECT_FALSE(event.type == "object:children-changed:remove" && event.role == "table") << "a row was replaced";
        EXPECT_FALSE(event.type == "object:state-changed:defunct" && event.detail1 == 1) << event.role << " went away";
    }
    const AccessibleNode app = program_->accessible_tree();
    const AccessibleNode* list = app.find("table", "Encoders");
    ASSERT_NE(list, nullptr);
    const AccessibleNode* reporting = cell(*list, 1, 1);
    ASSERT_NE(reporting, nullptr);
    EXPECT_TRUE(starts_with(reporting->name, "Archive (Local, flac, Lossless) Connected, ")) << reporting->name;
    const AccessibleNode* stopped = cell(*list, 0, 1);
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->name, STREAM_ROW);
    EXPECT_TRUE(reporting->has("focused")) << "the focus stays on the row";
}

TEST_F(ConnectedScreenReader, TheFocusedMeterChangesItsSpokenTextAtMostEveryTwoSecondsAndItsBarTellsNoValue) {
    connect();
    program_->press("alt+e");
    const std::vector<std::string> watched = {"object:state-changed:focused", "object:property-change:accessible-name",
                                              "object:property-change:accessible-value"};
    // The meter's bar (the log's scroll bar moves as lines arrive).
    const auto expect_no_bar_value = [](const std::vector<AccessibleEvent>& events) {
        for (const auto& event : events) {
            EXPECT_FALSE(event.type == "object:property-change:accessible-value" && event.role != "scroll bar")
                << event.role;
        }
    };
    const auto meter_focused = [](const AccessibleEvent& event) {
        return gained_focus(event) && starts_with(event.name, LEVEL_PREFIX);
    };
    std::vector<AccessibleEvent> events;
    {
        AccessibleEventWatch watch(program_->pid(), watched, LONGEST_WATCH, wait_outside);
        for (const char* key : {"Tab", "Tab", "Tab"}) program_->press(key);  // Add, Remove, the meter
        events = watch.finish_when(
            [&](const std::vector<AccessibleEvent>& seen) { return std::any_of(seen.begin(), seen.end(), meter_focused); },
            wait_outside);
    }
    ASSERT_NE(std::find_if(events.begin(), events.end(), meter_focused), events.end()) << "Tab did not reach the meter";
    expect_no_bar_value(events);

    // About 6.5 s with the focus on the meter: a change at most every two seconds.
    {
        AccessibleEventWatch watch(program_->pid(), watched, std::chrono::milliseconds(6500), wait_outside);
        events = watch.finish(wait_outside);
    }
    int spoken_changes = 0;
    for (const auto& event : events) {
        if (event.type == "object:property-change:accessible-name" && event.role == "panel") ++spoken_changes;
    }
    expect_no_bar_value(events);
    EXPECT_LE(spoken_changes, 4);
}

}  // namespace
}  // namespace quillmere::test
