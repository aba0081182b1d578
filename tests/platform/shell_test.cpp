#include "platform/shell.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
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

// The opener's exit code is its answer: 0 opened the file, anything else did not (xdg-open
// exits 3 when it finds no application for the file).
TEST_F(OpenWithDefaultApplication, TheOpenersExitCodeIsTheAnswer) {
    struct Case {
        const char* exit_code;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"0", std::nullopt},
        {"3", "xdg-open exited with code 3"},
        {"1", "xdg-open exited with code 1"},
    };
    const fs::path installer = temp_ / "quillmere-update-0.2.0.deb";
    test::write_file(installer, "installer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit_code);
        fs::remove(log_);
        const test::ScopedEnv exit_code("QUILLMERE_TEST_OPENER_EXIT", c.exit_code);
        try {
            platform::open_with_default_application(installer);
            EXPECT_FALSE(c.failure) << "reported as opened";
        } catch (const std::runtime_error& error) {
            ASSERT_TRUE(c.failure) << error.what();
            EXPECT_EQ(error.what(), *c.failure);
        }
        EXPECT_EQ(opened(), "present " + installer.string() + "\n");
    }
}

// An opener may stay in the foreground while the application it started runs: once the wait
// is over it counts as having opened the file, and is reaped whenever it ends.
TEST_F(OpenWithDefaultApplication, AnOpenerStillRunningAfterTheWaitCountsAsOpened) {
    const fs::path installer = temp_ / "quillmere update 0.2.0.deb";
    test::write_file(installer, "installer");
    const fs::path release = temp_ / "release";
    const test::ScopedEnv hold("QUILLMERE_TEST_OPENER_HOLD", release.string());
    // Were it to end now, it would be a failure: only its running on counts.
    const test::ScopedEnv exit_code("QUILLMERE_TEST_OPENER_EXIT", "3");

    platform::open_with_default_application(installer, std::chrono::milliseconds(300));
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
