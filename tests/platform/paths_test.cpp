/*
 * Checks how the program finds its two folders. program_folder must equal the parent of
 * /proc/self/exe with links resolved, and give the same path on every call. per_user_folder is
 * tried against table cases, each setting or unsetting APPDATA, XDG_CONFIG_HOME and HOME through
 * test::ScopedEnv, which gives each case its own environment. It must append Quillmere to APPDATA,
 * then to XDG_CONFIG_HOME, then to HOME/.config, and it must not create any folder.
 */
#include "platform/paths.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, IsTheExecutablesFolderWithLinksResolved) {
    EXPECT_EQ(program_folder(), fs::canonical("/proc/self/exe").parent_path());
    // Two calls must give equal paths, so repeated lookups cannot drift.
    EXPECT_EQ(program_folder(), program_folder());
}

// std::nullopt means the variable is unset, while an empty string means it is set to nothing; the
// cases expect both to be passed over in the same way.
struct PerUserCase {
    const char* name;
    std::optional<std::string> appdata;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;
    fs::path expected;
};

TEST(PerUserFolder, FollowsAppdataThenTheUsersConfigFolderAndCreatesNothing) {
    const test::TempDir temp;
    const std::string appdata = (temp / "appdata").string();
    const std::string config = (temp / "config").string();
    const std::string home = (temp / "home").string();
    const std::optional<std::string> unset;
    const std::string empty;
    // For example, with APPDATA empty and XDG_CONFIG_HOME set to temp/config, the expected path is
    // temp/config/Quillmere, because an empty APPDATA is skipped like an unset one.
    const PerUserCase cases[] = {
        {"APPDATA set wins over everything", appdata, config, home, temp / "appdata" / "Quillmere"},
        // White space is a value like any other: not trimmed, not treated as empty.
        {"APPDATA of white space only", std::string("  "), config, home, fs::path("  ") / "Quillmere"},
        {"APPDATA unset: the XDG config folder", unset, config, home, temp / "config" / "Quillmere"},
        {"APPDATA empty: the XDG config folder", empty, config, home, temp / "config" / "Quillmere"},
        {"XDG_CONFIG_HOME unset: ~/.config", unset, unset, home, temp / "home" / ".config" / "Quillmere"},
        {"XDG_CONFIG_HOME empty: ~/.config", empty, empty, home, temp / "home" / ".config" / "Quillmere"},
    };
    for (const PerUserCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnv appdata_env("APPDATA", c.appdata);
        const test::ScopedEnv config_env("XDG_CONFIG_HOME", c.xdg_config_home);
        const test::ScopedEnv home_env("HOME", c.home);
        EXPECT_EQ(per_user_folder(), c.expected);
    }
    // No case may have made a folder, so temp must still be empty after all of them have run.
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// With none of the three variables set, the test checks only that the path is absolute and ends in
// .config/Quillmere, leaving the rest of it open.
TEST(PerUserFolder, WithoutAnyHomeVariableIsTheAccountsConfigFolder) {
    const test::ScopedEnv appdata("APPDATA", std::nullopt);
    const test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const test::ScopedEnv home("HOME", std::nullopt);
    const fs::path folder = per_user_folder();
    EXPECT_EQ(folder.filename(), "Quillmere");
    EXPECT_EQ(folder.parent_path().filename(), ".config");
    EXPECT_TRUE(folder.is_absolute());
}

}  // namespace
}  // namespace quillmere::platform
