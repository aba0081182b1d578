// The capture against a real input device: a private PulseAudio sine source through
// PortAudio's ALSA host API.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <algorithm>
#include <atomic>
#include <thread>
#include <stdexcept>

#include "engine/audio_capture.h"
#include "engine/audio_library.h"
#include "tests/support/audio_scripted_backend.h"
#include "tests/support/pulse_fixture.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// Gathers every logged line behind a mutex, since lines can be written from a thread other than
// the test's; the function it hands out holds this object's address, so the LogLines must outlive
// any capture using it.
class LogLines {
public:
    LogFn fn() {
        return [this](const std::string& line) {
            const std::lock_guard guard(lock_);
            lines_.push_back(line);
        };
    }
    // Returns a copy, so a caller can index the result while further lines arrive.
    std::vector<std::string> lines() {
        const std::lock_guard guard(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// Encodes signed 16-bit samples as little-endian bytes: -100 is 0xFF9C as unsigned, so it becomes
// 0x9C then 0xFF.
PcmBytes block_of(const std::vector<std::int16_t>& samples) {
    PcmBytes out(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        out[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return out;
}

// Decodes little-endian byte pairs back to signed samples; an odd trailing byte is dropped because
// the count is size / 2.
std::vector<std::int16_t> samples_of(const PcmBlock& block) {
    std::vector<std::int16_t> out(block.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[2 * i] | (block[2 * i + 1] << 8)));
    return out;
}

// Shares one Pulse sine source and one audio library across the whole suite; the source is made
// before the library and reset after it.
class RealCaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pulse_ = std::make_unique<test::PulseFixture>();
        library_ = std::make_unique<AudioLibrary>();
        // A failed assertion here returns before device_ is set, so every test then skips in SetUp
        // instead of running without a device.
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
        // Volume and mute are reset before each test because the fixture is shared and the level
        // test leaves the volume changed.
        pulse_->set_volume(1.0);
        pulse_->set_mute(false);
    }

    // Reads blocks until `frames` frames have arrived (or 20 s pass) and joins them.
    static PcmBytes collect(AudioCapture& capture, std::size_t bytes, std::vector<std::size_t>* sizes = nullptr) {
        PcmBytes joined;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Whole blocks are appended, so the result can run past the requested byte count; a
        // timeout returns it short, which the callers' size checks catch.
        while (joined.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            // A null result is a 100 ms wait with no block, and the loop just polls again.
            if (PcmBlockPtr block = capture.read_frame(100ms)) {
                if (sizes != nullptr) sizes->push_back(block->size());
                joined.insert(joined.end(), block->begin(), block->end());
            }
        }
        return joined;
    }

    static std::unique_ptr<test::PulseFixture> pulse_;
    static std::unique_ptr<AudioLibrary> library_;
    // Empty when the sine device was not found.
    static std::optional<int> device_;
};

std::unique_ptr<test::PulseFixture> RealCaptureTest::pulse_;
std::unique_ptr<AudioLibrary> RealCaptureTest::library_;
std::optional<int> RealCaptureTest::device_;

TEST_F(RealCaptureTest, CapturesTheSineAtTheCaptureFormatAndStopsClean) {
    LogLines log;
    AudioCapture capture(log.fn());
    ASSERT_TRUE(capture.start(*device_, 48000, 2));
    // The line names the device and its opened format, then the capture format it delivers.
    EXPECT_EQ(log.lines().at(0), "Capturing from pulse_sine (48000 Hz, 2 ch) -> (48000 Hz, 2 ch)");

    std::vector<std::size_t> sizes;
    // At 16-bit stereo a frame is 4 bytes, so 48000 × 4 bytes is one second.
    const PcmBytes pcm = collect(capture, 48000 * 4, &sizes);  // one second
    ASSERT_GE(pcm.size(), 48000u * 4);
    for (std::size_t size : sizes) EXPECT_EQ(size % 4, 0u) << "a block must hold whole stereo frames";

    // The source's sine peaks at half of full scale.
    const PcmView steady(pcm.data() + pcm.size() / 2, pcm.size() / 2);
    // The second half skips the stream's start; a sine peaking at half of full scale reads
    // 20·log10(0.5) ≈ -6.021 dBFS.
    const std::optional<double> peak = capture_detail::_peak_dbfs(steady);
    ASSERT_TRUE(peak.has_value());
    EXPECT_NEAR(*peak, -6.021, 0.05);

    // The meter has no value until a measured block has passed, so blocks are read until it shows
    // one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!capture.get_meter_level() && std::chrono::steady_clock::now() < deadline) capture.read_frame(100ms);
    ASSERT_TRUE(capture.get_meter_level().has_value());
    EXPECT_NEAR(*capture.get_meter_level(), -6.021, 0.05);

    capture.stop();
    EXPECT_FALSE(capture.is_running());
    // Stop clears the meter and empties the queue, so no stale level or block survives into a
    // later start.
    EXPECT_FALSE(capture.get_meter_level().has_value());
    EXPECT_EQ(capture.read_frame(50ms), nullptr) << "stop drains the queue";
}


#if defined(__linux__)
// On Linux the device is read by ALSA itself, in periods of 50 ms (see engine/audio_alsa.h).
TEST_F(RealCaptureTest, EveryBlockIsOneWholeFiftyMillisecondPeriod) {
    LogLines log;
    AudioCapture capture(log.fn());
    ASSERT_TRUE(capture.start(*device_, 48000, 2));
    std::vector<std::size_t> sizes;
    // A 50 ms period at 48000 Hz is 2400 frames, 9600 bytes; 30 periods are collected and each
    // block must be exactly one.
    collect(capture, 30 * 2400 * 4, &sizes);
    ASSERT_GE(sizes.size(), 30u);
    for (std::size_t size : sizes) EXPECT_EQ(size, 2400u * 4);
    capture.stop();
}
#endif

TEST_F(RealCaptureTest, StoppingBeforeTheDeviceSoundsAndStartingAgainDeliversFromTheNewStream) {
    LogLines log;
    AudioCapture capture(log.fn());
    // Three quick start-stop cycles must each leave nothing queued, so the final start delivers
    // only from its own stream.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(capture.start(*device_, 48000, 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its first sound comes later
        capture.stop();
        EXPECT_FALSE(capture.is_running());
        EXPECT_EQ(capture.read_frame(0ms), nullptr);
    }
    ASSERT_TRUE(capture.start(*device_, 48000, 2));
    // 14400 bytes are 3600 stereo frames, 75 ms of sound.
    EXPECT_GE(collect(capture, 3 * 4800).size(), 3u * 4800);
    capture.stop();
}

TEST_F(RealCaptureTest, TheEnumerationListsTheSineDeviceUnderTheAlsaHostApi) {
    // A device entry's host_api is an index into host_apis, so both bounds are checked before its
    // name is read.
    const AudioEnumeration all = library_->backend()->enumerate();
    ASSERT_LT(static_cast<std::size_t>(*device_), all.devices.size());
    const AudioDeviceEntry& sine = all.devices[static_cast<std::size_t>(*device_)];
    EXPECT_EQ(sine.name, "pulse_sine");
    EXPECT_GT(sine.max_input_channels, 0);
    ASSERT_GE(sine.host_api, 0);
    ASSERT_LT(static_cast<std::size_t>(sine.host_api), all.host_apis.size());
    EXPECT_EQ(all.host_apis[static_cast<std::size_t>(sine.host_api)], "ALSA");
}

TEST_F(RealCaptureTest, TheLevelFollowsTheSourceVolume) {
    // The source volume scales the amplitude: at 0.5 the peak is a quarter of full scale,
    // 20·log10(0.25) ≈ -12.041 dBFS, 6.021 dB below full volume.
    for (const auto& [volume, expected_dbfs] : std::vector<std::pair<double, double>>{{0.5, -12.041}, {1.0, -6.021}}) {
        pulse_->set_volume(volume);
        LogLines log;
        // A fresh capture per volume, so every measured block is taken after the change.
        AudioCapture capture(log.fn());
        ASSERT_TRUE(capture.start(*device_, 48000, 2));
        const PcmBytes pcm = collect(capture, 48000 * 4);
        const std::optional<double> peak = capture_detail::_peak_dbfs(PcmView(pcm).subspan(pcm.size() / 2));
        ASSERT_TRUE(peak.has_value());
        EXPECT_NEAR(*peak, expected_dbfs, 0.05) << "volume " << volume;
        capture.stop();
    }
}

TEST_F(RealCaptureTest, MutedBlocksKeepComingAllZeroWithNoLevel) {
    LogLines log;
    AudioCapture capture(log.fn());
    // Mute is set before start and still applies to the stream that start opens.
    capture.set_mute(true);
    ASSERT_TRUE(capture.start(*device_, 48000, 2));
    std::vector<std::size_t> sizes;
    // 48000 × 2 bytes is 24000 stereo frames, half a second.
    const PcmBytes pcm = collect(capture, 48000 * 2, &sizes);  // half a second
    ASSERT_GE(pcm.size(), 48000u * 2);
    for (std::size_t size : sizes) EXPECT_EQ(size % 4, 0u);
    // Muted blocks still arrive with every byte zero, and an all-zero block yields no meter level.
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(capture.get_meter_level().has_value());

    // Unmuting takes effect on later blocks, so blocks are read until a level appears.
    capture.set_mute(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!capture.get_meter_level() && std::chrono::steady_clock::now() < deadline) capture.read_frame(100ms);
    ASSERT_TRUE(capture.get_meter_level().has_value()) << "unmuted, the level comes back";
    EXPECT_NEAR(*capture.get_meter_level(), -6.021, 0.05);
}

// The real device behind a narrower door: it says it has one input channel and refuses
// 48000 Hz, so the capture opens it mono at 44100 Hz and converts to 48000 Hz stereo.
class MonoRefusing48000 final : public AudioBackend {
public:
    // Wraps the real backend, changing only what the device reports and which rates it accepts.
    explicit MonoRefusing48000(std::shared_ptr<AudioBackend> real) : real_(std::move(real)) {}
    std::string name() const override { return real_->name(); }
    AudioEnumeration enumerate() override { return real_->enumerate(); }
    AudioDeviceInfo device_info(int device_index) override {
        AudioDeviceInfo info = real_->device_info(device_index);
        // Reporting one channel makes the capture reduce its request from two to one and log the
        // reduction.
        info.max_input_channels = 1;
        return info;
    }
    std::unique_ptr<AudioInputStream> open_input(int device_index, int sample_rate, int channels,
                                                 AudioInputSink& sink) override {
        // Throwing the backend error for 48000 makes the capture move on to its next candidate
        // rate, which the expected log shows as 44100.
        if (sample_rate == 48000) throw AudioBackendError("Invalid sample rate");
        return real_->open_input(device_index, sample_rate, channels, sink);
    }

private:
    std::shared_ptr<AudioBackend> real_;
};

// Inherits the suite's shared source, library and device; the parameter picks the routine set.
class RealConversionTest : public RealCaptureTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealConversionTest, The44100MonoToneArrivesAs48000StereoWithItsPitchAndLevel) {
    // "soxr" uses the platform routines; any other value uses the built-in fallback.
    const PcmRoutines& routines = GetParam() == "soxr" ? *platform_pcm_routines() : fallback_pcm_routines();
    LogLines log;
    AudioCapture capture(log.fn(), std::make_shared<MonoRefusing48000>(library_->backend()), routines);
    ASSERT_TRUE(capture.start(*device_, 48000, 2));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Input channels reduced to 1 for selected mic.",
                                                      "Capturing from pulse_sine (44100 Hz, 1 ch) -> (48000 Hz, 2 ch)"}));

    std::vector<std::size_t> sizes;
    // Two seconds: 48000 frames × 4 bytes × 2.
    const PcmBytes pcm = collect(capture, 48000 * 4 * 2, &sizes);  // two seconds
    capture.stop();
    ASSERT_GE(pcm.size(), 48000u * 4 * 2);
    for (std::size_t size : sizes) EXPECT_EQ(size % 4, 0u);

    // The second second: both sides equal, the tone's pitch from its rising zero crossings.
    const std::vector<std::int16_t> samples = samples_of(PcmBlock(pcm.begin() + 48000 * 4, pcm.begin() + 48000 * 8));
    // A 1 kHz tone at 48000 Hz rises through zero about 1000 times a second; a crossing is a
    // negative left sample followed by a non-negative left sample in the next frame.
    std::size_t rising = 0;
    // Samples are interleaved left, right, so i steps by whole frames; i + 3 < size keeps
    // samples[i + 2] in range.
    for (std::size_t i = 0; i + 3 < samples.size(); i += 2) {
        ASSERT_EQ(samples[i], samples[i + 1]) << "frame " << i / 2;
        if (samples[i] < 0 && samples[i + 2] >= 0) ++rising;
    }
    // Samples left at 44100 Hz but counted as 48000 Hz would show about 1000 × 48000 / 44100 ≈
    // 1088 crossings, well outside the tolerance.
    EXPECT_NEAR(static_cast<double>(rising), 1000.0, 10.0) << "crossings in one second at 48000 Hz";
    const std::optional<double> peak = capture_detail::_peak_dbfs(block_of(samples));
    ASSERT_TRUE(peak.has_value());
    // Resampling yields new sample points between the original ones, so the peak may shift
    // slightly; hence 0.2 dB here against 0.05 for the direct capture.
    EXPECT_NEAR(*peak, -6.021, 0.2);
}

// Names each instance after its parameter, soxr or fallback.
INSTANTIATE_TEST_SUITE_P(BothRoutineSets, RealConversionTest, ::testing::Values("soxr", "fallback"),
                         [](const auto& param_info) { return param_info.param; });

// ---- The capture's own rules, pure functions first ----

TEST(CandidateFormatsTest, TriesPreferredThenFallbackThen44100And48000WithoutRepeats) {
    struct Case {
        std::optional<int> preferred;
        std::optional<int> fallback;
        std::vector<int> rates;
    };
    // Order is preferred, fallback, 44100, 48000, each rate kept only at its first appearance,
    // with an absent or zero rate skipped; e.g. 96000 and 44100 give 96000, 44100, 48000, the
    // later 44100 being a repeat.
    const std::vector<Case> cases{
        {48000, 48000, {48000, 44100}},
        {96000, 44100, {96000, 44100, 48000}},
        {48000, std::nullopt, {48000, 44100}},
        {48000, 0, {48000, 44100}},
        {22050, 32000, {22050, 32000, 44100, 48000}},
        {44100, 44100, {44100, 48000}},
        {std::nullopt, std::nullopt, {44100, 48000}},
    };
    for (const auto& c : cases) {
        std::vector<StreamFormat> expected;
        for (int rate : c.rates) expected.push_back({rate, 1});
        // The third argument is the channel count, carried into every candidate.
        EXPECT_EQ(capture_detail::_candidate_stream_formats(c.preferred, c.fallback, 1), expected)
            << c.preferred.value_or(-1) << " / " << c.fallback.value_or(-1);
    }
}

TEST(PickInputChannelsTest, ReducesToTheDeviceAndCapsAtTwoOnlyWhenTheDeviceTold) {
    struct Case {
        std::optional<int> target;
        std::optional<int> max;
        int expected;
        std::vector<std::string> log;
    };
    // A known positive maximum below the target reduces it and logs the line; a known positive
    // maximum otherwise caps at two; an unknown or zero maximum keeps the target; an absent or
    // zero target means two. E.g. target 4 with maximum 6 gives 2, unlogged.
    const std::vector<Case> cases{
        {2, 1, 1, {"Input channels reduced to 1 for selected mic."}},
        {2, 8, 2, {}},
        {1, 8, 1, {}},
        {std::nullopt, 1, 1, {"Input channels reduced to 1 for selected mic."}},
        {std::nullopt, std::nullopt, 2, {}},
        {4, std::nullopt, 4, {}},  // unknown maximum: neither reduced nor capped
        {4, 0, 4, {}},
        {4, 6, 2, {}},
        {0, 0, 2, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        EXPECT_EQ(pick_input_channels(c.target, c.max, [&](const std::string& line) { log.push_back(line); }),
                  c.expected)
            << c.target.value_or(-1) << " / " << c.max.value_or(-1);
        EXPECT_EQ(log, c.log);
    }
}

TEST(PeakLevelTest, ReadsTheLoudestSampleInDbfs) {
    // The loudest magnitude m gives 20·log10(m / 32768): -32768 is 0 dB, 1 or -1 about -90.309,
    // 16384 about -6.021, 32767 just below 0; all-zero and empty blocks have no level.
    const std::vector<std::pair<std::vector<std::int16_t>, std::optional<double>>> cases{
        {{0, -32768, 5}, 0.0},
        {{1, 0}, -90.309},
        {{0, -1}, -90.309},
        {{16384, -100}, -6.021},
        {{32767}, -0.000265},
        {{0, 0, 0}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [samples, expected] : cases) {
        const std::optional<double> level = capture_detail::_peak_dbfs(block_of(samples));
        ASSERT_EQ(level.has_value(), expected.has_value()) << samples.size() << " samples";
        if (expected) {
            EXPECT_NEAR(*level, *expected, 0.001);
        }
    }
}

TEST(StatusTextTest, NamesTheRaisedFlagsInAFixedOrder) {
    EXPECT_EQ(stream_status_text(STREAM_INPUT_OVERFLOW), "input overflow");
    // Flags are named in one order whatever order they were combined in; no flag gives an empty
    // string.
    EXPECT_EQ(stream_status_text(STREAM_PRIMING_OUTPUT | STREAM_INPUT_UNDERFLOW | STREAM_INPUT_OVERFLOW),
              "input overflow, input underflow, priming output");
    EXPECT_EQ(stream_status_text(STREAM_OUTPUT_UNDERFLOW | STREAM_OUTPUT_OVERFLOW), "output overflow, output underflow");
    EXPECT_EQ(stream_status_text(0), "");
}

// ---- The capture against a scripted library, for faults no real device shows on demand ----

class ScriptedCaptureTest : public ::testing::Test {
protected:
    // The backend is shared with each capture so a test can deliver buffers through it and read
    // what it recorded; device 3 is a stereo mic at 48000 Hz.
    ScriptedCaptureTest() { backend_->devices[3] = AudioDeviceInfo{"Scripted Mic", 48000.0, 2}; }

    std::shared_ptr<ScriptedAudioBackend> backend_ = std::make_shared<ScriptedAudioBackend>();
    LogLines log_;
};

TEST_F(ScriptedCaptureTest, WithoutTheLibraryEveryStartSaysSo) {
    // A null backend stands for no audio library; every start fails and logs again, not only the
    // first.
    AudioCapture capture(log_.fn(), nullptr);
    EXPECT_FALSE(capture.start(3, 48000, 2));
    EXPECT_FALSE(capture.start(3, 48000, 2));
    EXPECT_EQ(log_.lines(), std::vector<std::string>(2, "PortAudio not available; cannot capture audio."));

    // No library object lives in this test: a capture made with only a log function has none.
    LogLines other;
    AudioCapture plain(other.fn());
    EXPECT_FALSE(plain.start(0, 48000, 2));
    EXPECT_EQ(other.lines(), std::vector<std::string>{"PortAudio not available; cannot capture audio."});
}

TEST_F(ScriptedCaptureTest, EveryCandidateFailingLogsTheLastFailureOnceAndLeavesNothingOpen) {
    // Every rate but 44100 fails to open, and 44100 opens but fails to start.
    backend_->open_failure = [](int rate, int) -> std::optional<std::string> {
        return rate == 44100 ? std::optional<std::string>() : "Invalid sample rate " + std::to_string(rate);
    };
    backend_->start_failure = [](int rate, int) -> std::optional<std::string> {
        return rate == 44100 ? std::optional<std::string>("Device unavailable") : std::nullopt;
    };
    // With capture 96000 and device default 32000 the candidates are 96000, 32000, 44100, 48000,
    // all four attempted in that order.
    backend_->devices[3].default_sample_rate = 32000.0;
    AudioCapture capture(log_.fn(), backend_);
    EXPECT_FALSE(capture.start(3, 96000, 2));
    EXPECT_EQ(backend_->opened, (std::vector<std::pair<int, int>>{{96000, 2}, {32000, 2}, {44100, 2}, {48000, 2}}));
    // Only 44100 produced a stream, so there is one close; the logged text is from the last
    // candidate, 48000.
    EXPECT_EQ(backend_->closed_streams, 1) << "the one opened stream that failed to start is closed";
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Failed to start capture: Invalid sample rate 48000"});
    // A failed start leaves no running state, input rate or queued block behind.
    EXPECT_FALSE(capture.is_running());
    EXPECT_FALSE(capture.input_rate().has_value());
    EXPECT_EQ(capture.read_frame(0ms), nullptr);
}

TEST_F(ScriptedCaptureTest, ADeviceThatCannotBeQueriedIsOpenedAtTheCaptureFormatUnderItsIndex) {
    // Device 5 has no entry at all and device 7 reports an empty name, zero rate and zero
    // channels.
    backend_->devices.clear();
    backend_->devices[7] = AudioDeviceInfo{"", 0.0, 0};  // tells nothing
    for (int device : {5, 7}) {
        AudioCapture capture(log_.fn(), backend_);
        ASSERT_TRUE(capture.start(device, 48000, 2));
        EXPECT_EQ(backend_->opened.back(), (std::pair<int, int>{48000, 2}));
        // With no name to show, the log uses the device index.
        EXPECT_EQ(log_.lines().back(),
                  "Capturing from " + std::to_string(device) + " (48000 Hz, 2 ch) -> (48000 Hz, 2 ch)");
    }
}

TEST_F(ScriptedCaptureTest, AMonoDeviceRefusing48000IsUpmixedAndResampledToTheCaptureFormat) {
    // 44100 Hz default and one channel; 48000 is refused, so the device opens mono at 44100 and
    // each buffer is upmixed and resampled.
    backend_->devices[3] = AudioDeviceInfo{"Mono Mic", 44100.0, 1};
    backend_->open_failure = [](int rate, int) -> std::optional<std::string> {
        if (rate == 48000) return "Invalid sample rate";
        return std::nullopt;
    };
    AudioCapture capture(log_.fn(), backend_, fallback_pcm_routines());
    ASSERT_TRUE(capture.start(3, 48000, 2));
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Input channels reduced to 1 for selected mic.",
                                                       "Capturing from Mono Mic (44100 Hz, 1 ch) -> (48000 Hz, 2 ch)"}));
    // 441 frames are 10 ms at 44100 Hz and become 480 frames, 10 ms at 48000 Hz; the ramp's last
    // value is 440 × 10 = 4400.
    std::vector<std::int16_t> mono(441);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<std::int16_t>(i * 10);
    ASSERT_TRUE(backend_->deliver(mono));
    const PcmBlockPtr block = capture.read_frame(1s);
    ASSERT_NE(block, nullptr);
    const std::vector<std::int16_t> stereo = samples_of(*block);
    ASSERT_EQ(stereo.size(), 480u * 2);
    // Upmixing copies each mono sample to both sides.
    for (std::size_t i = 0; i < stereo.size(); i += 2) ASSERT_EQ(stereo[i], stereo[i + 1]) << "frame " << i / 2;
    EXPECT_EQ(stereo[2 * 479], 4400) << "the last frames repeat the last input frame";
}

TEST_F(ScriptedCaptureTest, StereoIsDownmixedForAMonoCaptureFormat) {
    AudioCapture capture(log_.fn(), backend_);
    backend_->devices[3].max_input_channels = 2;
    ASSERT_TRUE(capture.start(3, 48000, 1));
    // The device reports two channels but is opened with one, matching the capture format.
    EXPECT_EQ(backend_->opened.back(), (std::pair<int, int>{48000, 1})) << "a mono capture opens the device mono";
}

// The line is written by the reader of the blocks, not on the audio library's thread, one per
// flagged buffer; a stop writes those still waiting.
TEST_F(ScriptedCaptureTest, StatusFlagsAreLoggedAndTheBlockIsStillQueued) {
    AudioCapture capture(log_.fn(), backend_);
    ASSERT_TRUE(capture.start(3, 48000, 2));
    const std::size_t lines = log_.lines().size();
    // deliver runs the capture's callback with the given samples and status flags; true means the
    // stream goes on.
    ASSERT_TRUE(backend_->deliver({1, 2, 3, 4}, STREAM_INPUT_OVERFLOW));
    ASSERT_TRUE(backend_->deliver({5, 6}, STREAM_INPUT_OVERFLOW | STREAM_INPUT_UNDERFLOW));
    EXPECT_EQ(log_.lines().size(), lines) << "nothing logged on the audio thread";
    // Reading one block writes the lines for both flagged buffers waiting so far, not only for the
    // block read.
    const PcmBlockPtr block = capture.read_frame(1s);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(samples_of(*block), (std::vector<std::int16_t>{1, 2, 3, 4}));
    const std::vector<std::string> logged = log_.lines();
    EXPECT_EQ(std::vector<std::string>(logged.begin() + static_cast<std::ptrdiff_t>(lines), logged.end()),
              (std::vector<std::string>{"Capture status: input overflow",
                                        "Capture status: input overflow, input underflow"}));

    ASSERT_TRUE(backend_->deliver({7, 8}, STREAM_INPUT_OVERFLOW));
    // Stop writes the line for the buffer whose flags were never read.
    capture.stop();
    EXPECT_EQ(log_.lines().back(), "Capture status: input overflow");
}

TEST_F(ScriptedCaptureTest, AFullQueueDropsTheNewestBlockSilently) {
    AudioCapture capture(log_.fn(), backend_);
    ASSERT_TRUE(capture.start(3, 48000, 2));
    const std::size_t lines = log_.lines().size();
    // The queue holds 64 blocks: the 65th finds it full and is dropped with no log line.
    for (std::int16_t i = 0; i < 65; ++i) ASSERT_TRUE(backend_->deliver({i, i}));
    EXPECT_EQ(log_.lines().size(), lines);
    for (std::int16_t i = 0; i < 64; ++i) {
        const PcmBlockPtr block = capture.read_frame(0ms);
        ASSERT_NE(block, nullptr) << i;
        // The first 64 come out in delivery order.
        EXPECT_EQ(samples_of(*block).front(), i);
    }
    EXPECT_EQ(capture.read_frame(100ms), nullptr) << "the 65th block was dropped";
    // Blocks come back to the pool once read, so a long run allocates nothing per block.
    for (std::int16_t i = 0; i < 500; ++i) {
        ASSERT_TRUE(backend_->deliver({i, i}));
        ASSERT_NE(capture.read_frame(0ms), nullptr);
    }
    EXPECT_EQ(capture.unpooled_blocks(), 0u);
}

TEST_F(ScriptedCaptureTest, MuteSilencesBlocksKeepsThemQueuedAndOutlivesStopAndStart) {
    AudioCapture capture(log_.fn(), backend_);
    // Mute belongs to the capture, not the stream, so it holds across stop and start.
    capture.set_mute(true);
    ASSERT_TRUE(capture.start(3, 48000, 2));
    ASSERT_TRUE(backend_->deliver({100, -100, 200, -200}));
    PcmBlockPtr block = capture.read_frame(1s);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(samples_of(*block), (std::vector<std::int16_t>{0, 0, 0, 0}));
    EXPECT_FALSE(capture.get_meter_level().has_value()) << "the first block is measured at once";

    capture.stop();
    ASSERT_TRUE(capture.start(3, 48000, 2));
    ASSERT_TRUE(backend_->deliver({100, -100}));
    block = capture.read_frame(1s);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(samples_of(*block), (std::vector<std::int16_t>{0, 0})) << "still muted after stop and start";

    capture.set_mute(false);
    ASSERT_TRUE(backend_->deliver({100, -100}));
    block = capture.read_frame(1s);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(samples_of(*block), (std::vector<std::int16_t>{100, -100}));
}

TEST_F(ScriptedCaptureTest, AnEmptyBufferIsQueuedAsAnEmptyBlockWithNoLevel) {
    AudioCapture capture(log_.fn(), backend_);
    ASSERT_TRUE(capture.start(3, 48000, 2));
    // An empty buffer still yields a queued block of size zero, and measuring nothing gives no
    // level.
    ASSERT_TRUE(backend_->deliver({}));
    const PcmBlockPtr block = capture.read_frame(1s);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->empty());
    EXPECT_FALSE(capture.get_meter_level().has_value());
}

TEST_F(ScriptedCaptureTest, StopDrainsTheQueueAndClearsTheLevel) {
    AudioCapture capture(log_.fn(), backend_);
    ASSERT_TRUE(capture.start(3, 48000, 2));
    // The level is set as the callback runs, before any block is read: 16384 gives -6.021 dBFS.
    ASSERT_TRUE(backend_->deliver({16384, 0}));
    ASSERT_TRUE(backend_->deliver({16384, 0}));
    ASSERT_TRUE(capture.get_meter_level().has_value());
    EXPECT_NEAR(*capture.get_meter_level(), -6.021, 0.001);
    capture.stop();
    EXPECT_FALSE(backend_->running());
    // One close for the one stream; the second stop below must not add another.
    EXPECT_EQ(backend_->closed_streams, 1);
    EXPECT_EQ(capture.read_frame(0ms), nullptr);
    EXPECT_FALSE(capture.get_meter_level().has_value());
    capture.stop();  // idle: harmless
    EXPECT_EQ(backend_->closed_streams, 1);
}

// Routines that fail on every call, standing in for a conversion failure.
class FailingRoutines final : public PcmRoutines {
public:
    std::string name() const override { return "failing"; }
    // Each conversion throws, so any buffer that needs one fails inside the callback.
    void tostereo_into(PcmView, int, double, double, PcmBytes&) const override { throw std::runtime_error("boom"); }
    void tomono_into(PcmView, int, double, double, PcmBytes&) const override { throw std::runtime_error("boom"); }
    void ratecv_into(PcmView, int, int, int, int, RateStatePtr&, PcmBytes&) const override {
        throw std::runtime_error("boom");
    }
};

TEST_F(ScriptedCaptureTest, AFailingConversionAbortsTheStreamWithoutEscapingTheCallback) {
    // One device channel against a stereo capture forces an upmix on every buffer.
    backend_->devices[3].max_input_channels = 1;
    const FailingRoutines failing;
    AudioCapture capture(log_.fn(), backend_, failing);
    ASSERT_TRUE(capture.start(3, 48000, 2));
    const std::size_t lines = log_.lines().size();
    // The exception is caught inside the callback, which returns false to abort instead of letting
    // it reach the library.
    EXPECT_FALSE(backend_->deliver({1, 2})) << "the callback asks the library to abort";
    EXPECT_EQ(log_.lines().size(), lines) << "nothing reaches the log";
    EXPECT_EQ(capture.read_frame(0ms), nullptr);
    EXPECT_TRUE(capture.is_running()) << "the capture stays running until stop";
}

// Records whether each rate conversion was handed a state, around the real soxr routines.
class StateWatchingRoutines final : public PcmRoutines {
public:
    // inner_ is a reference, so the wrapped routines must outlive this object; given_state is
    // mutable because the overrides are const.
    explicit StateWatchingRoutines(const PcmRoutines& inner) : inner_(inner) {}
    std::string name() const override { return "watching"; }
    void tostereo_into(PcmView f, int w, double l, double r, PcmBytes& out) const override {
        inner_.tostereo_into(f, w, l, r, out);
    }
    void tomono_into(PcmView f, int w, double l, double r, PcmBytes& out) const override {
        inner_.tomono_into(f, w, l, r, out);
    }
    void ratecv_into(PcmView f, int w, int ch, int in, int out_rate, RateStatePtr& state,
                     PcmBytes& out) const override {
        // Records whether a state object already existed before the call, then lets the inner
        // routines fill or update it.
        given_state.push_back(state != nullptr);
        inner_.ratecv_into(f, w, ch, in, out_rate, state, out);
    }
    mutable std::vector<bool> given_state;

private:
    const PcmRoutines& inner_;
};

TEST_F(ScriptedCaptureTest, TheRateStateStartsEmptyAtEveryStartAndIsCarriedBetweenBlocks) {
    ASSERT_NE(platform_pcm_routines(), nullptr);
    const StateWatchingRoutines watching(*platform_pcm_routines());
    // Refusing 48000 makes the device open at 44100, so every buffer is resampled.
    backend_->open_failure = [](int rate, int) -> std::optional<std::string> {
        return rate == 48000 ? std::optional<std::string>("Invalid sample rate") : std::nullopt;
    };
    AudioCapture capture(log_.fn(), backend_, watching);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(capture.start(3, 48000, 2));
        std::size_t frames = 0;
        for (int i = 0; i < 3; ++i) {
            // 441 stereo frames of 44100 Hz input become 480 frames at 48000 Hz.
            ASSERT_TRUE(backend_->deliver(std::vector<std::int16_t>(441 * 2, 1000)));
            const PcmBlockPtr block = capture.read_frame(1s);
            ASSERT_NE(block, nullptr);
            frames += block->size() / 4;
        }
        EXPECT_EQ(frames, 3u * 480u) << "the block lengths follow the ratio";
        capture.stop();
    }
    // In each run the first block finds no state and the next two reuse the one it left; the
    // second run starts empty again, so a restart discards the state.
    EXPECT_EQ(watching.given_state, (std::vector<bool>{false, true, true, false, true, true}));
}

TEST_F(ScriptedCaptureTest, ReadersAndTheCallbackShareTheQueueSafely) {
    AudioCapture capture(log_.fn(), backend_);
    ASSERT_TRUE(capture.start(3, 48000, 2));
    std::atomic<bool> done{false};
    std::atomic<bool> reading{false};
    std::atomic<std::size_t> read{0};
    // The thread named writer reads blocks and checks each holds 4 samples, 8 bytes.
    std::thread writer([&] {
        reading = true;
        while (!done.load())
            if (PcmBlockPtr block = capture.read_frame(10ms)) {
                EXPECT_EQ(block->size(), 8u);
                ++read;
            }
    });
    // On a busy machine the writer may get its first turn only after every delivery: let it
    // start, and let it take a block before the queue is drained.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reading && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::size_t delivered = 0;
    for (int i = 0; i < 20000; ++i) {
        // Deliveries can outrun the reader, and blocks arriving at a full queue are dropped, so
        // fewer may be read than delivered.
        backend_->deliver({1, 2, 3, 4});
        ++delivered;
    }
    // Waits, against the same 10 s deadline, until the reader has taken at least one block.
    while (read.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Draining from a third thread while the writer reads is allowed too.
    std::thread drainer([&] { capture.read_frame(0ms); });
    drainer.join();
    // Stop runs while the reader may still be waiting in read_frame; only after it is the reader
    // told to finish.
    capture.stop();
    done = true;
    writer.join();
    EXPECT_LE(read.load(), delivered);
    EXPECT_GT(read.load(), 0u);
}

}  // namespace
}  // namespace quillmere
