/*
 * A gtest fixture base for engine tests that need a live capture source. Once per suite it starts
 * a PulseAudio fixture, opens the audio library and looks up the sine device. Each test then gets
 * a fresh EncoderManager wired to its own log and a signal counter. Member order matters: the
 * temporary APPDATA folder and its environment variable exist before SetUp builds the manager, and
 * TearDown destroys the manager before those members are destroyed.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio_library.h"
#include "engine/callbacks.h"
#include "engine/dependencies.h"
#include "engine/streamer.h"
#include "tests/support/eventually.h"
#include "tests/support/log_lines.h"
#include "tests/support/pulse_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {

// Suite with a real capture device (private PulseAudio sine through PortAudio), started once
// per test program. Each test gets its own per-user folder (APPDATA), a log and a manager.
class ManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pulse_ = std::make_unique<PulseFixture>();
        library_ = std::make_unique<AudioLibrary>();
        device_ = PulseFixture::find_device_index();
    }
    static void TearDownTestSuite() {
        // The library is reset before the PulseAudio fixture, in the reverse of their creation
        // order.
        library_.reset();
        pulse_.reset();
    }
    void SetUp() override {
        // Both checks use ASSERT, so a missing library or device ends SetUp before any manager
        // exists; TearDown's reset then has nothing to destroy.
        ASSERT_TRUE(library_->available()) << library_->failure();
        ASSERT_TRUE(device_.has_value()) << "the sine device is not listed";
        // Each call of the second callback adds one to signals_, which tests can poll; the counter
        // is atomic so that it can be read while the manager runs.
        manager_ = std::make_unique<EncoderManager>(log_.fn(), [this] { ++signals_; });
    }
    void TearDown() override { manager_.reset(); }

    EncoderManager& manager() { return *manager_; }
    int device() const { return *device_; }
    std::filesystem::path tool_path() const { return per_user_ffmpeg_path(); }
    std::string state(int index) { return manager_->get_encoder_status(index).state; }

    TempDir appdata_{"quillmere-appdata"};
    ScopedEnv appdata_env_{"APPDATA", appdata_.path().string()};
    LogLines log_;
    std::atomic<int> signals_{0};
    std::unique_ptr<EncoderManager> manager_;

    static inline std::unique_ptr<PulseFixture> pulse_;
    static inline std::unique_ptr<AudioLibrary> library_;
    static inline std::optional<int> device_;
};

}  // namespace quillmere::test
