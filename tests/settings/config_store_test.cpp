// The settings store against real files in a temporary APPDATA folder. The program folder (the
// test's own build folder) holds no config.json, so every file lands in the per-user folder;
// the program-folder cases run the store from a copied program, see
// config_store_program_folder_test.cpp.
#include "settings/config_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere::config_store {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::read_file;
using test::write_file;

// Keeps only the read, write and execute bits of owner, group and others, so a result compares
// directly with 0600 or 0644. stat follows links, and a path it cannot reach gives 0, which
// matches no expectation here.
unsigned permission_bits(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777u;
}

// Returns each entry's bare file name in directory order, which is unspecified. Callers therefore
// count the names, compare against a one-name list, or sort first. directory_iterator throws if
// the folder does not exist, so call it only after something has been created there.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// Members are initialised in declaration order. The temporary directory therefore exists before
// APPDATA is pointed at it, and the expected folder and file paths are derived from it afterwards.
// The Quillmere folder itself is not created, so each test starts with no settings folder at all.
class ConfigStore : public ::testing::Test {
protected:
    test::TempDir appdata{"quillmere-config"};
    test::ScopedEnv env{"APPDATA", appdata.path().string()};
    fs::path folder = appdata.path() / "Quillmere";
    fs::path config_file = folder / "config.json";
    fs::path key_file = folder / "key.bin";

    // The folder is created first because in most tests nothing has made it yet, and write_file is
    // given a path inside it.
    void put_config(const std::string& content) {
        fs::create_directories(folder);
        write_file(config_file, content);
    }
};

// The program root comes from the running executable's link in /proc. The per-user paths follow
// APPDATA, and merely asking for any of them creates nothing on disk.
TEST_F(ConfigStore, LocationsFollowAppdataAndCreateNothing) {
    EXPECT_EQ(detail::_app_root(), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_EQ(detail::_appdata_dir(), folder);
    EXPECT_EQ(detail::_config_path(), config_file);
    EXPECT_EQ(detail::_key_path(), key_file);
    {
        test::ScopedEnv blank{"APPDATA", std::string(" ")};  // white space is a value, used unchanged
        EXPECT_EQ(detail::_appdata_dir(), fs::path(" ") / "Quillmere");
    }
    // Without APPDATA: the user's config folder, never the program folder of an installed program.
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", (appdata.path() / "config").string()};
    // An unset APPDATA and an empty one both fall back to XDG_CONFIG_HOME. It is pointed inside
    // the temporary directory so that the fallback never touches a real user folder.
    for (const auto& unset_or_empty : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        test::ScopedEnv none{"APPDATA", unset_or_empty};
        EXPECT_EQ(detail::_appdata_dir(), appdata.path() / "config" / "Quillmere");
        EXPECT_EQ(detail::_key_path(), appdata.path() / "config" / "Quillmere" / "key.bin");
    }
    // This is checked after every lookup above, so it proves that none of them made a folder.
    EXPECT_FALSE(fs::exists(appdata.path() / "config"));
    EXPECT_FALSE(fs::exists(folder));
}

// Each load builds its default document afresh: an entry pushed onto one load's encoders does not
// appear in the next load. The dump also pins the member order as input_device, then encoders.
TEST_F(ConfigStore, NoFileLoadsAFreshDefaultDocumentAndCreatesNoFile) {
    auto loaded = load_config();
    EXPECT_EQ(loaded.document.dump(), R"({"input_device":null,"encoders":[]})");
    EXPECT_TRUE(loaded.report.empty());
    loaded.document["encoders"].push_back(1);
    EXPECT_EQ(load_config().document.dump(), R"({"input_device":null,"encoders":[]})");
    EXPECT_FALSE(fs::exists(folder));
}

// A settings file that cannot be used is never lost to the first save: it is renamed aside in
// its own folder, the report names the new file, and the program goes on with the defaults.
TEST_F(ConfigStore, UnusableSettingsFilesAreRenamedAsideAndReported) {
    // Each case puts one unusable entry at config.json and names the reason the report must give
    // for it.
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string problem;
    };
    // text(content) returns a maker rather than writing at once, so the write happens only after
    // the case's folder has been wiped.
    const auto text = [this](const std::string& content) { return [this, content] { put_config(content); }; };
    // The size case is MAX_CONFIG_BYTES minus one blanks plus "{}", which is MAX_CONFIG_BYTES plus
    // one bytes. It is otherwise valid JSON, so only the size limit can refuse it.
    const std::vector<Case> cases{
        {"empty", text(""), "not valid JSON"},
        {"cut short", text(R"({"input_device": "Mic", "encoders": [})"), "not valid JSON"},
        {"not UTF-8", text("{\"input_device\": \"Mic \xff\", \"encoders\": []}"), "not valid JSON"},
        {"overlong form", text("{\"input_device\": \"Mic \xc0\xaf\", \"encoders\": []}"), "not valid JSON"},
        {"trailing text", text("{\"input_device\": \"Mic\"} trailing"), "not valid JSON"},
        {"NaN", text("NaN"), "not valid JSON"},
        {"a folder", [this] { fs::create_directories(config_file); }, "not a regular file"},
        // Reading a FIFO would wait for a writer for ever; /dev/zero would never end.
        {"a FIFO",
         [this] {
             fs::create_directories(folder);
             ASSERT_EQ(::mkfifo(config_file.c_str(), 0600), 0);
         },
         "not a regular file"},
        {"a link to /dev/zero",
         [this] {
             fs::create_directories(folder);
             fs::create_symlink("/dev/zero", config_file);
         },
         "not a regular file"},
        {"larger than any settings file", text(std::string(MAX_CONFIG_BYTES - 1, ' ') + "{}"),
         "larger than " + std::to_string(MAX_CONFIG_BYTES) + " bytes"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Wiping the whole folder each round keeps the one-entry count below exact, with no
        // leftovers from the case before.
        fs::remove_all(folder);
        entry.make();
        // symlink_status does not follow links, so the link to /dev/zero is recorded as a link
        // rather than as the device it points to. The renamed entry must have that same type.
        const auto original = fs::symlink_status(config_file).type();
        // Content is read only from regular files, because reading the FIFO or the link to
        // /dev/zero would block or never end.
        const std::string content = original == fs::file_type::regular ? read_file(config_file) : "";

        const ConfigLoad loaded = load_config();
        EXPECT_EQ(loaded.document, default_document());
        std::vector<std::string> names = names_in(folder);
        // After the load only the renamed entry remains. Nothing is left at config.json, and
        // loading writes no new file.
        ASSERT_EQ(names.size(), 1u);
        const fs::path aside = folder / names[0];
        // rfind starting at position 0 is a prefix test: it returns 0 only when the name begins
        // with config.json.unreadable-.
        EXPECT_EQ(names[0].rfind("config.json.unreadable-", 0), 0u) << names[0];
        EXPECT_EQ(loaded.report, std::vector<std::string>{"The settings file " + config_file.string() +
                                                          " could not be read (" + entry.problem +
                                                          "); it was renamed to " + aside.string() +
                                                          " and the default settings are used."});
        EXPECT_EQ(fs::symlink_status(aside).type(), original);
        if (original == fs::file_type::regular) {
            EXPECT_EQ(read_file(aside), content);
        }

        // The first save writes a new file beside it.
        EXPECT_TRUE(save_config(loaded.document).empty());
        EXPECT_EQ(load_config().document, default_document());
        EXPECT_EQ(names_in(folder).size(), 2u);
    }
}

// Two damaged files are found by loads and a third by a save. Each must be kept under a name of
// its own, none overwriting another.
TEST_F(ConfigStore, ASecondUnusableFileNeverReplacesTheFirstOneSetAside) {
    put_config("{ damaged once");
    ASSERT_EQ(load_config().report.size(), 1u);
    put_config("{ damaged twice");
    ASSERT_EQ(load_config().report.size(), 1u);
    // Damaged while the program runs: the save sets it aside itself and says so.
    put_config("{ damaged a third time");
    const auto report = save_config(default_document());
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].find(" could not be read (not valid JSON); it was renamed to "), std::string::npos);
    // Every entry other than config.json is a set-aside copy. Sorting their contents removes any
    // dependence on directory order or on how the unique suffix is chosen.
    std::vector<std::string> kept;
    for (const std::string& name : names_in(folder)) {
        if (name != "config.json") kept.push_back(read_file(folder / name));
    }
    std::sort(kept.begin(), kept.end());
    // The expected list is in byte order: "a third", "once", "twice".
    EXPECT_EQ(kept, (std::vector<std::string>{"{ damaged a third time", "{ damaged once", "{ damaged twice"}));
    EXPECT_EQ(load_config().document, default_document());
}

// Loading does not check the document's shape. Any valid JSON, even a bare number, string or
// array, comes back as it stands with an empty report.
TEST_F(ConfigStore, OtherJsonShapesLoadAsTheyStand) {
    const std::vector<std::pair<std::string, ordered_json>> cases{
        {"[]", ordered_json::array()},
        {"42", 42},
        {R"("text")", "text"},
        {R"({"z": 1, "a": {"b": []}})", ordered_json::parse(R"({"z": 1, "a": {"b": []}})")},
    };
    for (const auto& [content, expected] : cases) {
        put_config(content);
        const auto loaded = load_config();
        EXPECT_EQ(loaded.document, expected) << content;
        // Comparing the dumped text as well pins the member order z then a, exactly as written in
        // the file.
        EXPECT_EQ(loaded.document.dump(), expected.dump()) << "member order must be kept";
        EXPECT_TRUE(loaded.report.empty());
    }
}

// keep_original copies the loaded file byte for byte to a fresh name in the same folder.
// config.json itself is left untouched.
TEST_F(ConfigStore, AFileThatLoadedWithValuesLeftOutIsCopiedAsItWasBesideIt) {
    // Bytes the next save would not write again: member order, spacing, a port written as text.
    const std::string text = "{ \"encoders\": {\"port\": \"18201\"},\n  \"input_device\": 7 }";
    put_config(text);
    const ConfigLoad loaded = load_config();
    ASSERT_EQ(loaded.path, config_file);

    // Calling it twice on the same load shows that each call makes a new copy instead of reusing
    // the first name.
    const fs::path first = keep_original(loaded);
    const fs::path second = keep_original(loaded);
    EXPECT_EQ(first.parent_path(), folder);
    EXPECT_EQ(first.filename().string().rfind("config.json.original-", 0), 0u) << first;
    EXPECT_NE(first, second) << "a copy never replaces another";
    for (const fs::path& copy : {first, second}) {
        EXPECT_EQ(read_file(copy), text);
        EXPECT_EQ(permission_bits(copy), 0600u) << "it may hold password tokens";
    }
    EXPECT_EQ(read_file(config_file), text) << "the file itself stays where it is until a save";

    // The save rewrites only config.json. The earlier copy keeps its bytes, and the folder then
    // holds config.json plus both copies.
    save_config(default_document());
    EXPECT_EQ(read_file(first), text);
    EXPECT_EQ(names_in(folder).size(), 3u);
}

// The window keeps one store for its life; what it keeps must never hide a change made from outside.
TEST_F(ConfigStore, AStoreThatKeepsItsKeyAndFileStillSeesThemChangedFromOutside) {
    // The store is kept across changes made on disk. Each use goes back to key.bin and config.json
    // instead of relying on what it read before.
    SettingsStore store;
    const auto first_token = store.encrypt_password("pw");
    const auto first_key = read_file(key_file);
    EXPECT_EQ(store.open_password_token(first_token), "pw");

    // key.bin removed while running: a new one is made and used, as by a store made afresh.
    fs::remove(key_file);
    // The token was sealed under the removed key, so it no longer opens and gives nullopt rather
    // than an empty password. The call itself writes a new key.bin, as the next checks show.
    EXPECT_EQ(store.open_password_token(first_token), std::nullopt);
    ASSERT_TRUE(fs::exists(key_file));
    EXPECT_NE(read_file(key_file), first_key);
    // decrypt_password is the free function with no store behind it. This shows that the store
    // sealed with the key now on disk, not one it had kept in memory.
    EXPECT_EQ(decrypt_password(store.encrypt_password("after")), "after") << "made under the key on disk";

    // key.bin put back: its key is used again.
    write_file(key_file, first_key);
    // Writing the old bytes back is enough: the store reads key.bin again on its next use.
    EXPECT_EQ(store.open_password_token(first_token), "pw");

    // The settings file damaged after the store wrote it is set aside, not saved over.
    store.save(default_document());
    // The damage is written after the store's own save, so only a check made at save time can find
    // it.
    put_config("{ damaged while running");
    const auto report = store.save(default_document());
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].find(" could not be read (not valid JSON); it was renamed to "), std::string::npos);
    EXPECT_EQ(load_config().document, default_document());
}

TEST_F(ConfigStore, SaveWritesTheExactTextFormOwnerOnly) {
    ordered_json document = ordered_json::object();
    document["input_device"] = "Mikrofon (Caf\xC3\xA9)";
    document["meter_visible"] = false;
    document["encoders"] = ordered_json::array();
    document["encoders"].push_back(ordered_json::object());
    document["encoders"][0]["name"] = "Radio \xF0\x9F\x8E\xB5";  // beyond the BMP: a surrogate pair
    document["encoders"][0]["port"] = 8000;
    document["encoders"][0]["nothing"] = ordered_json::object();
    document["encoders"][0]["a"] = "\"quoted\"\nline";
    save_config(document);

    const std::string expected =
        "{\n"
        "  \"input_device\": \"Mikrofon (Caf\\u00e9)\",\n"
        "  \"meter_visible\": false,\n"
        "  \"encoders\": [\n"
        "    {\n"
        "      \"name\": \"Radio \\ud83c\\udfb5\",\n"
        "      \"port\": 8000,\n"
        "      \"nothing\": {},\n"
        "      \"a\": \"\\\"quoted\\\"\\nline\"\n"
        "    }\n"
        "  ]\n"
        "}";
    const auto written = read_file(config_file);
    EXPECT_EQ(written, expected);
    // Every byte being below 0x80 confirms the file is pure ASCII.
    for (const unsigned char c : written) ASSERT_LT(c, 0x80);
    EXPECT_EQ(permission_bits(config_file), 0600u);
    // Only config.json remains, so whatever the save writes under another name on the way is gone
    // afterwards.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"}) << "no temporary file left behind";
    // Reading the escaped text back gives the same document that was saved.
    EXPECT_EQ(load_config().document, document);
}

TEST_F(ConfigStore, DefaultDocumentIsWrittenWithEmptyBrackets) {
    save_config(default_document());
    EXPECT_EQ(read_file(config_file), "{\n  \"input_device\": null,\n  \"encoders\": []\n}");
}

TEST_F(ConfigStore, SaveReplacesTheWholeContentOfALongerFile) {
    // The old file is 100002 bytes and readable by others. The save must leave none of its tail
    // after the two bytes of "[]", and it must set the mode back to 0600.
    put_config(std::string(100000, ' ') + "{}");
    ::chmod(config_file.c_str(), 0644);
    save_config(ordered_json::array());
    EXPECT_EQ(read_file(config_file), "[]");
    EXPECT_EQ(permission_bits(config_file), 0600u);
}

// Both failures are thrown, not returned as report lines. The first is a plain file standing where
// the folder must be made; the second is a string with a byte that is not UTF-8, which makes the
// dump throw before anything is written.
TEST_F(ConfigStore, SaveFailuresGoUpAndWriteNothing) {
    write_file(appdata / "blocker");
    {
        test::ScopedEnv blocked{"APPDATA", (appdata / "blocker").string()};  // its folder cannot be made
        EXPECT_THROW(save_config(default_document()), std::exception);
    }
    ordered_json not_utf8 = ordered_json::object();
    not_utf8["input_device"] = "\xff";
    EXPECT_THROW(save_config(not_utf8), ordered_json::type_error);
    EXPECT_FALSE(fs::exists(config_file));
}

// Only a missing or empty password is turned into "". Every value tried on the decrypt side gives
// "" without a key file being made.
TEST_F(ConfigStore, EmptyPasswordsNeedNoKeyFile) {
    EXPECT_EQ(encrypt_password(std::nullopt), "");
    EXPECT_EQ(encrypt_password(""), "");
    for (const auto& empty : {ordered_json(nullptr), ordered_json(""), ordered_json(false), ordered_json(0),
                              ordered_json(0u), ordered_json(0.0), ordered_json::array(), ordered_json::object()}) {
        EXPECT_EQ(decrypt_password(empty), "") << empty.dump();
    }
    EXPECT_FALSE(fs::exists(key_file));
}

// The same password yields two different tokens, and both open. The key file is written by the
// first call and left as it is by the second.
TEST_F(ConfigStore, SamePasswordGivesTwoTokensThatBothOpen) {
    const std::string password = "s3cret p\xC3\xA4ss \xF0\x9F\x94\x91";
    const auto first = encrypt_password(password);
    const auto key = read_file(key_file);
    const auto second = encrypt_password(password);
    EXPECT_NE(first, second);
    EXPECT_EQ(decrypt_password(first), password);
    EXPECT_EQ(decrypt_password(second), password);

    EXPECT_EQ(read_file(key_file), key) << "the key file is written once";
    // Thirty-two key bytes are ten 3-byte groups plus two bytes. In base64 that is 40 plus 4
    // characters, with one '=' of padding, so 44 in all.
    ASSERT_EQ(key.size(), 44u);
    EXPECT_EQ(key.back(), '=');
    EXPECT_EQ(permission_bits(key_file), 0600u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"key.bin"});
}

// After the key is deleted, decrypt_password returns "" instead of throwing, and in doing so
// writes a fresh key different from the old one.
TEST_F(ConfigStore, DeletedKeyMakesTokensEmptyAndANewKey) {
    const auto token = encrypt_password("pw");
    const auto old_key = read_file(key_file);
    fs::remove(key_file);
    EXPECT_EQ(decrypt_password(token), "");
    ASSERT_TRUE(fs::exists(key_file));
    EXPECT_NE(read_file(key_file), old_key);
}

// None of these values came from our key with valid UTF-8 inside. decrypt_password gives "" for
// each, while open_password_token gives nullopt, so a caller can tell a failed token from an empty
// password.
TEST_F(ConfigStore, ValuesThatAreNoTokenOfOursDecryptToEmpty) {
    encrypt_password("make the key");
    // A Fernet built over the key on disk seals tokens the store can open, which lets the test
    // choose their plaintext, including text that is not valid UTF-8.
    const Fernet ours(read_file(key_file));
    const std::vector<ordered_json> foreign{
        Fernet(Fernet::generate_key()).encrypt("other key"),
        "hunter2",  // a password stored as plain words
        ours.encrypt("\xff\xfe not UTF-8"),
        ours.encrypt("\xed\xa0\x80"),      // an encoded surrogate
        ours.encrypt("\xc0\xaf"),          // an overlong form
        ours.encrypt("\xf4\x90\x80\x80"),  // beyond U+10FFFF
        ours.encrypt("ok \xe2\x82"),       // cut short
        5,
        true,
        ordered_json::array({1}),
        ordered_json::object({{"token", ours.encrypt("x")}}),
    };
    for (const auto& value : foreign) {
        EXPECT_EQ(decrypt_password(value), "") << value.dump();
        EXPECT_EQ(open_password_token(value), std::nullopt) << "told apart from an empty password: " << value.dump();
    }
    EXPECT_EQ(decrypt_password(ours.encrypt("ours")), "ours");
    EXPECT_EQ(open_password_token(ours.encrypt("ours")), "ours");
    // An empty value opens as an empty password, not as nullopt.
    EXPECT_EQ(open_password_token(""), "");
}

// Each call throws KeyFileError, and neither the bytes nor the 0644 mode of the bad file are
// changed. A usable key file that others can read is instead tightened, as a later test shows.
TEST_F(ConfigStore, UnusableKeyFileFailsDistinctlyAndStaysUntouched) {
    // Forty-three characters lack the padding. Forty-four 'A's with no '=' decode to 33 bytes, not
    // 32.
    const std::vector<std::string> bad_keys{"", "not a key", std::string(43, 'A'), std::string(44, 'A')};
    const auto token = Fernet(Fernet::generate_key()).encrypt("pw");
    fs::create_directories(folder);
    for (const auto& bad : bad_keys) {
        write_file(key_file, bad);
        ::chmod(key_file.c_str(), 0644);
        EXPECT_THROW(encrypt_password("pw"), KeyFileError) << bad;
        EXPECT_THROW(decrypt_password(token), KeyFileError) << bad;
        EXPECT_THROW(detail::_get_cipher(), KeyFileError) << bad;
        EXPECT_EQ(read_file(key_file), bad);
        EXPECT_EQ(permission_bits(key_file), 0644u);
    }
    fs::remove(key_file);
    // Something exists at key.bin, so no new key is made over it, yet it cannot be read as a file.
    fs::create_directory(key_file);  // exists, but cannot be read as a file
    EXPECT_THROW(encrypt_password("pw"), KeyFileError);
    EXPECT_THROW(decrypt_password(token), KeyFileError);
    EXPECT_TRUE(fs::is_directory(key_file));
    EXPECT_EQ(encrypt_password(""), "") << "an empty password still needs no key";
}

// A key file is 44 bytes. Anything else at its name is refused with the store's usual error,
// at once: a FIFO never blocks, /dev/zero behind a link is never read until memory runs out.
TEST_F(ConfigStore, KeyFileIsReadOnlyWhenItIsARegularFileOfAKeysSize) {
    // Each case puts one entry at key.bin that must be refused before its content is read, with
    // the reason the error must give.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    // A key followed by "\n" is 45 bytes, so it is refused on size before any check of its
    // content.
    const std::vector<Case> cases{
        {"a link to /dev/zero", [this] { fs::create_symlink("/dev/zero", key_file); }, "not a regular file"},
        {"a FIFO", [this] { ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0); }, "not a regular file"},
        {"a key and a line end", [this] { write_file(key_file, Fernet::generate_key() + "\n"); },
         "larger than 44 bytes"},
        {"a large file", [this] { write_file(key_file, std::string(1 << 20, 'A')); }, "larger than 44 bytes"},
    };
    // The token comes from another key. It is never opened, because the key file check fails
    // first.
    const auto token = Fernet(Fernet::generate_key()).encrypt("pw");
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        entry.make();
        const auto type = fs::symlink_status(key_file).type();
        const std::string expected = "Cannot read the key file " + key_file.string() + ": " + entry.reason;
        // Both the encrypt path and the decrypt path must fail with exactly the same message.
        for (const auto& call : std::vector<std::function<void()>>{[] { encrypt_password("pw"); },
                                                                  [&] { decrypt_password(token); }}) {
            try {
                call();
                ADD_FAILURE() << "no error";
            } catch (const KeyFileError& error) {
                EXPECT_EQ(std::string(error.what()), expected);
            }
        }
        // Neither call replaced or changed the entry at key.bin.
        EXPECT_EQ(fs::symlink_status(key_file).type(), type);
        if (type != fs::file_type::regular) {
            // load_config also looks at key.bin's permissions, and for a link or a FIFO it must
            // report nothing.
            EXPECT_TRUE(load_config().report.empty()) << "no device or FIFO is made owner-only";
        }
    }
}

// The first load tightens key.bin and reports it. The second load finds 0600 already and says
// nothing.
TEST_F(ConfigStore, KeyFileOthersCanReadIsMadeOwnerOnlyAndReportedOnce) {
    const auto token = encrypt_password("pw");
    const std::string key = read_file(key_file);
    ::chmod(key_file.c_str(), 0644);
    EXPECT_EQ(load_config().report,
              std::vector<std::string>{"The key file " + key_file.string() +
                                       " could be read by other users; it is now readable by its owner only."});
    EXPECT_EQ(permission_bits(key_file), 0600u);
    EXPECT_TRUE(load_config().report.empty());
    // Opened up again while the program runs: the next use of the key puts it right.
    ::chmod(key_file.c_str(), 0640);
    // Using the key also tightens the mode, with no report available here, and the key bytes stay
    // the same.
    EXPECT_EQ(decrypt_password(token), "pw");
    EXPECT_EQ(permission_bits(key_file), 0600u);
    EXPECT_EQ(read_file(key_file), key);
}

// The key path throws its own KeyFileError where the folder cannot be made, while a save in the
// same spot throws a more general exception.
TEST_F(ConfigStore, KeyFileThatCannotBeCreatedFailsDistinctly) {
    write_file(appdata / "blocker");
    test::ScopedEnv blocked{"APPDATA", (appdata / "blocker").string()};
    EXPECT_THROW(encrypt_password("pw"), KeyFileError);
}

}  // namespace
}  // namespace quillmere::config_store
