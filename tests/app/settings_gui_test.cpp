// The settings file as the main window writes it after each change a user makes, read back as
// JSON; a restart (a second window over the same per-user folder); an unusable key file and a save
// that cannot be written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include "settings/config_store.h"
#include "tests/app/encoder_list_support.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/icecast_fixture.h"
#include "tests/support/python_fernet.h"

namespace quillmere::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;

const std::vector<std::string> REMOTE_MEMBERS = {
    "name",   "enabled", "encoder_type", "format", "bitrate_mode", "sample_rate",  "channels",     "bitrate_kbps",
    "server", "port",    "mount",        "user",   "password_enc", "stream_title", "stream_genre", "stream_url"};
const std::vector<std::string> LOCAL_MEMBERS = {
    "name",     "enabled",      "encoder_type", "format",           "bitrate_mode",      "sample_rate",
    "channels", "bitrate_kbps", "output_dir",   "filename_pattern", "timestamp_format", "overwrite_existing"};

class Settings : public MainWindowFixture {
protected:
    nlohmann::ordered_json settings() const { return read_settings(config_path()); }
    std::vector<std::string> rows() const { return encoder_list_labels(*frame->encoder_list); }

    void click_row(int row, bool on_tick = false) { test::click_row(*frame->encoder_list, row, on_tick); }

    // Opens the dialog on `row` with Enter, lets `edit` change it, and presses OK.
    void edit_row(int row, const std::function<void(EncoderDialog&)>& edit) {
        click_row(row);
        dialogs.while_open = [&](EncoderDialog& dialog) {
            edit(dialog);
            click(dialog.ok_btn);
        };
        press_key(WXK_RETURN);
        dialogs.while_open = nullptr;
    }

    void type_into(wxTextCtrl* field, const std::string& text) {
        click(field);
        field->SelectAll();
        wxUIActionSimulator().Text(text.c_str());
        pump_events(std::chrono::milliseconds(200));
    }

    // The log lines that begin with `prefix`.
    std::size_t count_log_lines_starting(const std::string& prefix) const {
        std::size_t count = 0;
        for (const auto& line : log_lines()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    EncoderDialogWatch dialogs{[this](wxWindow* control) { click(control); }};
};

TEST_F(Settings, EveryChangeIsWrittenAtOnceInTheDocumentsShapeAndARestartBringsItAllBack) {
    open_window();
    // Start-up with no settings: the first encoder is added and saved; no device is listed here.
    auto saved = settings();
    EXPECT_THAT(member_names(saved), ElementsAre("input_device", "meter_visible", "encoders"));
    EXPECT_TRUE(saved["input_device"].is_null());
    EXPECT_EQ(saved["meter_visible"], true);
    ASSERT_EQ(saved["encoders"].size(), 1u);
    EXPECT_THAT(member_names(saved["encoders"][0]), ElementsAreArray(REMOTE_MEMBERS));
    EXPECT_EQ(saved["encoders"][0]["password_enc"], "");
    EXPECT_FALSE(std::filesystem::exists(per_user_folder() / "key.bin")) << "no password, no key";

    click(frame->add_btn);
    saved = settings();
    ASSERT_EQ(saved["encoders"].size(), 2u);
    EXPECT_EQ(saved["encoders"][1]["name"], "Encoder 2");

    // The second becomes a local recorder: 12 members, no password member whatever it held.
    TempDir recordings("quillmere-recordings");
    edit_row(1, [&](EncoderDialog& dialog) {
        dialog.enc_type_choice->SetStringSelection("Local");
        dialog.on_type_changed();
        type_into(dialog.local_folder_ctrl, recordings.path().string());
    });
    saved = settings();
    EXPECT_THAT(member_names(saved["encoders"][1]), ElementsAreArray(LOCAL_MEMBERS));
    EXPECT_EQ(saved["encoders"][1]["output_dir"], recordings.path().string());

    // The first gets a password: stored only as a token that opens under the key file.
    edit_row(0, [&](EncoderDialog& dialog) { type_into(dialog.remote_password_ctrl, "Secret99"); });
    ASSERT_EQ(frame->encoders()[0]->password, "Secret99");
    saved = settings();
    EXPECT_THAT(member_names(saved["encoders"][0]), ElementsAreArray(REMOTE_MEMBERS));
    const std::string token = saved["encoders"][0]["password_enc"];
    EXPECT_THAT(read_file(config_path()), Not(HasSubstr("Secret99")));
    EXPECT_NE(token, "");
    EXPECT_EQ(config_store::decrypt_password(token), "Secret99");

    click_row(0, true);
    EXPECT_EQ(settings()["encoders"][0]["enabled"], true);
    EXPECT_EQ(settings()["encoders"][1]["enabled"], false);

    click(frame->meter_toggle);
    EXPECT_EQ(settings()["meter_visible"], false);
    const auto before_restart = read_file(config_path());
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Encoder 1 (Remote, mp3, CBR 128kbps) Disconnected");
    EXPECT_THAT(shown[1], testing::StartsWith("Encoder 2 (Local, "));
    EXPECT_TRUE(test_app().escaped_errors.empty());

    close_window();
    open_window();
    EXPECT_EQ(rows(), shown);
    EXPECT_THAT(encoder_list_ticks(*frame->encoder_list), ElementsAre(true, false));
    EXPECT_EQ(frame->encoders()[0]->password, "Secret99");
    EXPECT_EQ(frame->encoders()[1]->output_dir, recordings.path().string());
    // The remote fields of the encoder made local were not saved: they come back as defaults.
    EXPECT_EQ(frame->encoders()[1]->server, "");
    EXPECT_EQ(frame->encoders()[1]->port, 8000);
    EXPECT_EQ(frame->encoders()[1]->mount, "/stream");
    EXPECT_FALSE(frame->meter->IsShown());
    EXPECT_EQ(frame->meter_toggle->GetLabel(), "Show &Meter");
    // Nothing changed, so nothing was saved (no device is listed to choose again).
    EXPECT_EQ(read_file(config_path()), before_restart);
}

TEST_F(Settings, ARestartChoosesTheSavedDeviceAgain) {
    sine_audio();
    open_window();
    const unsigned int listed = frame->mic_choice->GetCount();
    ASSERT_GE(listed, 2u) << "the sine device and the sound server's own";
    // Start-up chose the first listed device; the user picks the last one with the keyboard.
    frame->mic_choice->SetFocus();
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == frame->mic_choice; }, std::chrono::seconds(5)));
    press_key(WXK_END);
    const std::string chosen = frame->mic_choice->GetString(listed - 1).utf8_string();
    ASSERT_EQ(frame->mic_choice->GetStringSelection().utf8_string(), chosen);
    EXPECT_EQ(settings()["input_device"], chosen);
    click(frame->add_btn);
    const auto shown = rows();

    close_window();
    open_window();
    EXPECT_EQ(frame->mic_choice->GetStringSelection().utf8_string(), chosen);
    EXPECT_EQ(settings()["input_device"], chosen);
    EXPECT_EQ(rows(), shown);
}

TEST_F(Settings, AnUnusableKeyFileKeepsEachStoredTokenAndIsReportedOnce) {
    std::filesystem::create_directories(per_user_folder());
    const std::string token = config_store::encrypt_password("Secret99");
    const auto key_file = per_user_folder() / "key.bin";
    const std::string good_key = read_file(key_file);
    const std::string config = R"({"input_device": null, "meter_visible": true, "encoders": [
        {"name": "A", "enabled": false, "encoder_type": "remote", "server": "localhost", "password_enc": ")" + token + R"("},
        {"name": "B", "enabled": false, "encoder_type": "remote", "server": "localhost", "password_enc": ")" + token + R"("}]})";
    write_file(key_file, "damaged");

    MainWindowOptions options;
    options.config_json = config;
    open_window(options);
    ASSERT_TRUE(pump_until([&] { return count_log_lines_starting("Stored passwords could not be opened") > 0; }));
    pump_events(std::chrono::milliseconds(200));
    EXPECT_EQ(count_log_lines_starting("Stored passwords could not be opened"), 1u) << "once, for both";
    EXPECT_THAT(log_lines(), testing::Contains(HasSubstr("key.bin")));
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(frame->encoders()[0]->password, "");

    // Saves go on, and write each stored token back unchanged.
    click(frame->add_btn);
    auto saved = settings();
    ASSERT_EQ(saved["encoders"].size(), 3u);
    EXPECT_EQ(saved["encoders"][0]["password_enc"], token);
    EXPECT_EQ(saved["encoders"][1]["password_enc"], token);
    EXPECT_EQ(saved["encoders"][2]["password_enc"], "");
    EXPECT_EQ(read_file(key_file), "damaged") << "the key file is never replaced";

    // A new password cannot be stored under that key: the save is refused with one line and the
    // file keeps what it had.
    const auto on_disk = read_file(config_path());
    edit_row(1, [&](EncoderDialog& dialog) { type_into(dialog.remote_password_ctrl, "Other1"); });
    ASSERT_TRUE(pump_until([&] { return count_log_lines_starting("Settings save error: ") == 1; }));
    EXPECT_EQ(read_file(config_path()), on_disk);
    EXPECT_TRUE(test_app().escaped_errors.empty());

    // Once the key is mended the stored password opens again.
    close_window();
    write_file(key_file, good_key);
    open_window();
    EXPECT_EQ(frame->encoders()[0]->password, "Secret99");
    EXPECT_EQ(count_log_lines_starting("Stored passwords could not be opened"), 0u);
}

TEST_F(Settings, ASettingsFolderThatCannotBeWrittenIsReportedAndTheProgramStillStarts) {
    // The per-user folder's place is taken by a file: nothing can be created under it.
    write_file(per_user_folder(), "not a folder");
    open_window();
    // The first encoder is still added; its save is reported as one line.
    EXPECT_THAT(rows(), ElementsAre("Encoder 1 (Remote, mp3, CBR 128kbps) Disconnected"));
    ASSERT_TRUE(pump_until([&] { return count_log_lines_starting("Settings save error: ") >= 1; }));
    pump_events(std::chrono::milliseconds(200));
    const std::size_t reported = count_log_lines_starting("Settings save error: ");
    click(frame->add_btn);
    ASSERT_TRUE(pump_until([&] { return count_log_lines_starting("Settings save error: ") == reported + 1; }));
    EXPECT_EQ(rows().size(), 2u) << "the change stays in memory";
    EXPECT_EQ(read_file(per_user_folder()), "not a folder");
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

TEST_F(Settings, AnUnreadableSettingsFileIsSetAsideAndNamedInTheLogOnce) {
    MainWindowOptions options;
    options.config_json = "{\"encoders\": [ not json";
    open_window(options);
    ASSERT_TRUE(pump_until([&] { return count_log_lines_starting("The settings file ") > 0; }));
    pump_events(std::chrono::milliseconds(200));
    EXPECT_EQ(count_log_lines_starting("The settings file "), 1u);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(per_user_folder())) {
        if (entry.path().filename().string().rfind("config.json.unreadable-", 0) == 0) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), *options.config_json) << "set aside as it was";
    EXPECT_THAT(log_lines(), testing::Contains(HasSubstr(aside[0].filename().string())));
    // The program starts on the defaults and saves them in a new file.
    EXPECT_THAT(rows(), ElementsAre("Encoder 1 (Remote, mp3, CBR 128kbps) Disconnected"));
    EXPECT_EQ(settings()["encoders"].size(), 1u);
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

// Start-up saves at once, so a hand-written file the program could not take as written would be
// gone before anyone read the log.
TEST_F(Settings, AHandWrittenFileTheProgramCannotTakeAsWrittenIsKeptBesideItAndEachValueNamed) {
    struct Case {
        std::string what;
        std::string file;
        std::string line;
        bool copied;
    };
    const std::vector<Case> cases{
        {"a list at the top", R"([{"name": "Live", "port": 18201}])",
         "The settings file holds a list of 1 value, not an object of settings; the default settings are used.", true},
        {"encoders as an object", R"({"input_device": null, "encoders": {"name": "Live", "port": 18201}})",
         "The settings file's encoders holds an object of 2 members, which is not a list; no encoders are loaded.", true},
        {"a port that is no number", R"({"encoders": [{"name": "Live", "server": "127.0.0.1", "port": "18 201"}]})",
         R"(Live: the settings file's port holds "18 201", which is not a whole number; 8000 is used instead.)", true},
        // Exactly a number, written as text: read as that number, so nothing is lost.
        {"a port written as text", R"({"encoders": [{"name": "Live", "server": "127.0.0.1", "port": "18201"}]})",
         R"(Live: the settings file's port holds the text "18201"; the number 18201 is used.)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindowOptions options;
        options.config_json = c.file;
        open_window(options);
        ASSERT_TRUE(wait_for_log_line(c.line));
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(per_user_folder())) {
            if (entry.path().filename().string().rfind("config.json.original-", 0) == 0) copies.push_back(entry.path());
        }
        if (c.copied) {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(read_file(copies[0]), c.file) << "kept as it was";
            EXPECT_EQ(count_log_line("The settings file " + config_path().string() +
                                     " holds values this program cannot use as written; it is kept as it was in " +
                                     copies[0].string() + "."),
                      1u);
        } else {
            EXPECT_TRUE(copies.empty());
        }
        EXPECT_EQ(count_log_line(c.line), 1u);
        // A change saves the settings as the program reads them.
        click(frame->meter_toggle);
        const auto saved = settings();
        ASSERT_TRUE(saved["encoders"].is_array());
        if (c.what == "a port written as text") {
            EXPECT_EQ(saved["encoders"][0]["port"], 18201);
        }
        EXPECT_TRUE(test_app().escaped_errors.empty());
        close_window();
        std::filesystem::remove_all(per_user_folder());
    }
}

// key.bin missing (a new machine, a lost file) while config.json holds a stored password: the
// password is neither wiped at the start-up save nor sent to the server as an empty one.
TEST_F(Settings, AStoredPasswordTheKeyCannotReadIsKeptAndItsStreamWaitsForItWhileTheOthersConnect) {
    sine_audio();
    IcecastServer icecast;
    TempDir recordings("quillmere-recordings");
    const auto foreign = python_fernet_token(IcecastServer::SOURCE_PASSWORD);
    const nlohmann::ordered_json config{
        {"input_device", PulseFixture::DEVICE_NAME},
        {"meter_visible", true},
        {"encoders",
         {{{"name", "Live"}, {"encoder_type", "remote"}, {"format", "mp3"}, {"sample_rate", 48000},
           {"server", "127.0.0.1"}, {"port", icecast.port()}, {"mount", "/live"}, {"password_enc", foreign.token}},
          {{"name", "Take"}, {"encoder_type", "local"}, {"format", "flac"}, {"sample_rate", 48000},
           {"output_dir", recordings.path().string()}, {"filename_pattern", "{name}"}}}}};
    MainWindowOptions options;
    options.config_json = config.dump();
    open_window(options);
    const std::string unreadable = "Live: the stored password cannot be read with this key and must be entered again.";
    ASSERT_TRUE(wait_for_log_line(unreadable));
    EXPECT_EQ(frame->encoders()[0]->password, "");
    // The start-up save (the device chosen again) wrote the token back as it was.
    EXPECT_EQ(settings()["encoders"][0]["password_enc"], foreign.token);
    EXPECT_TRUE(std::filesystem::exists(per_user_folder() / "key.bin")) << "a new key, as at any first start";

    click(frame->start_toggle);
    ASSERT_TRUE(wait_for_log_line(
        "Live: not connected: the stored password cannot be read with this key and must be entered again."));
    ASSERT_TRUE(wait_for_log_line("Started encoder: Take"));
    EXPECT_EQ(count_log_line("Started encoder: Live"), 0u);
    ASSERT_TRUE(pump_until([&] { return rows().size() == 2 && rows()[1].ends_with(" Connected"); }));
    EXPECT_TRUE(rows()[0].ends_with(" Disconnected")) << rows()[0];
    pump_events(std::chrono::seconds(1));
    EXPECT_FALSE(icecast.has_mount("/live"));

    // The user enters the password: the stream goes out with it, and it is stored under the new key.
    edit_row(0, [&](EncoderDialog& dialog) { type_into(dialog.remote_password_ctrl, IcecastServer::SOURCE_PASSWORD); });
    ASSERT_TRUE(pump_until([&] { return icecast.has_mount("/live"); }, std::chrono::seconds(20)));
    const std::string token = settings()["encoders"][0]["password_enc"];
    EXPECT_NE(token, foreign.token);
    EXPECT_EQ(config_store::decrypt_password(token), IcecastServer::SOURCE_PASSWORD);

    click(frame->start_toggle);
    ASSERT_TRUE(wait_for_log_line("All encoders stopped."));
    EXPECT_EQ(count_log_line(unreadable), 1u);
    EXPECT_TRUE(test_app().escaped_errors.empty());
}

TEST_F(Settings, ASavedDeviceThatIsNotListedIsNamedWithTheDeviceUsedInstead) {
    sine_audio();
    MainWindowOptions options;
    options.config_json = R"({"input_device": "USB Headset", "meter_visible": true, "encoders": []})";
    open_window(options);
    ASSERT_GE(frame->mic_choice->GetCount(), 1u);
    const std::string first = frame->mic_choice->GetString(0).utf8_string();
    const std::string line = "The saved input device \"USB Headset\" is not available; \"" + first + "\" is used instead.";
    ASSERT_TRUE(wait_for_log_line(line));
    EXPECT_EQ(frame->mic_choice->GetSelection(), 0);
    EXPECT_EQ(settings()["input_device"], first) << "the choice is saved, as before";
    // The device now saved is listed: a refresh says nothing more.
    click(frame->refresh_btn);
    pump_events(std::chrono::milliseconds(300));
    EXPECT_EQ(count_log_line(line), 1u);
}

}  // namespace
}  // namespace quillmere::test
