// The settings document both ways, with the real settings store (key file and all) in a
// temporary APPDATA folder.
#include "settings/settings_document.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app_info.h"
#include "tests/support/python_fernet.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Reads the keys through items(), which ordered_json yields in insertion order. Comparing the
// result with a vector therefore checks both which members were written and their order.
std::vector<std::string> member_names(const ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
}

// The bitrate is 192 rather than the loaded default of 128. A bitrate that comes back as 192 was
// therefore written, and one that comes back as 128 was not. Callers set the other fields
// themselves.
EncoderConfigPtr encoder(const std::string& type, const std::string& format, const std::string& mode) {
    auto record = std::make_shared<EncoderConfig>();
    record->name = "Main";
    record->encoder_type = type;
    record->format = format;
    record->bitrate_mode = mode;
    record->bitrate_kbps = 192;
    return record;
}

// The fields a remote (VBR) entry and a local (CBR) entry write, for comparing records.
auto remote_fields(const EncoderConfig& r) {
    // std::tie makes a tuple of references, so one EXPECT_EQ compares every field at once.
    // bitrate_kbps is left out because the VBR AAC record in the round trip writes vbr_quality in
    // its place. The output-file fields are left out because a remote entry does not write them.
    return std::tie(r.name, r.enabled, r.encoder_type, r.format, r.bitrate_mode, r.vbr_quality, r.sample_rate,
                    r.channels, r.server, r.port, r.mount, r.user, r.password, r.stream_title, r.stream_genre,
                    r.stream_url);
}

// This is the local counterpart. It holds bitrate_kbps rather than vbr_quality, because the WAV
// CBR record writes a bitrate. It drops server, port, mount, user, password and the stream fields,
// which a local entry does not write.
auto local_fields(const EncoderConfig& l) {
    return std::tie(l.name, l.enabled, l.encoder_type, l.format, l.bitrate_mode, l.bitrate_kbps, l.sample_rate,
                    l.channels, l.output_dir, l.filename_pattern, l.timestamp_format, l.overwrite_existing);
}

// The members are built in declaration order. The temporary folder comes first, then APPDATA is
// pointed at it, then key_file is derived from it. Each test therefore starts with an empty store
// and no key until something needs encrypting.
class SettingsDocument : public ::testing::Test {
protected:
    test::TempDir appdata{"quillmere-settings"};
    test::ScopedEnv env{"APPDATA", appdata.path().string()};
    // Whether this file exists shows whether the store had to encrypt anything.
    fs::path key_file = appdata / "Quillmere" / "key.bin";

    // The other settings keep their defaults, so tests read only document["encoders"][i].
    ordered_json document_of(std::vector<EncoderConfigPtr> encoders) {
        SettingsState state;
        state.encoders = std::move(encoders);
        return settings_to_document(state);
    }
};

TEST_F(SettingsDocument, RemoteEntryHasItsSixteenMembersInOrder) {
    auto record = encoder("remote", "mp3", "CBR");
    record->password = "s3cret";
    record->server = "radio.example";
    // A local-only field is set on a remote record to show it stays out of the sixteen members.
    record->output_dir = "/never/written";
    SettingsState state;
    state.input_device = "USB Mic";
    state.meter_visible = false;
    state.encoders = {record};
    const auto document = settings_to_document(state);

    // The top level is written in this fixed order whatever the state holds.
    EXPECT_EQ(member_names(document), (std::vector<std::string>{"input_device", "meter_visible", "encoders"}));
    EXPECT_EQ(document["input_device"], "USB Mic");
    EXPECT_EQ(document["meter_visible"], false);
    const auto& entry = document["encoders"][0];
    EXPECT_EQ(member_names(entry),
              (std::vector<std::string>{"name", "enabled", "encoder_type", "format", "bitrate_mode", "sample_rate",
                                        "channels", "bitrate_kbps", "server", "port", "mount", "user", "password_enc",
                                        "stream_title", "stream_genre", "stream_url"}));
    EXPECT_EQ(entry["bitrate_kbps"], 192);
    EXPECT_EQ(entry["server"], "radio.example");
    // encoder() never sets stream_title, so this is the record's own default being written.
    EXPECT_EQ(entry["stream_title"], APP_NAME);
    // The token differs from the plain text, yet decrypting it with the store's key gives the text
    // back. So the password is really encrypted, and with the key the store keeps.
    EXPECT_NE(entry["password_enc"], "s3cret");
    EXPECT_EQ(config_store::decrypt_password(entry["password_enc"]), "s3cret");
}

// A password left on a local record must neither be written nor cause encryption.
TEST_F(SettingsDocument, LocalEntryHasItsTwelveMembersAndNeverAPassword) {
    auto record = encoder("local", "flac", "CBR");
    record->password = "left over from remote";
    record->output_dir = "/music";
    record->overwrite_existing = true;
    const auto entry = document_of({record})["encoders"][0];
    EXPECT_EQ(member_names(entry),
              (std::vector<std::string>{"name", "enabled", "encoder_type", "format", "bitrate_mode", "sample_rate",
                                        "channels", "bitrate_kbps", "output_dir", "filename_pattern",
                                        "timestamp_format", "overwrite_existing"}));
    EXPECT_EQ(entry["output_dir"], "/music");
    EXPECT_EQ(entry["overwrite_existing"], true);
    // No key file means nothing was encrypted, even though the record carried a non-empty
    // password.
    EXPECT_FALSE(fs::exists(key_file));
}

// vbr_quality replaces bitrate_kbps only when the mode is exactly "VBR" and the format is mp3, aac
// or ogg-vorbis. The type is matched exactly, so "Remote" writes no password_enc but still follows
// the format rule.
TEST_F(SettingsDocument, ModeAndFormatChooseBetweenQualityAndBitrate) {
    struct Case {
        const char* type;
        const char* format;
        const char* mode;
        bool quality;
    };
    const std::vector<Case> cases{
        {"remote", "mp3", "VBR", true},          {"remote", "aac", "VBR", true},
        {"local", "ogg-vorbis", "VBR", true},    {"remote", "ogg-opus", "VBR", false},
        {"local", "flac", "VBR", false},         {"local", "wav", "VBR", false},
        {"remote", "mp3", "vbr", false},          // only "VBR" exactly is variable
        {"remote", "mp3", "CBR", false},         {"Remote", "aac", "VBR", true},  // "Remote" is a local entry
    };
    // Every case sets vbr_quality to 2, so a written quality can be told from the default of 4.
    for (const auto& c : cases) {
        auto record = encoder(c.type, c.format, c.mode);
        record->vbr_quality = 2;
        const auto entry = document_of({record})["encoders"][0];
        // The streamed case text names the failing case in the test output.
        EXPECT_EQ(entry.contains("vbr_quality"), c.quality) << c.type << ' ' << c.format << ' ' << c.mode;
        EXPECT_EQ(entry.contains("bitrate_kbps"), !c.quality) << c.type << ' ' << c.format << ' ' << c.mode;
        // Only the exact type "remote" gets a password member, whatever the mode or format.
        EXPECT_EQ(entry.contains("password_enc"), std::string(c.type) == "remote");
        if (c.quality) {
            EXPECT_EQ(entry["vbr_quality"], 2);
        }
    }
}

// An empty password is written as empty text rather than a token, so no key is created for it.
TEST_F(SettingsDocument, EmptyPasswordIsStoredAsEmptyTextWithoutAKey) {
    const auto entry = document_of({encoder("remote", "mp3", "CBR")})["encoders"][0];
    EXPECT_EQ(entry["password_enc"], "");
    EXPECT_FALSE(fs::exists(key_file));
}

// The first entry has only a name, so every other field shows its default. The second shows that
// "password" and unknown members are ignored. key_problem stays empty because there is no token to
// open.
TEST_F(SettingsDocument, AbsentMembersTakeTheTableValues) {
    const auto loaded = settings_from_document(ordered_json::parse(
        R"({"encoders": [{"name": "Only a name"}, {"name": "x", "password": "plain", "unknown": 1}]})"));
    // An absent input_device loads as nullopt, and an absent meter_visible loads as true.
    EXPECT_EQ(loaded.state.input_device, std::nullopt);
    EXPECT_TRUE(loaded.state.meter_visible);
    ASSERT_EQ(loaded.state.encoders.size(), 2u);
    const auto& record = *loaded.state.encoders[0];
    EXPECT_EQ(record.name, "Only a name");
    EXPECT_TRUE(record.enabled);
    EXPECT_EQ(record.encoder_type, "remote");
    EXPECT_EQ(record.format, "mp3");
    EXPECT_EQ(record.bitrate_mode, "CBR");
    EXPECT_EQ(record.bitrate_kbps, 128);
    EXPECT_EQ(record.stream_title, "Quillmere");
    EXPECT_EQ(record.stream_genre, "Sound");
    EXPECT_EQ(record.stream_url, APP_WEBSITE);
    // An absent vbr_quality loads as 4, while an explicit null loads as nullopt (see the shape
    // test below).
    EXPECT_EQ(record.vbr_quality, 4);
    EXPECT_EQ(record.sample_rate, 44100);
    EXPECT_EQ(record.channels, 2);
    EXPECT_EQ(record.server, "");
    EXPECT_EQ(record.port, 8000);
    EXPECT_EQ(record.mount, "/stream");
    EXPECT_EQ(record.user, "source");
    EXPECT_EQ(record.password, "");
    EXPECT_EQ(record.output_dir, "");
    EXPECT_EQ(record.filename_pattern, "{ts}_{name}");
    EXPECT_EQ(record.timestamp_format, "YYYY-MM-DD_HH-mm-ss");
    EXPECT_FALSE(record.overwrite_existing);
    // Only password_enc is ever read, so a plain "password" member never reaches the record.
    EXPECT_EQ(loaded.state.encoders[1]->password, "") << "a plain password member is never read";
    EXPECT_FALSE(loaded.key_problem);
}

// The document goes through save_config and load_config, so this covers the file format and the
// key file as well as the conversion.
TEST_F(SettingsDocument, SavedAndLoadedThroughTheFileEveryWrittenFieldComesBack) {
    auto remote = encoder("remote", "aac", "VBR");
    remote->enabled = false;
    remote->vbr_quality = 1;
    remote->sample_rate = 48000;
    remote->channels = 1;
    remote->server = "icecast.example";
    remote->port = 8443;
    remote->mount = "/live";
    remote->user = "dj";
    // The escaped bytes above ASCII check that such text survives encryption, the JSON file and
    // decryption unchanged.
    remote->password = "p\xC3\xA4ss";
    remote->stream_title = "T\xC3\xAEtle";
    remote->stream_genre = "Jazz";
    remote->stream_url = "https://example.org/";
    auto local = encoder("local", "wav", "CBR");
    local->output_dir = "/rec";
    local->filename_pattern = "{name}_{seq}";
    local->timestamp_format = "YYYY";
    local->overwrite_existing = true;
    // Aggregate order: input_device, meter_visible, encoders.
    SettingsState state{"Mic \xC3\xA9", false, {remote, local}};
    config_store::save_config(settings_to_document(state));

    const auto loaded = settings_from_document(config_store::load_config().document);
    EXPECT_EQ(loaded.state.input_device, state.input_device);
    EXPECT_FALSE(loaded.state.meter_visible);
    ASSERT_EQ(loaded.state.encoders.size(), 2u);
    const auto& r = *loaded.state.encoders[0];
    EXPECT_EQ(remote_fields(r), remote_fields(*remote));
    // encoder() set 192, but a VBR AAC entry writes vbr_quality instead. The load therefore falls
    // back to 128.
    EXPECT_EQ(r.bitrate_kbps, 128) << "not written for a VBR AAC encoder";
    const auto& l = *loaded.state.encoders[1];
    EXPECT_EQ(local_fields(l), local_fields(*local));
}

// The type changes just before saving, so only local members are written. The remote values are
// dropped and load back as their defaults.
TEST_F(SettingsDocument, RemoteSwitchedToLocalComesBackWithRemoteDefaults) {
    auto record = encoder("remote", "mp3", "CBR");
    record->server = "gone.example";
    record->port = 9000;
    record->mount = "/old";
    record->user = "admin";
    record->password = "pw";
    record->encoder_type = "local";
    const auto loaded = settings_from_document(document_of({record}));
    ASSERT_EQ(loaded.state.encoders.size(), 1u);
    const auto& back = *loaded.state.encoders[0];
    // The defaults are an empty server, port 8000, mount "/stream", user "source" and no password.
    EXPECT_EQ(std::tie(back.server, back.port, back.mount, back.user, back.password),
              std::make_tuple(std::string(), 8000, std::string("/stream"), std::string("source"), std::string()));
}

TEST_F(SettingsDocument, DocumentsOfAnotherShapeReadWithWhatFits) {
    // Each of these is valid JSON but not an object, including an array that holds an encoder-like
    // object. All of them give the default state.
    for (const char* text : {"[]", "[{\"name\": \"x\"}]", "42", "null", "\"text\"", "true"}) {
        const auto loaded = settings_from_document(ordered_json::parse(text));
        EXPECT_EQ(loaded.state.input_device, std::nullopt) << text;
        EXPECT_TRUE(loaded.state.meter_visible) << text;
        EXPECT_TRUE(loaded.state.encoders.empty()) << text;
    }
    // Each top-level member has the wrong type. "encoders" as an object is not taken as a
    // one-entry list.
    const auto wrong_top = settings_from_document(
        ordered_json::parse(R"({"input_device": 7, "meter_visible": "no", "encoders": {"name": "x"}})"));
    EXPECT_EQ(wrong_top.state.input_device, std::nullopt);
    EXPECT_TRUE(wrong_top.state.meter_visible);
    EXPECT_TRUE(wrong_top.state.encoders.empty());

    // Elements that are not objects are skipped and the objects keep their order. Elements 4 and 6
    // become records 0 and 1.
    const auto elements = settings_from_document(
        ordered_json::parse(R"({"encoders": [1, "x", null, [], {"name": "first"}, false, {"name": "second"}]})"));
    ASSERT_EQ(elements.state.encoders.size(), 2u);
    EXPECT_EQ(elements.state.encoders[0]->name, "first");
    EXPECT_EQ(elements.state.encoders[1]->name, "second");

    // Each wrongly typed value falls back to its default on its own, without spoiling the rest of
    // the entry.
    const auto values = settings_from_document(ordered_json::parse(R"({"encoders": [{
        "name": 5, "enabled": "yes", "encoder_type": null, "format": ["mp3"], "bitrate_kbps": 1e12,
        "port": "80x0", "sample_rate": 48000.0, "channels": 1.5, "vbr_quality": null, "server": {},
        "overwrite_existing": 1, "mount": -3, "password_enc": 12345}]})"));
    const auto& record = *values.state.encoders[0];
    EXPECT_EQ(record.name, "Encoder");
    EXPECT_TRUE(record.enabled);
    EXPECT_EQ(record.encoder_type, "remote");
    EXPECT_EQ(record.format, "mp3");
    EXPECT_EQ(record.bitrate_kbps, 128) << "out of range";
    EXPECT_EQ(record.port, 8000) << "text that is not a number";
    // 48000.0 is integral, so it is accepted as 48000.
    EXPECT_EQ(record.sample_rate, 48000) << "an integral number is one";
    // 1.5 is not integral, so the default of 2 is used.
    EXPECT_EQ(record.channels, 2);
    // A null quality is kept as nullopt, unlike an absent one, which gives 4.
    EXPECT_EQ(record.vbr_quality, std::nullopt) << "null is what a record without a quality writes";
    EXPECT_EQ(record.server, "");
    EXPECT_FALSE(record.overwrite_existing);
    EXPECT_EQ(record.mount, "/stream");
    EXPECT_EQ(record.password, "");
}

// Every value the loader does not take as written yields one note. Entry notes are prefixed by the
// entry's name when that is text, and otherwise by "Encoder entry N", counted from 1 over all
// elements. Notes follow the order the members are written in, not their order in the file. In the
// fourth case enabled, bitrate_kbps and port come out in that order.
TEST_F(SettingsDocument, EachValueNotTakenAsWrittenIsNamedWithWhatIsUsedInstead) {
    struct Case {
        std::string document;
        std::vector<std::pair<std::string, bool>> notes;  // the line, and whether a value is lost
    };
    // A text port such as "18201" is converted and counts as not lost. A trailing space makes it
    // unusable. Text longer than 60 characters is cut to 60 followed by "...". The last case, in
    // the program's own form, must give no notes.
    const std::vector<Case> cases{
        {R"([{"name": "Live"}])",
         {{"The settings file holds a list of 1 value, not an object of settings; the default settings are used.", true}}},
        {R"({"encoders": {"name": "Live"}})",
         {{"The settings file's encoders holds an object of 1 member, which is not a list; no encoders are loaded.",
           true}}},
        {R"({"encoders": [{"name": "Live", "port": "18201"}]})",
         {{R"(Live: the settings file's port holds the text "18201"; the number 18201 is used.)", false}}},
        {R"({"encoders": [{"name": "Live", "port": "18201 ", "enabled": "yes", "bitrate_kbps": 4294967296}]})",
         {{R"(Live: the settings file's enabled holds "yes", which is not true or false; true is used instead.)", true},
          {"Live: the settings file's bitrate_kbps holds 4294967296, which is not a whole number in range; 128 is "
           "used instead.",
           true},
          {R"(Live: the settings file's port holds "18201 ", which is not a whole number; 8000 is used instead.)",
           true}}},
        {R"({"input_device": 7, "meter_visible": "no", "extra": 1, "encoders": [3, {"prot": 18201, "password": "pw"}]})",
         {{"The settings file's input_device holds 7, which is not text or null; null is used instead.", true},
          {R"(The settings file's meter_visible holds "no", which is not true or false; true is used instead.)", true},
          {R"(The settings file's member "extra" is not a setting of this program; it is left out.)", true},
          {"The settings file's encoder entry 1 holds 3, which is not an encoder; it is left out.", true},
          {R"(Encoder entry 2: the settings file's member "prot" is not a setting of this program; it is left out.)",
           true},
          {R"(Encoder entry 2: the settings file's member "password" is not a setting of this program; it is left out.)",
           true}}},
        {R"({"encoders": [{"name": 5, "server": ["a", "b"], "port": ")" + std::string(70, 'x') + R"(", "password_enc": 12}]})",
         {{R"(Encoder entry 1: the settings file's name holds 5, which is not text; "Encoder" is used instead.)", true},
          {R"(Encoder entry 1: the settings file's server holds a list of 2 values, which is not text; "" is used instead.)",
           true},
          {R"(Encoder entry 1: the settings file's port holds ")" + std::string(60, 'x') +
               R"(...", which is not a whole number; 8000 is used instead.)",
           true},
          {R"(Encoder entry 1: the settings file's password_enc holds 12, which is not text; no password is used instead.)",
           true}}},
        // What the program writes itself, and null where it stands for "none".
        {R"({"input_device": null, "meter_visible": true, "encoders": [{"name": "Live", "vbr_quality": null,
            "port": 18201, "password_enc": ""}]})",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const auto loaded = settings_from_document(ordered_json::parse(c.document));
        std::vector<std::pair<std::string, bool>> notes;
        // The notes are reduced to (line, lost) pairs so the whole list compares in one step,
        // order included.
        for (const SettingsNote& note : loaded.notes) notes.emplace_back(note.line, note.lost);
        EXPECT_EQ(notes, c.notes);
        // lost_anything() must be true exactly when at least one expected note marks a value as
        // lost.
        const bool lost = std::any_of(c.notes.begin(), c.notes.end(), [](const auto& note) { return note.second; });
        EXPECT_EQ(loaded.lost_anything(), lost);
    }
    // A port read from text is held as a number, so the next save writes 18201 as a JSON number.
    const auto text_port = settings_from_document(ordered_json::parse(R"({"encoders": [{"port": "18201"}]})"));
    EXPECT_EQ(text_port.state.encoders.at(0)->port, 18201);
    EXPECT_EQ(settings_to_document(text_port.state)["encoders"][0]["port"], 18201) << "saved as a number";
}

// Losing key.bin, or starting with another machine's, must not cost a stored password: the token
// stays in the file as it was, the stream waits for the password, and the right key opens it again.
TEST_F(SettingsDocument, AStoredPasswordThisKeyCannotOpenStaysInTheFileUntilANewOneIsEntered) {
    // The token is made by a separate Fernet implementation under a key this store never had.
    const auto foreign = test::python_fernet_token("Secret99");  // another machine's key and token
    // "Live" holds the unopenable token. "Open" holds an empty one, which means no password was
    // stored.
    const std::string config = R"({"encoders": [{"name": "Live", "server": "127.0.0.1", "password_enc": ")" +
                               foreign.token + R"("}, {"name": "Open", "password_enc": ""}]})";
    // These are two ways the store's key can fail to match the token: it is absent, or it is a new
    // random key.
    const std::vector<std::pair<std::string, std::function<void()>>> keys{
        {"key.bin missing", [&] { fs::remove(key_file); }},
        {"key.bin from another machine", [&] { test::write_file(key_file, Fernet::generate_key()); }},
    };
    // Each scenario rewrites the config and sets the key after it, so the scenarios don't leak
    // into each other.
    for (const auto& [what, make_key] : keys) {
        SCOPED_TRACE(what);
        fs::create_directories(appdata / "Quillmere");
        test::write_file(appdata / "Quillmere" / "config.json", config);
        make_key();

        auto loaded = settings_from_document(config_store::load_config().document);
        ASSERT_EQ(loaded.state.encoders.size(), 2u);
        const auto& live = *loaded.state.encoders[0];
        EXPECT_EQ(live.password, "");
        // Only an entry with a token that could not be opened waits for a password. An empty token
        // means no password.
        EXPECT_TRUE(awaits_password_entry(live));
        EXPECT_FALSE(awaits_password_entry(*loaded.state.encoders[1]));
        ASSERT_EQ(loaded.notes.size(), 1u);
        EXPECT_EQ(loaded.notes[0].line, "Live: the stored password cannot be read with this key and must be entered again.");
        // This is the only note, and it is not a loss, because the token itself is kept in the
        // record.
        EXPECT_FALSE(loaded.lost_anything()) << "nothing to copy aside: the token is kept";
        EXPECT_FALSE(loaded.key_problem);

        // Saving without a new password writes the original token back byte for byte.
        config_store::save_config(settings_to_document(loaded.state));
        auto saved = config_store::load_config().document;
        EXPECT_EQ(saved["encoders"][0]["password_enc"], foreign.token);

        // The right key back: the password opens.
        const auto own_key = test::read_file(key_file);
        // With the token's own key in place, the saved document opens to the original password.
        // The store's key is then restored so the next save encrypts with it.
        test::write_file(key_file, foreign.key);
        EXPECT_EQ(settings_from_document(saved).state.encoders[0]->password, "Secret99");
        test::write_file(key_file, own_key);

        // A password entered takes the token's place.
        loaded.state.encoders[0]->password = "New1";
        EXPECT_FALSE(awaits_password_entry(*loaded.state.encoders[0]));
        saved = settings_to_document(loaded.state);
        EXPECT_EQ(config_store::decrypt_password(saved["encoders"][0]["password_enc"]), "New1");
    }
}

// Parsing and freeing such a document are iterative in the JSON library, but copying or
// printing it recurses once per level and overflows the stack: the loaded document must go
// from the file to the records without being copied.
TEST_F(SettingsDocument, DeeplyNestedFilesNeitherStopNorCrashTheLoad) {
    // This is 200000 levels of nesting, far deeper than a copy or print could recurse through.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    fs::create_directories(appdata / "Quillmere");
    // A document that is only the deep array is not an object, so it gives no encoders. In the
    // second file the deep array element is skipped as not an object. The object survives, and its
    // deep name falls back to "Encoder".
    const std::vector<std::pair<std::string, std::size_t>> files{
        {deep, 0},
        {R"({"encoders": [)" + deep + R"(, {"name": )" + deep + "}]}", 1},  // one entry, its name unusable
    };
    for (const auto& [text, encoder_count] : files) {
        test::write_file(appdata / "Quillmere" / "config.json", text);
        const auto loaded = settings_from_document(config_store::load_config().document);
        ASSERT_EQ(loaded.state.encoders.size(), encoder_count);
        for (const auto& record : loaded.state.encoders) EXPECT_EQ(record->name, "Encoder");
    }
}

// The store is built with a working key, which is then replaced by bytes that cannot be a key.
// Loading must report the key file, keep the token and wait for a password, without failing.
TEST_F(SettingsDocument, UnusableKeyFileIsReportedAndItsTokensAreKeptUntilMended) {
    auto original = encoder("remote", "mp3", "CBR");
    original->password = "pw";
    auto without_password = encoder("remote", "mp3", "CBR");
    const auto stored = document_of({original, without_password});
    const auto token = stored["encoders"][0]["password_enc"].get<std::string>();
    // document_of above encrypted "pw", which created this key. It is kept so it can be put back
    // at the end.
    const auto good_key = test::read_file(key_file);

    test::write_file(key_file, "damaged");
    auto loaded = settings_from_document(stored);
    ASSERT_TRUE(loaded.key_problem);
    // The message names the key file, so the user knows what to repair.
    EXPECT_NE(loaded.key_problem->find("key.bin"), std::string::npos);
    ASSERT_EQ(loaded.state.encoders.size(), 2u);
    EXPECT_EQ(loaded.state.encoders[0]->password, "");
    EXPECT_TRUE(awaits_password_entry(*loaded.state.encoders[0]));
    EXPECT_FALSE(awaits_password_entry(*loaded.state.encoders[1])) << "it stored no password";

    // Saving while the key is damaged writes the token back, and only for its own record.
    auto added = encoder("remote", "mp3", "CBR");
    // Inserting at the front moves the token's record to index 1. The checks below show the token
    // follows its record, not its position.
    loaded.state.encoders.insert(loaded.state.encoders.begin(), added);
    const auto resaved = settings_to_document(loaded.state);
    EXPECT_EQ(resaved["encoders"][0]["password_enc"], "");
    EXPECT_EQ(resaved["encoders"][1]["password_enc"], token);
    EXPECT_EQ(resaved["encoders"][2]["password_enc"], "");
    // Saving with a damaged key must not rewrite or replace the key file.
    EXPECT_EQ(test::read_file(key_file), "damaged");

    // A new password cannot be stored under a damaged key: that save fails before anything is written.
    loaded.state.encoders[1]->password = "new";
    EXPECT_THROW(settings_to_document(loaded.state), config_store::KeyFileError);

    // resaved was made before the "new" password, so it still holds the original token. That token
    // opens with the restored key.
    test::write_file(key_file, good_key);
    const auto mended = settings_from_document(resaved);
    EXPECT_FALSE(mended.key_problem);
    EXPECT_EQ(mended.state.encoders[1]->password, "pw");
    // Once opened, the record no longer carries the token separately.
    EXPECT_EQ(mended.state.encoders[1]->unopened_password_token, "");
    EXPECT_TRUE(mended.notes.empty());
}

}  // namespace
}  // namespace quillmere
