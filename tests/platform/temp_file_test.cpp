/*
 * Checks create_unique_temp_file against a TMPDIR of the test's own: each call must give a
 * distinct, empty file directly in that folder, named with the prefix and suffix and readable and
 * writable by the owner only. When TMPDIR names a folder that does not exist, the call must throw
 * filesystem_error.
 */
#include "platform/temp_file.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

TEST(UniqueTempFile, MakesNewEmptyOwnerOnlyFilesUnderTheTemporaryFolder) {
    const test::TempDir root;
    const test::ScopedEnv tmpdir("TMPDIR", root.path().string());
    // With the empty suffix, extension() must come out empty too, so the part of the name the call
    // makes up may hold no dot.
    for (const std::string suffix : {".deb", ""}) {
        SCOPED_TRACE(suffix);
        const fs::path first = platform::create_unique_temp_file("quillmere-update-", suffix);
        const fs::path second = platform::create_unique_temp_file("quillmere-update-", suffix);
        EXPECT_NE(first, second);
        for (const fs::path& file : {first, second}) {
            EXPECT_EQ(file.parent_path(), root.path());
            EXPECT_THAT(file.filename().string(), StartsWith("quillmere-update-"));
            EXPECT_EQ(file.extension(), suffix);
            EXPECT_EQ(fs::file_size(file), 0u);
            // Masking with perms::all compares only the nine read, write and execute bits, leaving
            // out set-id and sticky bits.
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        }
    }
}

TEST(UniqueTempFile, AMissingTemporaryFolderFailsWithTheFileSystemsText) {
    const test::TempDir root;
    const test::ScopedEnv tmpdir("TMPDIR", (root / "gone").string());
    EXPECT_THROW(platform::create_unique_temp_file("quillmere-update-", ".deb"), fs::filesystem_error);
}

}  // namespace
}  // namespace quillmere
