// The capture against a real input device: a private PulseAudio sine source through
// PortAudio's ALSA host API.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio_capture.h"
#include "engine/audio_library.h"
#include "tests/support/pulse_fixture.h"

namespace quillmere {
namespace {

class LogLines {
public:
    LogFn fn() {
        return [this](const std::string& line) {
            const std::lock_guard guard(lock_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() {
        const std::lock_guard guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

class RealCaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pulse_ = std::make_unique<test::PulseFixture>();
        library_ = std::make_unique<AudioLibrary>();
        ASSERT_TRUE(library_->available()) << library_->failure();
        device_ = test::PulseFixture::find_device_index();
        ASSERT_TRUE(device_.has_value()) << "pulse_sine not listed by PortAudio";
    }
    static void TearDownTestSuite() {
        library_.reset();
        pulse_.reset();
    }
    void SetUp() override {
        if (!device_) GTEST_SKIP() << "no sine device";
        pulse_->set_volume(1.0);
        pulse_->set_mute(false);
    }

    // Reads blocks until `frames` frames have arrived (or 20 s pass) and joins them.
    static PcmBytes collect(AudioCapture& capture, std::size_t bytes, std::vector<std::size_t>* sizes = nullptr) {
        PcmBytes joined;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (joined.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            if (PcmBlockPtr block = capture.read_frame(0.1)) {
                if (sizes != nullptr) sizes->push_back(block->size());
                joined.insert(joined.end(), block->begin(), block->end());
            }
        }
        return joined;
    }

    static std::unique_ptr<test::PulseFixture> pulse_;
    static std::unique_ptr<AudioLibrary> library_;
    static std::optional<int> device_;
};

std::unique_ptr<test::PulseFixture> RealCaptureTest::pulse_;
std::unique_ptr<AudioLibrary> RealCaptureTest::library_;
std::optional<int> RealCaptureTest::device_;

TEST_F(RealCaptureTest, CapturesTheSineAtTheCaptureFormatAndStopsClean) {
    LogLines log;
    AudioCapture capture(log.fn());
    ASSERT_TRUE(capture.start(*device_, 48000, 2));
    EXPECT_EQ(log.lines().at(0), "Capturing from pulse_sine (48000 Hz, 2 ch) -> (48000 Hz, 2 ch)");

    std::vector<std::size_t> sizes;
    const PcmBytes pcm = collect(capture, 48000 * 4, &sizes);  // one second
    ASSERT_GE(pcm.size(), 48000u * 4);
    for (std::size_t size : sizes) EXPECT_EQ(size % 4, 0u) << "a block must hold whole stereo frames";

    // The source's sine peaks at half of full scale.
    const PcmView steady(pcm.data() + pcm.size() / 2, pcm.size() / 2);
    const std::optional<double> peak = _peak_dbfs(steady);
    ASSERT_TRUE(peak.has_value());
    EXPECT_NEAR(*peak, -6.021, 0.05);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!capture.get_meter_level() && std::chrono::steady_clock::now() < deadline) capture.read_frame(0.1);
    ASSERT_TRUE(capture.get_meter_level().has_value());
    EXPECT_NEAR(*capture.get_meter_level(), -6.021, 0.05);

    capture.stop();
    EXPECT_FALSE(capture.is_running());
    EXPECT_FALSE(capture.get_meter_level().has_value());
    EXPECT_EQ(capture.read_frame(0.05), nullptr) << "stop drains the queue";
}

}  // namespace
}  // namespace quillmere
