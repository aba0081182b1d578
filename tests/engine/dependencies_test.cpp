#include "engine/dependencies.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

struct AppdataCase {
    const char* name;
    std::optional<std::string> appdata;
    // The expected per-user folder, given the test's own temp folder.
    std::function<fs::path(const fs::path& temp)> expected_dir;
};

TEST(PerUserFolder, FollowsAppdataAndCreatesNothing) {
    const test::TempDir temp;
    const fs::path missing = temp / "no-such-folder";
    const AppdataCase cases[] = {
        {"set to a folder that does not exist", missing.string(), [&](const fs::path&) { return missing / "Quillmere"; }},
        // Without APPDATA: the user's config folder, never the program folder of an installed program.
        {"unset", std::nullopt, [](const fs::path& t) { return t / "config" / "Quillmere"; }},
        {"empty", std::string(), [](const fs::path& t) { return t / "config" / "Quillmere"; }},
        // White space is a value like any other: not trimmed, not treated as empty.
        {"white space only", std::string("  "), [](const fs::path&) { return fs::path("  ") / "Quillmere"; }},
    };
    const test::ScopedEnv config_home("XDG_CONFIG_HOME", (temp / "config").string());
    for (const AppdataCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnv appdata("APPDATA", c.appdata);
        const fs::path expected = c.expected_dir(temp.path());
        EXPECT_EQ(get_appdata_dir(), expected);
        EXPECT_EQ(get_ffmpeg_path(), expected / "bin" / platform::encoder_tool_file_name());
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(temp / "config"));
    EXPECT_FALSE(fs::exists(fs::path("  ")));
}

TEST(PerUserFolder, ReadsTheEnvironmentAgainOnEveryCall) {
    const test::TempDir temp;
    {
        const test::ScopedEnv appdata("APPDATA", (temp / "first").string());
        EXPECT_EQ(get_ffmpeg_path().parent_path().parent_path(), temp / "first" / "Quillmere");
    }
    const test::ScopedEnv appdata("APPDATA", (temp / "second").string());
    EXPECT_EQ(get_ffmpeg_path().parent_path().parent_path(), temp / "second" / "Quillmere");
}

}  // namespace
}  // namespace quillmere
