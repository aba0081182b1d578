// The settings dialog as Orca reads it: GTK's accessibility tree over AT-SPI, read by a
// separate inspector process while the dialog is open.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/accessibility_tree.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {
namespace {

// The dialog answers the inspector from its event loop, so waiting keeps that loop running;
// briskly, as the inspector asks one question at a time.
bool pumping_wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return pump_until(done, timeout, std::chrono::microseconds(200));
}

struct LabelledControl {
    const char* label;  // the label's text as a screen reader speaks it
    const char* role;
};

struct TypeCase;
void PrintTo(const TypeCase& type_case, std::ostream* out);

struct TypeCase {
    const char* name;
    bool remote;
    std::vector<LabelledControl> controls;  // every labelled control, in the order of the layout
    std::vector<std::string> tab_order;     // spoken names of the controls Tab visits, from Name on
};

void PrintTo(const TypeCase& type_case, std::ostream* out) { *out << type_case.name; }

// The control a label names, when it is on screen (the rows of the other type are hidden).
const AccessibleNode* showing_control(const AccessibleNode& window, const std::string& label) {
    const AccessibleNode* control = labelled_control(window, label);
    return control != nullptr && control->has("showing") ? control : nullptr;
}

class EncoderDialogScreenReaderTest : public EncoderDialogFixture, public testing::WithParamInterface<TypeCase> {
protected:
    static void SetUpTestSuite() { bus_ = std::make_unique<AccessibilityBus>(); }
    static void TearDownTestSuite() { bus_.reset(); }

    EncoderConfigPtr record() {
        if (GetParam().remote) return remote_encoder();
        auto encoder = local_encoder(folder_.path().string());
        encoder->overwrite_existing = true;
        return encoder;
    }

    // From the Name field, one Tab for each further control of the case: the focus notices
    // screen readers were sent on the way, up to the one of the last control.
    std::vector<AccessibleEvent> tab_from_the_name_field() {
        const auto& visits = GetParam().tab_order;
        click_with_mouse(dialog->enc_name_ctrl);
        AccessibleEventWatch watch(getpid(), {"object:state-changed:focused"}, std::chrono::seconds(60), pumping_wait);
        wxUIActionSimulator simulator;
        for (std::size_t i = 1; i < visits.size(); ++i) {
            simulator.Char(WXK_TAB);
            pump_events(std::chrono::milliseconds(60));
        }
        auto events = watch.finish_when(
            [&](const std::vector<AccessibleEvent>& seen) {
                return std::any_of(seen.begin(), seen.end(), [&](const AccessibleEvent& event) {
                    return event.source_alive && event.detail1 == 1 && event.spoken_name() == visits.back();
                });
            },
            pumping_wait);
        // The click's own notices for the Name field may reach the watch after it began listening:
        // they are not the Tab key's.
        const auto first_tab = std::find_if(events.begin(), events.end(), [&](const AccessibleEvent& event) {
            return !(event.source_alive && event.spoken_name() == visits.front());
        });
        events.erase(events.begin(), first_tab);
        return events;
    }

    TempDir folder_{"quillmere-dialog-a11y"};
    static std::unique_ptr<AccessibilityBus> bus_;
};

std::unique_ptr<AccessibilityBus> EncoderDialogScreenReaderTest::bus_;

TEST_P(EncoderDialogScreenReaderTest, EveryControlIsNamedOrLabelledAndTheDialogIsAnnouncedByItsTitle) {
    edit_modally(record(), [&] {
        const AccessibleNode app = read_accessible_tree(getpid(), pumping_wait, "Encoder Settings");
        const AccessibleNode* window = app.find("dialog", "Encoder Settings");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->attributes.at("window-type"), "dialog");

        for (const auto& expected : GetParam().controls) {
            SCOPED_TRACE(expected.label);
            const AccessibleNode* control = labelled_control(*window, expected.label);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->role, expected.role);
            EXPECT_TRUE(control->has("showing"));
            // The label says it names the control, so Orca reads it on either side.
            const AccessibleNode* label = window->find("label", expected.label);
            ASSERT_NE(label, nullptr);
            ASSERT_EQ(label->relations.count("label-for"), 1u);
            EXPECT_NE(std::find(label->relations.at("label-for").begin(), label->relations.at("label-for").end(),
                                control->path),
                      label->relations.at("label-for").end());
        }

        // No control a user can reach is left without a spoken name.
        for (const AccessibleNode* node : window->find_all([](const AccessibleNode& candidate) {
                 return candidate.has("focusable") && candidate.has("showing");
             })) {
            EXPECT_FALSE(spoken_name(*window, *node).empty()) << node->role << " at " << node->path;
        }

        // The hints reach screen readers as placeholder texts.
        const AccessibleNode* name_field = labelled_control(*window, "Name");
        ASSERT_NE(name_field, nullptr);
        EXPECT_EQ(name_field->attributes.at("placeholder-text"), "A short name announced in the encoder list");

        for (const char* button : {"OK", "Cancel"}) {
            const AccessibleNode* node = window->find("push button", button);
            ASSERT_NE(node, nullptr) << button;
            EXPECT_TRUE(node->has("focusable"));
        }

        if (GetParam().remote) {
            EXPECT_EQ(labelled_control(*window, "Mount")->attributes.at("placeholder-text"), "/stream");
            EXPECT_EQ(showing_control(*window, "Folder"), nullptr) << "the local rows are hidden";
        } else {
            // The read-only preview has the name the window gives it, and its label.
            const AccessibleNode* preview = labelled_control(*window, "Preview");
            ASSERT_NE(preview, nullptr);
            EXPECT_EQ(preview->name, "Output filename preview");
            EXPECT_FALSE(preview->has("editable"));
            EXPECT_TRUE(preview->has("focusable"));
            const AccessibleNode* overwrite =
                window->find("check box", "Overwrite existing files of the same name if present");
            ASSERT_NE(overwrite, nullptr);
            EXPECT_TRUE(overwrite->has("checked"));
            EXPECT_EQ(labelled_control(*window, "Filename pattern")->attributes.at("placeholder-text"),
                      "Use {ts}, {name}, {seq}, {format}, {sr}, or {ch}");
            EXPECT_EQ(showing_control(*window, "Server"), nullptr) << "the remote rows are hidden";
        }
        dialog->on_cancel();
    });
}

TEST_P(EncoderDialogScreenReaderTest, TabVisitsTheControlsInTheOrderOfTheLayout) {
    edit_modally(record(), [&] {
        const auto& expected = GetParam().tab_order;
        std::vector<std::string> visited;
        for (const auto& event : tab_from_the_name_field()) {
            if (event.source_alive && event.detail1 == 1 &&
                (visited.empty() || visited.back() != event.spoken_name())) {
                visited.push_back(event.spoken_name());
            }
        }
        visited.insert(visited.begin(), "Name");
        visited.resize(std::min(visited.size(), expected.size()));
        EXPECT_EQ(visited, expected);
        dialog->on_cancel();
    });
}

// A screen reader that is told of one focus change twice drops the first notice as a repeat; a
// text field's caret and selection notices, which come between the two, then take it to the field
// without its label.
TEST_P(EncoderDialogScreenReaderTest, EachControlTellsScreenReadersOnceThatItTookTheFocus) {
    edit_modally(record(), [&] {
        const auto& visits = GetParam().tab_order;
        std::vector<std::string> told;
        for (const auto& event : tab_from_the_name_field()) {
            if (event.detail1 == 1) told.push_back(event.spoken_name());
        }
        EXPECT_EQ(told, std::vector<std::string>(visits.begin() + 1, visits.end()));
        dialog->on_cancel();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Types, EncoderDialogScreenReaderTest,
    testing::Values(
        TypeCase{"Remote", true,
                 {{"Name", "text"}, {"Type", "combo box"}, {"Format", "combo box"}, {"Bitrate mode", "combo box"},
                  {"Bitrate (kbps)", "combo box"}, {"Sample rate", "combo box"}, {"Channels", "combo box"},
                  {"Server", "text"}, {"Port", "text"}, {"Mount", "text"}, {"User", "text"},
                  {"Password", "password text"}, {"Stream title", "text"}, {"Genre", "text"}, {"URL", "text"}},
                 {"Name", "Type", "Format", "Bitrate mode", "Bitrate (kbps)", "Sample rate", "Channels", "Server",
                  "Port", "Mount", "User", "Password", "Stream title", "Genre", "URL", "OK", "Cancel"}},
        // A lossless format hides the bitrate rows.
        TypeCase{"Local", false,
                 {{"Name", "text"}, {"Type", "combo box"}, {"Format", "combo box"}, {"Sample rate", "combo box"},
                  {"Channels", "combo box"}, {"Folder", "text"}, {"Filename pattern", "text"},
                  {"Timestamp format", "text"}, {"Preview", "text"}},
                 {"Name", "Type", "Format", "Sample rate", "Channels", "Folder",
                  "Browse", "Filename pattern", "Timestamp format", "Output filename preview",
                  "Overwrite existing files of the same name if present", "OK", "Cancel"}}),
    [](const testing::TestParamInfo<TypeCase>& type_case) { return std::string(type_case.param.name); });

}  // namespace
}  // namespace quillmere::test
