// The two PCM routine sets: the program's own arithmetic, and the soxr-backed set whose
// resampler carries its state from block to block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/pcm_routines.h"
#include "engine/pcm_samples.h"

namespace quillmere {
namespace {

using Samples = std::vector<int>;

// Packs each int as a 16-bit little-endian sample; the cast to uint16_t wraps negatives to two's
// complement, so -3 becomes 0xFFFD and is stored FD FF.
PcmBytes bytes_of(const Samples& samples) {
    PcmBytes out;
    for (int s : samples) {
        const auto bits = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return out;
}

// Inverse of bytes_of: joins each low/high pair and reinterprets it as signed, so FD FF reads back
// as -3; a trailing odd byte is dropped.
Samples samples_of(const PcmBytes& bytes) {
    Samples out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
    return out;
}

struct MixCase {
    Samples input;
    double lfactor;
    double rfactor;
    Samples expected;
};

// Each mono sample becomes a left/right pair scaled by its factor: -3 at 0.5 gives -1.5, truncated
// to -1 rather than -2; 30000 at 2.0 gives 60000, clamped to 32767.
TEST(PcmFallbackTest, ToStereoTruncatesTowardZeroAndClamps) {
    const std::vector<MixCase> cases{
        {{5, -3}, 1.0, 1.0, {5, 5, -3, -3}},
        {{-3}, 0.5, 1.0, {-1, -3}},
        {{}, 1.0, 1.0, {}},
        {{30000, -30000}, 2.0, 1.0, {32767, 30000, -32768, -30000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samples_of(PcmFallback::tostereo(bytes_of(c.input), 2, c.lfactor, c.rfactor)), c.expected)
            << "first input sample " << (c.input.empty() ? 0 : c.input[0]);
    }
}

TEST(PcmFallbackTest, ToMonoTruncatesTowardZeroAndClamps) {
    // Each output is the weighted sum of a left/right pair, truncated toward zero and clamped:
    // (1,0) at 0.5 gives 0.5, so 0; (-3,0) gives -1.5, so -1; 30000+30000 at 1.0 clamps to 32767.
    const std::vector<MixCase> cases{
        {{1, 0}, 0.5, 0.5, {0}},
        {{-1, 0}, 0.5, 0.5, {0}},
        {{-3, 0}, 0.5, 0.5, {-1}},
        {{32767, 32767}, 0.5, 0.5, {32767}},
        {{-32768, -32768}, 0.5, 0.5, {-32768}},
        {{100, 200, 300}, 0.5, 0.5, {150, 150}},  // an odd last sample pairs with 0
        {{30000, 30000}, 1.0, 1.0, {32767}},
        {{-30000, -30000}, 1.0, 1.0, {-32768}},
        {{}, 0.5, 0.5, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samples_of(PcmFallback::tomono(bytes_of(c.input), 2, c.lfactor, c.rfactor)), c.expected)
            << "first input sample " << (c.input.empty() ? 0 : c.input[0]);
    }
}

TEST(PcmFallbackTest, ClampLimitsToSixteenBits) {
    const std::vector<std::pair<long long, int>> cases{
        {40000, 32767}, {-40000, -32768}, {5, 5}, {32767, 32767}, {-32768, -32768}};
    // Values inside the 16-bit range pass through; anything beyond is pinned to the nearest limit.
    for (const auto& [value, expected] : cases) EXPECT_EQ(pcm_detail::_clamp_int16(value), expected) << value;
}

struct RateCase {
    std::string name;
    Samples input;
    int channels;
    int inrate;
    int outrate;
    Samples expected;
};

// Each call starts and ends with no state. For 44.1k to 48k the second output lies 44100/48000 =
// 0.91875 of the way from 0 to 100, giving 91; for 48k to 44.1k it lies 1.088 frames in, giving
// 108. The last stereo frame repeats because there is no later frame to lean toward.
TEST(PcmFallbackTest, RatecvInterpolatesEachFragmentOnItsOwn) {
    const std::vector<RateCase> cases{
        {"44.1k to 48k", {0, 100}, 1, 44100, 48000, {0, 91}},
        {"48k to 44.1k", {0, 100, 200}, 1, 48000, 44100, {0, 108}},
        {"22.05k to 44.1k stereo", {10, -10, 20, -20}, 2, 22050, 44100, {10, -10, 15, -15, 20, -20, 20, -20}},
        {"empty", {}, 1, 44100, 48000, {}},
        {"one sample at two channels", {7}, 2, 44100, 48000, {}},
        {"a single frame stays single", {42}, 1, 48000, 44100, {42}},
        {"no channels leaves it alone", {1, 2, 3}, 0, 44100, 48000, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        RatecvResult result = PcmFallback::ratecv(bytes_of(c.input), 2, c.channels, c.inrate, c.outrate, nullptr);
        EXPECT_EQ(samples_of(result.fragment), c.expected) << c.name;
        EXPECT_EQ(result.state, nullptr) << c.name;
    }
}

// Input is frames*4 bytes, since each stereo frame holds two 2-byte samples; 441 frames is 10 ms
// and becomes 480, and 512*48000/44100 is about 557.3, giving 557.
TEST(PcmFallbackTest, RatecvFrameCounts) {
    const std::vector<std::tuple<std::size_t, int, int, std::size_t>> cases{
        {441, 44100, 48000, 480}, {512, 44100, 48000, 557}, {480, 48000, 44100, 441}, {1, 48000, 44100, 1}};
    for (const auto& [frames, inrate, outrate, expected] : cases) {
        const PcmBytes input(frames * 4, 0);
        EXPECT_EQ(PcmFallback::ratecv(input, 2, 2, inrate, outrate, nullptr).fragment.size(), expected * 4)
            << frames << " frames " << inrate << " -> " << outrate;
    }
}

// With equal rates the fragment comes back byte for byte, even at an odd length that the
// converting path refuses.
TEST(PcmFallbackTest, RatecvAtEqualRatesReturnsTheFragmentUnread) {
    const PcmBytes odd{1, 2, 3};
    RatecvResult result = PcmFallback::ratecv(odd, 2, 1, 48000, 48000, nullptr);
    EXPECT_EQ(result.fragment, odd);
    EXPECT_EQ(result.state, nullptr);
}

// Widths 1, 3 and 4 are refused with one fixed message, even by ratecv at equal rates, which would
// otherwise return the input untouched.
TEST(PcmFallbackTest, RejectsOtherWidthsAndOddLengths) {
    const PcmBytes four{0, 0, 0, 0};
    for (int width : {1, 3, 4}) {
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { PcmFallback::tostereo(four, width, 1, 1); },
                 [&] { PcmFallback::tomono(four, width, 0.5, 0.5); },
                 [&] { PcmFallback::ratecv(four, width, 1, 48000, 48000, nullptr); },
             }) {
            try {
                call();
                ADD_FAILURE() << "width " << width << " accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "Only 16-bit PCM supported in fallback.");
            }
        }
    }
    // Three bytes hold a sample and a half; at width 2 this is refused unless the rates are equal.
    const PcmBytes odd{1, 2, 3};
    EXPECT_THROW(PcmFallback::tostereo(odd, 2, 1, 1), std::invalid_argument);
    EXPECT_THROW(PcmFallback::tomono(odd, 2, 0.5, 0.5), std::invalid_argument);
    EXPECT_THROW(PcmFallback::ratecv(odd, 2, 1, 44100, 48000, nullptr), std::invalid_argument);
}

TEST(PcmRoutinesTest, TheSoxrSetIsPresentAndServes) {
    ASSERT_NE(platform_pcm_routines(), nullptr);
    // The soxr set must be the one pcm_routines() hands out, compared by address.
    EXPECT_EQ(&pcm_routines(), platform_pcm_routines());
    EXPECT_EQ(pcm_routines().name(), "soxr");
}

// A 1 kHz tone at the given rate, `frames` long, starting at frame `first`.
Samples tone(int rate, std::size_t first, std::size_t frames, int channels, double amplitude = 16000.0) {
    Samples out;
    for (std::size_t i = first; i < first + frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate);
        // Left is the sine and right its negation, so after resampling the test can check that the
        // channels stay paired.
        for (int c = 0; c < channels; ++c) out.push_back(static_cast<int>(std::lround(c == 0 ? value : -value)));
    }
    return out;
}

// Feeds one continuous tone to the soxr set in uneven blocks, passing each returned state into the
// next call.
TEST(SoxrRoutinesTest, BlocksJoinWithoutClicksAndKeepTheirCount) {
    const PcmRoutines& soxr = *platform_pcm_routines();
    RateStatePtr state;
    Samples joined;
    std::size_t fed = 0;
    // Uneven block sizes, as a real device delivers them.
    for (std::size_t frames : {7u, 441u, 512u, 1u, 1024u, 333u, 441u, 441u, 2048u, 100u}) {
        // The state is moved in and the new one taken from the result, so the resampler's history
        // follows the stream across blocks.
        RatecvResult result = soxr.ratecv(bytes_of(tone(44100, fed, frames, 2)), 2, 2, 44100, 48000, std::move(state));
        state = std::move(result.state);
        ASSERT_NE(state, nullptr);
        fed += frames;
        const Samples out = samples_of(result.fragment);
        joined.insert(joined.end(), out.begin(), out.end());
        // Frames kept so far must stay within one of fed*48000/44100; after the first 7 frames
        // that is about 7.6, so no block gains or loses samples.
        EXPECT_NEAR(static_cast<double>(joined.size() / 2), static_cast<double>(fed) * 48000.0 / 44100.0, 1.0)
            << "after " << fed << " frames";
    }
    // After the start-up delay (silence, then the filter settling on the tone) the output is
    // the same tone, continuous across every join: no step between neighbours is larger than
    // the tone's own slope allows.
    const double max_step = 16000.0 * 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    // Skips the first 1200 frames, 25 ms at 48 kHz, to pass the start-up delay, then moves one
    // stereo frame, two samples, at a time.
    for (std::size_t i = 2 * 1200; i + 2 < joined.size(); i += 2) {
        // max_step, about 2094, is the steepest one-frame change a 1 kHz sine of amplitude 16000
        // makes at 48 kHz; the 2% margin allows for rounding.
        EXPECT_LE(std::abs(joined[i + 2] - joined[i]), max_step * 1.02) << "left, frame " << i / 2;
        // Right must stay the negation of left to within 2, so the two channels have not drifted
        // against each other.
        EXPECT_NEAR(joined[i + 1], -joined[i], 2) << "right mirrors left, frame " << i / 2;
    }
}

TEST(SoxrRoutinesTest, EqualRatesEmptyInputAndWidthChecks) {
    const PcmRoutines& soxr = *platform_pcm_routines();
    const PcmBytes odd{1, 2, 3};
    // Equal rates return the input and no state, as in the fallback set.
    RatecvResult same = soxr.ratecv(odd, 2, 1, 48000, 48000, nullptr);
    EXPECT_EQ(same.fragment, odd);
    EXPECT_EQ(same.state, nullptr);

    RatecvResult first = soxr.ratecv(bytes_of(tone(44100, 0, 441, 1)), 2, 1, 44100, 48000, nullptr);
    RateState* kept = first.state.get();
    // An empty block must hand back the very same state object, not a new one.
    RatecvResult empty = soxr.ratecv(PcmBytes{}, 2, 1, 44100, 48000, std::move(first.state));
    EXPECT_TRUE(empty.fragment.empty());
    EXPECT_EQ(empty.state.get(), kept) << "an empty block keeps the stream's state";

    // A change of format starts a fresh stream instead of feeding the old one.
    RatecvResult stereo = soxr.ratecv(bytes_of(tone(44100, 0, 441, 2)), 2, 2, 44100, 48000, std::move(empty.state));
    // Checked by size only: 441 stereo frames must give 480 frames of 4 bytes, give or take one.
    EXPECT_NEAR(static_cast<double>(stereo.fragment.size() / 4), 480.0, 1.0);

    EXPECT_THROW(soxr.ratecv(odd, 2, 1, 44100, 48000, nullptr), std::invalid_argument);
    EXPECT_THROW(soxr.tostereo(PcmBytes{0, 0}, 3, 1, 1), std::invalid_argument);
    // Mixing truncates as the fallback does: -3 at 0.5 gives -1.
    EXPECT_EQ(samples_of(soxr.tomono(bytes_of({-3, 0}), 2, 0.5, 0.5)), Samples{-1});
    EXPECT_EQ(samples_of(soxr.tostereo(bytes_of({5}), 2, 1, 1)), (Samples{5, 5}));
}

}  // namespace
}  // namespace quillmere
