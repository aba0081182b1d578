// The owner-only, all-or-nothing file writes that the settings store keeps config.json and key.bin with.
#include "platform/atomic_file.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Counts the direct entries of a folder, including links and subfolders, by measuring the distance
// from a directory_iterator to the end iterator; the tests use it to show that no temporary file
// was left behind.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// create_file_once returns true only when it made the file, so the second call must fail and leave
// "first" in place; the file must carry mode 0600, checked by masking the stat mode with 0777.
TEST(AtomicFile, CreateOnceNeverReplacesWhatIsThere) {
    test::TempDir dir;
    const auto target = dir / "key.bin";
    EXPECT_TRUE(create_file_once(target, "first"));
    EXPECT_FALSE(create_file_once(target, "second"));
    EXPECT_EQ(read_file(target), "first");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777u, 0600u);

    const auto dangling = dir / "dangling";
    fs::create_symlink(dir / "nowhere", dangling);
    // A dangling link counts as an existing name: the call fails, and the file the link points to
    // is never made through it.
    EXPECT_FALSE(create_file_once(dangling, "x")) << "a link is a file of that name";
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    // The two entries are key.bin and the dangling link.
    EXPECT_EQ(entries_in(dir.path()), 2u) << "no temporary file left behind";
}

TEST(AtomicFile, OfManyCreatorsAtOnceExactlyOneWins) {
    test::TempDir dir;
    const auto target = dir / "key.bin";
    constexpr int creators = 8;
    std::atomic<int> winners{0};
    std::atomic<int> winner{-1};
    std::vector<std::thread> threads;
    for (int i = 0; i < creators; ++i) {
        threads.emplace_back([&, i] {
            // Each payload is the creator's index followed by 100000 dots, so a partial or mixed
            // write would not equal any single creator's text.
            if (create_file_once(target, "creator " + std::to_string(i) + std::string(100000, '.'))) {
                ++winners;
                winner = i;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(winners.load(), 1);
    EXPECT_EQ(read_file(target), "creator " + std::to_string(winner.load()) + std::string(100000, '.'));
    // The one entry is key.bin itself, so the losing creators left no temporary files.
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

// config.json kept as a link (into a dotfiles repository, a synced folder) stays a link, and the
// file it leads to gets the new content, replaced whole beside itself.
TEST(AtomicFile, ReplacingThroughALinkKeepsTheLinkAndReplacesWhatItLeadsTo) {
    struct Case {
        const char* name;
        bool relative;
        bool through_second_link;
        bool dangling;
    };
    const Case cases[] = {
        {"absolute link", false, false, false},
        {"relative link", true, false, false},
        {"link to a link", true, true, false},
        {"link to a file not made yet", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories(dir / "program");
        fs::create_directories(dir / "dotfiles");
        const auto kept = dir / "dotfiles" / "quillmere.json";
        if (!c.dangling) write_file(kept, "old");
        // A relative target resolves from the link's own folder, as
        // program/../dotfiles/quillmere.json.
        const fs::path leads_to = c.relative ? fs::path("..") / "dotfiles" / "quillmere.json" : kept;
        const auto link = dir / "program" / "config.json";
        if (c.through_second_link) {
            fs::create_symlink(leads_to, dir / "program" / "middle.json");
            // This target is relative to the program folder, so config.json reaches the kept file
            // only through middle.json.
            fs::create_symlink("middle.json", link);
        } else {
            fs::create_symlink(leads_to, link);
        }

        replace_file_atomically(link, "new");

        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(read_file(kept), "new");
        EXPECT_EQ(read_file(link), "new");
        // Masking with perms::all keeps only the permission bits, which must be owner read and
        // write.
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(entries_in(dir / "dotfiles"), 1u) << "no temporary file left beside the file";
        // With a second link, the program folder holds both config.json and middle.json.
        EXPECT_EQ(entries_in(dir / "program"), c.through_second_link ? 2u : 1u);
    }
}

TEST(AtomicFile, ALinkLoopIsAFailureThatChangesNothing) {
    test::TempDir dir;
    fs::create_symlink("b.json", dir / "a.json");
    fs::create_symlink("a.json", dir / "b.json");
    // A loop of links makes the call throw, and both links and the count of two entries stay as
    // they were.
    EXPECT_THROW(replace_file_atomically(dir / "a.json", "{}"), std::system_error);
    EXPECT_TRUE(fs::is_symlink(dir / "a.json"));
    EXPECT_TRUE(fs::is_symlink(dir / "b.json"));
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST(AtomicFile, FailedWritesThrowAndLeaveNothingBehind) {
    test::TempDir dir;
    // A missing parent folder makes both functions throw.
    EXPECT_THROW(replace_file_atomically(dir / "missing" / "config.json", "{}"), std::system_error);
    EXPECT_THROW(create_file_once(dir / "missing" / "key.bin", "k"), std::system_error);
    fs::create_directory(dir / "config.json");  // cannot be replaced by a file
    EXPECT_THROW(replace_file_atomically(dir / "config.json", "{}"), std::system_error);
    EXPECT_TRUE(fs::is_directory(dir / "config.json"));
    // The one entry left is the directory that stood in the way.
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

}  // namespace
}  // namespace quillmere::platform
