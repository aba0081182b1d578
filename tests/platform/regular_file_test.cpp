// Reading settings and key files only when they are regular files, boundedly and without
// blocking; setting a file aside without replacing anything; taking others' access away.
#include "platform/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The limit every case is measured against: a file of exactly 64 bytes is read, one of 65 is
// refused with the reason "larger than 64 bytes", so that text must change along with this value.
constexpr std::size_t LIMIT = 64;

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
    // One case: make builds whatever should sit at the path, content holds the bytes expected
    // back, and reason is compared exactly against the refusal's text.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> content;  // none: refused
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a small file", [](const fs::path& p) { write_file(p, "key"); }, "key", ""},
        {"an empty file", [](const fs::path& p) { write_file(p); }, "", ""},
        {"a file of exactly the limit", [](const fs::path& p) { write_file(p, std::string(LIMIT, 'k')); },
         std::string(LIMIT, 'k'), ""},
        {"a link to a regular file",
         [](const fs::path& p) {
             // The target sits beside the path so that the path itself is the link; reading
             // follows it, and a link is accepted because its target is a regular file.
             write_file(p.string() + ".target", "linked");
             fs::create_symlink(p.string() + ".target", p);
         },
         "linked", ""},
        {"one byte over the limit", [](const fs::path& p) { write_file(p, std::string(LIMIT + 1, 'k')); },
         std::nullopt, "larger than 64 bytes"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt,
         "not a regular file"},
        // Opening a FIFO for reading waits for a writer unless it is opened without blocking.
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt,
         "not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt, "not a regular file"},
        {"nothing", [](const fs::path&) {}, std::nullopt, "No such file or directory"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // A fresh folder for each case, so no target, FIFO or folder left by an earlier case
        // stands at the path of the next.
        test::TempDir dir;
        const fs::path file = dir / "key.bin";
        entry.make(file);
        if (entry.content) {
            EXPECT_EQ(read_regular_file(file, LIMIT), *entry.content);
            continue;
        }
        // A refusal must come as UnreadableFile; ADD_FAILURE records the read without leaving the
        // loop, so the remaining cases still run.
        try {
            read_regular_file(file, LIMIT);
            ADD_FAILURE() << "read";
        } catch (const UnreadableFile& refusal) {
            EXPECT_EQ(refusal.reason(), entry.reason);
            // what() joins path and reason, for example "Cannot read <dir>/key.bin: not a regular
            // file".
            EXPECT_EQ(std::string(refusal.what()), "Cannot read " + file.string() + ": " + entry.reason);
        }
    }
}

TEST(MakeOwnerOnly, TakesAwayGroupAndOthersOnlyWhenTheyHaveAccess) {
    test::TempDir dir;
    const fs::path file = dir / "key.bin";
    write_file(file, "key");
    // Each call stats the file anew; the 07777 mask keeps the permission, set-id and sticky bits
    // and drops the file type bits.
    const auto mode = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_mode & 07777u;
    };
    // Every mode here gives group or others some access, and only the owner's bits may remain:
    // 0644 becomes 0600, and 0720 becomes 0700.
    for (const unsigned loose : {0644u, 0640u, 0604u, 0666u, 0700u | 0020u}) {
        ASSERT_EQ(::chmod(file.c_str(), loose), 0);
        EXPECT_TRUE(make_owner_only(file)) << std::oct << loose;
        EXPECT_EQ(mode(), loose & 0700u) << std::oct << loose;
    }
    // The loop leaves the mode at 0700, so there is nothing to take away and the call reports
    // false; the content is untouched either way.
    EXPECT_FALSE(make_owner_only(file));
    EXPECT_EQ(read_file(file), "key");
    // A path that does not exist is an error, not a false answer.
    EXPECT_THROW(make_owner_only(dir / "missing"), std::system_error);
    // A link to a device is left alone: it is nothing this program made.
    fs::create_symlink("/dev/null", dir / "device");
    EXPECT_FALSE(make_owner_only(dir / "device"));
    // Checking /dev/null itself shows the call did not change permissions through the link.
    struct stat device {};
    ASSERT_EQ(::stat("/dev/null", &device), 0);
    EXPECT_EQ(device.st_mode & 0666u, 0666u);
}

TEST(RenameWithoutReplacing, MovesToAFreeNameAndNeverOverATakenOne) {
    test::TempDir dir;
    write_file(dir / "config.json", "damaged");
    rename_without_replacing(dir / "config.json", dir / "config.json.aside");
    EXPECT_FALSE(fs::exists(dir / "config.json"));
    EXPECT_EQ(read_file(dir / "config.json.aside"), "damaged");

    write_file(dir / "config.json", "damaged again");
    // The destination now exists, so the rename must fail with file_exists, and both files keep
    // what they held.
    try {
        rename_without_replacing(dir / "config.json", dir / "config.json.aside");
        ADD_FAILURE() << "replaced the earlier file";
    } catch (const std::system_error& refusal) {
        EXPECT_EQ(refusal.code(), std::errc::file_exists);
    }
    EXPECT_EQ(read_file(dir / "config.json"), "damaged again");
    EXPECT_EQ(read_file(dir / "config.json.aside"), "damaged");
}

}  // namespace
}  // namespace quillmere::platform
