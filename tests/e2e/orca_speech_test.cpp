// What a blind broadcaster hears: the built program driven by keys alone while Debian's screen
// reader Orca runs (no synthesizer; its debug output says what it speaks), on a desktop with a
// window manager, the sine microphone and a real Icecast that three encoders stream to.

#include <signal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/program_session.h"
#include "tests/support/accessibility_tree.h"
#include "tests/support/icecast_fixture.h"

namespace quillmere::test {
namespace {

using namespace std::chrono_literals;

// One encoder per name, in this order in the list; no name holds another.
const std::vector<std::string> ENCODER_NAMES = {"Alpha", "Bravo", "Charlie"};
constexpr const char* WINDOW_TITLE = "Quillmere 0.1.3";
// Longer than the program waits for the update manifest.
constexpr auto MANIFEST_WAIT = std::chrono::seconds(15);
// Linear volumes of the microphone that a voice moves between (about -6 to -26 dBFS).
constexpr std::array<double, 4> VOICE_LEVELS = {1.0, 0.3, 0.6, 0.1};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Orca's phrasing varies with its version and verbosity: a step is judged by what an
// utterance holds, whatever the case.
bool mentions(const std::string& utterance, const std::string& part) {
    return lowered(utterance).find(lowered(part)) != std::string::npos;
}

bool any_mentions(const std::vector<std::string>& heard, const std::string& part) {
    return std::any_of(heard.begin(), heard.end(), [&](const std::string& utterance) { return mentions(utterance, part); });
}

// The focused row (the second) as where am I speaks it: Orca reads the cell the focus is on,
// the row's label or its tick with the place in the list ("row 2 of 3").
bool answers_row(const std::vector<std::string>& heard) {
    return any_mentions(heard, ENCODER_NAMES[1]) || any_mentions(heard, "row 2 ");
}

// A tick's state as spoken: "checked" only where no utterance says "not checked".
bool says_checked(const std::vector<std::string>& heard) {
    return any_mentions(heard, "checked") && !any_mentions(heard, "not checked");
}

// A value with nothing to say what it measures, as a progress bar announces itself.
bool is_bare_percentage(const std::string& utterance) {
    static const std::regex bare(R"(^\s*[0-9]+(\.[0-9]+)?\s*percent\.?\s*$)", std::regex::icase);
    return std::regex_match(utterance, bare);
}

std::string quoted(const std::vector<std::string>& heard) {
    if (heard.empty()) return "(nothing)";
    std::string text;
    for (const auto& utterance : heard) text += (text.empty() ? "\"" : " | \"") + utterance + "\"";
    return text;
}

std::string mount_of(const std::string& name) { return "/" + lowered(name) + ".mp3"; }

// The encoders that no notification among `events` names.
std::vector<std::string> not_announced(const std::vector<AccessibleEvent>& events) {
    std::vector<std::string> missing;
    for (const auto& name : ENCODER_NAMES) {
        const bool told = std::any_of(events.begin(), events.end(), [&](const AccessibleEvent& event) {
            return event.role == "notification" && event.detail1 == 1 && mentions(event.name, name + ": ");
        });
        if (!told) missing.push_back(name);
    }
    return missing;
}

// A process held still (SIGSTOP) for the scope, then let go.
class Stalled {
public:
    explicit Stalled(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Stalled() { ::kill(pid_, SIGCONT); }
    Stalled(const Stalled&) = delete;
    Stalled& operator=(const Stalled&) = delete;

private:
    pid_t pid_;
};

nlohmann::ordered_json stream_to(const std::string& name, int port, const std::string& token) {
    return {{"name", name},
            {"enabled", true},
            {"encoder_type", "remote"},
            {"format", "mp3"},
            {"bitrate_mode", "CBR"},
            {"sample_rate", 44100},
            {"channels", 2},
            {"bitrate_kbps", 128},
            {"server", "127.0.0.1"},
            {"port", port},
            {"mount", mount_of(name)},
            {"user", "source"},
            {"password_enc", token},
            {"stream_title", name + " live"},
            {"stream_genre", "Test"},
            {"stream_url", "https://example.org/"}};
}

// One step of the session as the user takes it; its checks look at what Orca said.
struct SpokenCase {
    std::string what;
    std::function<void()> run;
};

class ScreenReaderSession : public testing::Test {
protected:
    void SetUp() override {
        nlohmann::ordered_json encoders = nlohmann::ordered_json::array();
        const std::string token = session_.store_password(IcecastServer::SOURCE_PASSWORD);
        for (const auto& name : ENCODER_NAMES) encoders.push_back(stream_to(name, icecast_.port(), token));
        session_.write_settings(encoders);
    }

    const OrcaListener& orca() const { return session_.screen_reader(); }

    // What Orca says when the user presses `keys` (listening until `complete` holds for it,
    // when given); kept for the step's report.
    std::vector<std::string> say(const std::string& keys,
                                 const std::function<bool(const OrcaListener::Answer&)>& complete = {}) {
        auto heard = orca().answer_to([&] { program_->press(keys); }, complete);
        step_heard_.push_back(keys + " -> " + quoted(heard));
        return heard;
    }

    std::vector<std::string> say(const std::string& keys, const std::string& expected) {
        return say(keys, [&](const OrcaListener::Answer& heard) { return any_mentions(heard, expected); });
    }

    // Whether where am I (keypad Enter) answers with the row that has the focus.
    bool where_am_i_answers_row() {
        return answers_row(say("KP_Enter", [](const OrcaListener::Answer& heard) { return answers_row(heard); }));
    }

    // Whether Orca mentions `expected` when the user presses `keys`.
    bool hears(const std::string& keys, const std::string& expected) {
        return any_mentions(say(keys, expected), expected);
    }

    void note(const std::string& what, const std::vector<std::string>& heard) {
        step_heard_.push_back(what + " -> " + quoted(heard));
    }

    // Runs the steps in order; each one's checks are reported, with what Orca said, whether
    // or not an earlier step failed.
    void run(const std::vector<SpokenCase>& cases) {
        for (const auto& step : cases) {
            SCOPED_TRACE(step.what);
            step_heard_.clear();
            step.run();
            std::cout << "[ ORCA     ] " << step.what << "\n";
            for (const auto& line : step_heard_) std::cout << "[ ORCA     ]     " << line << "\n";
            std::cout.flush();
        }
    }

    // Whether every encoder's stream is on the server.
    bool streaming() const {
        return std::all_of(ENCODER_NAMES.begin(), ENCODER_NAMES.end(),
                           [&](const std::string& name) { return icecast_.has_mount(mount_of(name)); });
    }

    // The encoders whose end Orca has not spoken since the first `from` utterances: its name with
    // its exit or its disconnected state.
    std::vector<std::string> not_heard_stopping(std::size_t from) const {
        std::vector<std::string> silent;
        const auto heard = orca().spoken_since(from);
        for (const auto& name : ENCODER_NAMES) {
            const bool told = std::any_of(heard.begin(), heard.end(), [&](const std::string& utterance) {
                return mentions(utterance, name) &&
                       (mentions(utterance, "exited with code") || mentions(utterance, "Disconnected"));
            });
            if (!told) silent.push_back(name);
        }
        return silent;
    }

    std::string what_was_heard() const {
        std::string text;
        for (const auto& line : step_heard_) text += "\n  " + line;
        return text;
    }

    DesktopSession session_{DesktopOptions{.window_manager = true, .screen_reader = true}};
    IcecastServer icecast_;
    std::unique_ptr<RunningProgram> program_;
    std::vector<std::string> step_heard_;
};

TEST_F(ScreenReaderSession, EveryStepAndEveryChangeOnAirIsHeardTheListKeepsItsPlaceAndNothingFloodsTheSpeech) {
    const std::string& row = ENCODER_NAMES[1];
    const std::vector<SpokenCase> cases = {
        {"the window shows: its title and the control with the focus, by its label",
         [&] {
             const std::size_t from = orca().utterances().size();
             program_ = std::make_unique<RunningProgram>(session_);
             program_->window_id();
             orca().wait_for(from, [](const std::string& utterance) { return mentions(utterance, "Input Device"); }, 15s);
             const auto heard = orca().spoken_since(from);
             note("start", heard);
             EXPECT_TRUE(any_mentions(heard, WINDOW_TITLE)) << what_was_heard();
             EXPECT_TRUE(any_mentions(heard, "Input Device")) << what_was_heard();
         }},
        {"Tab goes round the window, each control spoken by its name",
         [&] {
             for (const char* control : {"Refresh", "Connect", "Mute", "Encoders", "Add", "Remove", "Input level",
                                         "Hide Meter", "Log", "Input Device"}) {
                 EXPECT_TRUE(hears("Tab", control)) << control << what_was_heard();
             }
         }},
        {"space on a row unticks and ticks it: the new state is spoken and where am I answers the row",
         [&] {
             say("alt+e");
             EXPECT_TRUE(hears("Down", row)) << what_was_heard();
             EXPECT_TRUE(hears("space", "not checked")) << what_was_heard();
             EXPECT_TRUE(where_am_i_answers_row()) << "where am I lost the row" << what_was_heard();
             EXPECT_TRUE(says_checked(say("space", "checked"))) << what_was_heard();
             EXPECT_TRUE(where_am_i_answers_row()) << "where am I lost the row" << what_was_heard();
         }},
        {"Enter on the row opens its settings, a dialog, on its first field with the label",
         [&] {
             const auto heard = say("Return", "Name");
             EXPECT_TRUE(any_mentions(heard, "Encoder Settings")) << what_was_heard();
             EXPECT_TRUE(any_mentions(heard, "dialog")) << what_was_heard();
             EXPECT_TRUE(any_mentions(heard, "Name")) << what_was_heard();
         }},
        {"the first Tab pass through the dialog speaks every field with its label",
         [&] {
             for (const char* field : {"Type", "Format", "Bitrate mode", "Bitrate", "Sample rate", "Channels", "Server",
                                       "Port", "Mount", "User", "Password", "Stream title", "Genre", "URL", "OK",
                                       "Cancel"}) {
                 EXPECT_TRUE(hears("Tab", field)) << field << what_was_heard();
             }
         }},
        {"Escape closes the dialog back on the row",
         [&] {
             EXPECT_TRUE(hears("Escape", row)) << what_was_heard();
         }},
        {"Connect, then arrowing the list while three encoders report their bitrates speaks each row",
         [&] {
             say("alt+c");
             say("space");
             ASSERT_TRUE(wait_outside([&] { return streaming(); }, 20s))
                 << "the encoders did not reach Icecast; the program printed:\n" << program_->output();
             // Let the encoders report their bitrates a few times.
             std::this_thread::sleep_for(2s);
             say("alt+e");
             for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
                      {"Up", "Alpha"}, {"Down", "Bravo"}, {"Down", "Charlie"}, {"Up", "Bravo"}}) {
                 EXPECT_TRUE(hears(key, name)) << key << " to " << name << what_was_heard();
             }
             // The row keeps the focus while the reports come in, and is not read out at each one.
             const std::size_t from = orca().utterances().size();
             std::this_thread::sleep_for(3s);
             const auto while_reporting = orca().spoken_since(from);
             note("3 s on the row while the bitrates come in", while_reporting);
             EXPECT_LE(while_reporting.size(), 2u) << what_was_heard();
             EXPECT_TRUE(where_am_i_answers_row()) << "where am I lost the row" << what_was_heard();
         }},
        {"the meter with the focus for 10 s speaks a handful of times at most",
         [&] {
             say("Tab");
             say("Tab");
             EXPECT_TRUE(hears("Tab", "Input level")) << what_was_heard();
             // A voice, not a steady tone: the level moves all the time.
             const std::size_t from = orca().utterances().size();
             const auto until = std::chrono::steady_clock::now() + 10s;
             for (int change = 0; std::chrono::steady_clock::now() < until; ++change) {
                 session_.microphone().set_volume(VOICE_LEVELS[change % VOICE_LEVELS.size()]);
                 std::this_thread::sleep_for(400ms);
             }
             session_.microphone().set_volume(1.0);
             const auto heard = orca().spoken_since(from);
             note("10 s on the meter, the level moving", heard);
             EXPECT_LE(heard.size(), 6u) << what_was_heard();
         }},
        {"the server drops the streams one after another while the screen reader lags behind: each is heard",
         [&] {
             EXPECT_TRUE(hears("alt+e", row)) << what_was_heard();
             const std::size_t from = orca().utterances().size();
             AccessibleEventWatch notices(program_->pid(), {"object:state-changed:showing"}, 60s, wait_outside);
             std::vector<AccessibleEvent> told;
             {
                 // As on a busy machine: Orca gets no time while the streams end, and then finds
                 // everything the program told meanwhile waiting in its queue at once.
                 const Stalled stalled(orca().pid());
                 for (const auto& name : ENCODER_NAMES) {
                     icecast_.drop_source(mount_of(name));
                     std::this_thread::sleep_for(300ms);  // the spacing of the drops, not a wait
                 }
                 told = notices.finish_when(
                     [](const std::vector<AccessibleEvent>& events) { return not_announced(events).empty(); }, wait_outside);
             }
             EXPECT_EQ(not_announced(told), std::vector<std::string>{}) << "the program did not announce these";
             wait_outside([&] { return not_heard_stopping(from).empty(); }, 30s);
             note("three streams dropped", orca().spoken_since(from));
             EXPECT_EQ(not_heard_stopping(from), std::vector<std::string>{})
                 << "announced by the program but not heard" << what_was_heard();
             EXPECT_TRUE(where_am_i_answers_row()) << "the announcement moved the focus" << what_was_heard();

             // Connected afresh for the next step: Disconnect, then Connect.
             say("alt+c");
             say("space");
             say("space");
             ASSERT_TRUE(wait_outside([&] { return streaming(); }, 20s))
                 << "the encoders did not reach Icecast again; the program printed:\n" << program_->output();
         }},
        {"the private Icecast stops: the drop is heard and the focus stays on the row",
         [&] {
             EXPECT_TRUE(hears("alt+e", row)) << what_was_heard();
             const std::size_t from = orca().utterances().size();
             icecast_.kill_now();
             wait_outside([&] { return not_heard_stopping(from).empty(); }, 20s);
             // Whatever else follows the drop.
             std::this_thread::sleep_for(1s);
             note("Icecast stopped", orca().spoken_since(from));
             EXPECT_EQ(not_heard_stopping(from), std::vector<std::string>{}) << "not heard stopping" << what_was_heard();
             EXPECT_TRUE(where_am_i_answers_row()) << "the announcement moved the focus" << what_was_heard();
         }},
        {"Help, About: the box is spoken with its title",
         [&] {
             say("alt+h");
             const auto heard = say("a", "About Quillmere");
             EXPECT_TRUE(any_mentions(heard, "About Quillmere")) << what_was_heard();
             say("Return");
         }},
        {"Help, Check for Updates: the end of the check is heard where the focus is",
         [&] {
             say("alt+h", "Check for Updates");
             const std::size_t from = orca().utterances().size();
             program_->press("Return");
             // However the check ends here (no network, or a server that answers), it says so.
             const bool heard_end = orca().wait_for(
                 from,
                 [](const std::string& utterance) {
                     return mentions(utterance, "Update check failed") || mentions(utterance, "latest version");
                 },
                 MANIFEST_WAIT);
             note("the check ends", orca().spoken_since(from));
             EXPECT_TRUE(heard_end) << what_was_heard();
         }},
    };
    run(cases);

    std::vector<std::string> bare;
    for (const auto& utterance : orca().utterances()) {
        if (is_bare_percentage(utterance)) bare.push_back(utterance);
    }
    EXPECT_TRUE(bare.empty()) << "a level spoken with nothing to say what it is: " << quoted(bare);

    if (HasFailure()) {
        const auto kept = std::filesystem::current_path() / "orca-debug.txt";
        std::filesystem::copy_file(orca().debug_file(), kept, std::filesystem::copy_options::overwrite_existing);
        std::cout << "Orca's whole debug output: " << kept.string() << "\n";
    }
    if (program_) {
        program_->close_window();
        EXPECT_TRUE(program_->wait_for_exit(20s).has_value()) << "the program did not end after its window was closed";
    }
}

}  // namespace
}  // namespace quillmere::test
