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

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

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
    EXPECT_FALSE(create_file_once(dangling, "x")) << "a link is a file of that name";
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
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
            if (create_file_once(target, "creator " + std::to_string(i) + std::string(100000, '.'))) {
                ++winners;
                winner = i;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(winners.load(), 1);
    EXPECT_EQ(read_file(target), "creator " + std::to_string(winner.load()) + std::string(100000, '.'));
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, FailedWritesThrowAndLeaveNothingBehind) {
    test::TempDir dir;
    EXPECT_THROW(replace_file_atomically(dir / "missing" / "config.json", "{}"), std::system_error);
    EXPECT_THROW(create_file_once(dir / "missing" / "key.bin", "k"), std::system_error);
    fs::create_directory(dir / "config.json");  // cannot be replaced by a file
    EXPECT_THROW(replace_file_atomically(dir / "config.json", "{}"), std::system_error);
    EXPECT_TRUE(fs::is_directory(dir / "config.json"));
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

}  // namespace
}  // namespace quillmere::platform
