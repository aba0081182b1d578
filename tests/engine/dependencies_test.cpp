/*
 * Tests how engine/dependencies finds the per-user folder and the encoder tool. get_appdata_dir
 * and per_user_ffmpeg_path follow APPDATA, fall back to a folder under XDG_CONFIG_HOME when it is
 * unset or empty, read the environment again on each call and create nothing. get_ffmpeg_path
 * prefers the user's own copy, then a runnable file on PATH, and otherwise gives the per-user
 * path. Each case sets its variables through ScopedEnv objects scoped to that case.
 */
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

// One environment case: the APPDATA value to set, where nullopt means unset, and how to build the
// expected folder from the test's temp folder.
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
    // XDG_CONFIG_HOME points into the temp folder so the unset and empty cases resolve there, away
    // from the real user's config, and so the checks after the loop can see nothing was created.
    const test::ScopedEnv config_home("XDG_CONFIG_HOME", (temp / "config").string());
    for (const AppdataCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so each case's APPDATA setting lasts only for that iteration.
        const test::ScopedEnv appdata("APPDATA", c.appdata);
        const fs::path expected = c.expected_dir(temp.path());
        EXPECT_EQ(get_appdata_dir(), expected);
        EXPECT_EQ(per_user_ffmpeg_path(), expected / "bin" / platform::encoder_tool_file_name());
    }
    // The lookups only compute paths: none of the folders they name may exist afterwards,
    // including the white-space one relative to the working folder.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(temp / "config"));
    EXPECT_FALSE(fs::exists(fs::path("  ")));
}

TEST(PerUserFolder, ReadsTheEnvironmentAgainOnEveryCall) {
    const test::TempDir temp;
    {
        const test::ScopedEnv appdata("APPDATA", (temp / "first").string());
        // Two parent_path steps strip the tool's file name and "bin", which leaves the per-user
        // folder.
        EXPECT_EQ(per_user_ffmpeg_path().parent_path().parent_path(), temp / "first" / "Quillmere");
    }
    const test::ScopedEnv appdata("APPDATA", (temp / "second").string());
    EXPECT_EQ(per_user_ffmpeg_path().parent_path().parent_path(), temp / "second" / "Quillmere");
}

TEST(EncoderToolPath, TheUsersOwnCopyFirstThenTheSystemsOnPathThenMissing) {
    const test::TempDir temp;
    const test::ScopedEnv appdata("APPDATA", (temp / "appdata").string());
    const fs::path own = temp / "appdata" / "Quillmere" / "bin" / platform::encoder_tool_file_name();
    const fs::path system_bin = temp / "system bin";
    const fs::path system_tool = system_bin / platform::encoder_tool_file_name();
    fs::create_directories(system_bin);
    test::write_file(system_tool, "#!/bin/sh\n");
    // Only this copy is made executable by its owner. The one in "plain" has no run permission,
    // and "odd" holds a folder with the tool's name, so system_tool is the only runnable match.
    fs::permissions(system_tool, fs::perms::owner_all);
    const fs::path not_executable_bin = temp / "plain";
    fs::create_directories(not_executable_bin);
    test::write_file(not_executable_bin / platform::encoder_tool_file_name(), "");
    const fs::path folder_named_like_the_tool = temp / "odd";
    fs::create_directories(folder_named_like_the_tool / platform::encoder_tool_file_name());

    const struct {
        const char* name;
        bool own_copy;
        std::string path;
        fs::path expected;
    } cases[] = {
        {"nothing anywhere: the user's own path, where the tool is missing", false, (temp / "empty").string(), own},
        {"the system's on PATH", false, (temp / "empty").string() + ":" + system_bin.string(), system_tool},
        {"a file that cannot be run and a folder are passed over", false,
         not_executable_bin.string() + ":" + folder_named_like_the_tool.string() + ":" + system_bin.string(),
         system_tool},
        {"no PATH at all", false, "", own},
        {"the user's own copy wins", true, system_bin.string(), own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The own copy is written only in the last case and never removed, so that case must stay
        // last, or every later case would find it first.
        if (c.own_copy) {
            fs::create_directories(own.parent_path());
            test::write_file(own, "");
        }
        const test::ScopedEnv path("PATH", c.path);
#ifdef _WIN32
        // On Windows the lookup is expected to give the user's own path in every case, whatever
        // PATH holds.
        EXPECT_EQ(get_ffmpeg_path(), own);
#else
        EXPECT_EQ(get_ffmpeg_path(), c.expected);
#endif
        // The download always goes to the user's own folder, never over a system tool.
        EXPECT_EQ(per_user_ffmpeg_path(), own);
    }
}

}  // namespace
}  // namespace quillmere
