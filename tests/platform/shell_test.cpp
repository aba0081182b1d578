#include "platform/shell.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path RECORDING_OPENER = fs::path(QUILLMERE_TEST_FIXTURES) / "recording_opener";

bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}

class OpenWithDefaultApplication : public ::testing::Test {
protected:
    test::TempDir temp_;
    fs::path log_ = temp_ / "opened.txt";
    test::ScopedEnv path_{"PATH", RECORDING_OPENER.string() + ":/usr/bin:/bin"};
    test::ScopedEnv log_env_{"QUILLMERE_TEST_OPENER_LOG", log_.string()};

    std::string opened() const { return fs::exists(log_) ? test::read_file(log_) : std::string(); }
};

TEST_F(OpenWithDefaultApplication, HandsTheFileToTheOpenerWithoutWaitingForIt) {
    const fs::path installer = temp_ / "quillmere update 0.2.0.deb";
    test::write_file(installer, "installer");
    const fs::path release = temp_ / "release";
    const test::ScopedEnv hold("QUILLMERE_TEST_OPENER_HOLD", release.string());

    platform::open_with_default_application(installer);
    // Back here while the opener still holds: it has written its line and waits for `release`.
    const fs::path pid_file = release.string() + ".pid";
    std::string pid;
    ASSERT_TRUE(wait_for([&] {
        pid = fs::exists(pid_file) ? test::read_file(pid_file) : std::string();
        return !pid.empty() && pid.back() == '\n';
    }));
    EXPECT_EQ(opened(), "present " + installer.string() + "\n");
    const fs::path opener_entry = "/proc/" + pid.substr(0, pid.size() - 1);
    EXPECT_TRUE(fs::exists(opener_entry));

    // Once let go it ends and is reaped: not even a zombie's entry stays behind.
    test::write_file(release);
    EXPECT_TRUE(wait_for([&] { return !fs::exists(opener_entry); }));
}

TEST_F(OpenWithDefaultApplication, AMissingOpenerIsAFailureOfTheCall) {
    const test::ScopedEnv empty_path("PATH", temp_.path().string());
    try {
        platform::open_with_default_application(temp_ / "file.deb");
        ADD_FAILURE() << "started an opener";
    } catch (const std::system_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("cannot start xdg-open"));
        EXPECT_THAT(error.what(), HasSubstr("No such file or directory"));
    }
}

}  // namespace
}  // namespace quillmere
