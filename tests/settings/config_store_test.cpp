// The settings store against real files in a temporary APPDATA folder. The program folder (the
// test's own build folder) holds no config.json, so every file lands in the per-user folder;
// the program-folder cases run the store from a copied program, see
// config_store_program_folder_test.cpp.
#include "settings/config_store.h"

#include <sys/stat.h>

#include <filesystem>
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

unsigned permission_bits(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777u;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

class ConfigStore : public ::testing::Test {
protected:
    test::TempDir appdata{"quillmere-config"};
    test::ScopedEnv env{"APPDATA", appdata.path().string()};
    fs::path folder = appdata.path() / "Quillmere";
    fs::path config_file = folder / "config.json";
    fs::path key_file = folder / "key.bin";

    void put_config(const std::string& content) {
        fs::create_directories(folder);
        write_file(config_file, content);
    }
};

TEST_F(ConfigStore, LocationsFollowAppdataAndCreateNothing) {
    EXPECT_EQ(_app_root(), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_EQ(_appdata_dir(), folder);
    EXPECT_EQ(_config_path(), config_file);
    EXPECT_EQ(_key_path(), key_file);
    {
        test::ScopedEnv blank{"APPDATA", std::string(" ")};  // white space is a value, used unchanged
        EXPECT_EQ(_appdata_dir(), fs::path(" ") / "Quillmere");
    }
    // Without APPDATA: the user's config folder, never the program folder of an installed program.
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", (appdata.path() / "config").string()};
    for (const auto& unset_or_empty : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        test::ScopedEnv none{"APPDATA", unset_or_empty};
        EXPECT_EQ(_appdata_dir(), appdata.path() / "config" / "Quillmere");
        EXPECT_EQ(_key_path(), appdata.path() / "config" / "Quillmere" / "key.bin");
    }
    EXPECT_FALSE(fs::exists(appdata.path() / "config"));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ConfigStore, NoFileLoadsAFreshDefaultDocumentAndCreatesNoFile) {
    auto document = load_config();
    EXPECT_EQ(document.dump(), R"({"input_device":null,"encoders":[]})");
    document["encoders"].push_back(1);
    EXPECT_EQ(load_config().dump(), R"({"input_device":null,"encoders":[]})");
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ConfigStore, UnreadableFilesLoadAsDefaultAndStayUntouched) {
    const std::vector<std::string> unreadable{
        "",
        "{",
        R"({"input_device": "Mic", "encoders": [})",
        "{\"input_device\": \"Mic \xff\", \"encoders\": []}",      // not UTF-8
        "{\"input_device\": \"Mic \xc0\xaf\", \"encoders\": []}",  // overlong form, not UTF-8
        "{\"input_device\": \"Mic\"} trailing",
        "NaN",
    };
    for (const auto& content : unreadable) {
        put_config(content);
        EXPECT_EQ(load_config(), default_document()) << content;
        EXPECT_EQ(read_file(config_file), content);
    }
    fs::remove(config_file);
    fs::create_directory(config_file);  // a folder where the file should be
    EXPECT_EQ(load_config(), default_document());
}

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
        EXPECT_EQ(loaded, expected) << content;
        EXPECT_EQ(loaded.dump(), expected.dump()) << "member order must be kept";
    }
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
    for (const unsigned char c : written) ASSERT_LT(c, 0x80);
    EXPECT_EQ(permission_bits(config_file), 0600u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"config.json"}) << "no temporary file left behind";
    EXPECT_EQ(load_config(), document);
}

TEST_F(ConfigStore, DefaultDocumentIsWrittenWithEmptyBrackets) {
    save_config(default_document());
    EXPECT_EQ(read_file(config_file), "{\n  \"input_device\": null,\n  \"encoders\": []\n}");
}

TEST_F(ConfigStore, SaveReplacesTheWholeContentOfALongerFile) {
    put_config(std::string(100000, ' ') + "{}");
    ::chmod(config_file.c_str(), 0644);
    save_config(ordered_json::array());
    EXPECT_EQ(read_file(config_file), "[]");
    EXPECT_EQ(permission_bits(config_file), 0600u);
}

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

TEST_F(ConfigStore, EmptyPasswordsNeedNoKeyFile) {
    EXPECT_EQ(encrypt_password(std::nullopt), "");
    EXPECT_EQ(encrypt_password(""), "");
    for (const auto& empty : {ordered_json(nullptr), ordered_json(""), ordered_json(false), ordered_json(0),
                              ordered_json(0u), ordered_json(0.0), ordered_json::array(), ordered_json::object()}) {
        EXPECT_EQ(decrypt_password(empty), "") << empty.dump();
    }
    EXPECT_FALSE(fs::exists(key_file));
}

TEST_F(ConfigStore, SamePasswordGivesTwoTokensThatBothOpen) {
    const std::string password = "s3cret p\xC3\xA4ss \xF0\x9F\x94\x91";
    const auto first = encrypt_password(password);
    const auto key = read_file(key_file);
    const auto second = encrypt_password(password);
    EXPECT_NE(first, second);
    EXPECT_EQ(decrypt_password(first), password);
    EXPECT_EQ(decrypt_password(second), password);

    EXPECT_EQ(read_file(key_file), key) << "the key file is written once";
    ASSERT_EQ(key.size(), 44u);
    EXPECT_EQ(key.back(), '=');
    EXPECT_EQ(permission_bits(key_file), 0600u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"key.bin"});
}

TEST_F(ConfigStore, DeletedKeyMakesTokensEmptyAndANewKey) {
    const auto token = encrypt_password("pw");
    const auto old_key = read_file(key_file);
    fs::remove(key_file);
    EXPECT_EQ(decrypt_password(token), "");
    ASSERT_TRUE(fs::exists(key_file));
    EXPECT_NE(read_file(key_file), old_key);
}

TEST_F(ConfigStore, ValuesThatAreNoTokenOfOursDecryptToEmpty) {
    encrypt_password("make the key");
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
    for (const auto& value : foreign) EXPECT_EQ(decrypt_password(value), "") << value.dump();
    EXPECT_EQ(decrypt_password(ours.encrypt("ours")), "ours");
}

TEST_F(ConfigStore, UnusableKeyFileFailsDistinctlyAndStaysUntouched) {
    const std::vector<std::string> bad_keys{"", "not a key", std::string(43, 'A'), std::string(44, 'A')};
    const auto token = Fernet(Fernet::generate_key()).encrypt("pw");
    fs::create_directories(folder);
    for (const auto& bad : bad_keys) {
        write_file(key_file, bad);
        ::chmod(key_file.c_str(), 0644);
        EXPECT_THROW(encrypt_password("pw"), KeyFileError) << bad;
        EXPECT_THROW(decrypt_password(token), KeyFileError) << bad;
        EXPECT_THROW(_get_cipher(), KeyFileError) << bad;
        EXPECT_EQ(read_file(key_file), bad);
        EXPECT_EQ(permission_bits(key_file), 0644u);
    }
    fs::remove(key_file);
    fs::create_directory(key_file);  // exists, but cannot be read as a file
    EXPECT_THROW(encrypt_password("pw"), KeyFileError);
    EXPECT_THROW(decrypt_password(token), KeyFileError);
    EXPECT_TRUE(fs::is_directory(key_file));
    EXPECT_EQ(encrypt_password(""), "") << "an empty password still needs no key";
}

TEST_F(ConfigStore, KeyFileThatCannotBeCreatedFailsDistinctly) {
    write_file(appdata / "blocker");
    test::ScopedEnv blocked{"APPDATA", (appdata / "blocker").string()};
    EXPECT_THROW(encrypt_password("pw"), KeyFileError);
}

}  // namespace
}  // namespace quillmere::config_store
