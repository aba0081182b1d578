/*
 * Implements the program's own 16-bit PCM conversions and the choice between them and the platform
 * set. PcmFallback does the arithmetic on little-endian samples through the pcm_detail helpers,
 * with the `_into` forms doing the work and the value forms wrapping them. FallbackRoutines
 * exposes the same functions as a PcmRoutines whose rate state is always cleared. pcm_routines
 * asks platform_pcm_routines first and uses this set only when that gives none.
 */
#include <algorithm>
#include <stdexcept>

#include "engine/pcm_routines.h"
#include "engine/pcm_samples.h"

namespace quillmere {

using pcm_detail::_clamp_int16;
using pcm_detail::put_sample;
using pcm_detail::require_whole_samples;
using pcm_detail::sample_at;

namespace {

// Checked first in every routine, so a wrong width throws even for an empty fragment or equal
// rates.
void require_width(int width) {
    if (width != PCM_SAMPLE_WIDTH) throw std::invalid_argument("Only 16-bit PCM supported in fallback.");
}

// Real-number product truncated toward zero (so -1.5 becomes -1), then clamped.
int scaled(double value) { return _clamp_int16(static_cast<long long>(value)); }

// Holds no data; every call forwards to PcmFallback.
class FallbackRoutines final : public PcmRoutines {
public:
    std::string name() const override { return "fallback"; }
    void tostereo_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out) const override {
        PcmFallback::tostereo_into(fragment, width, lfactor, rfactor, out);
    }
    void tomono_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out) const override {
        PcmFallback::tomono_into(fragment, width, lfactor, rfactor, out);
    }
    void ratecv_into(PcmView fragment, int width, int channels, int inrate, int outrate, RateStatePtr& state,
                     PcmBytes& out) const override {
        PcmFallback::ratecv_into(fragment, width, channels, inrate, outrate, out);
        // Each block is converted on its own, so any state handed in is discarded and none goes
        // back; the next call starts afresh.
        state.reset();
    }
};

}  // namespace

void PcmFallback::tostereo_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out) {
    require_width(width);
    require_whole_samples(fragment);
    const std::size_t samples = fragment.size() / 2;
    // Two output samples of 2 bytes per input sample: 3 input samples give 12 bytes.
    out.resize(samples * 4);
    std::uint8_t* dst = out.data();
    if (lfactor == 1.0 && rfactor == 1.0) {  // the capture's up-mix: each sample twice, exactly
        // Copying the two bytes equals scaling by 1.0, since any 16-bit sample already fits.
        for (std::size_t i = 0; i < samples; ++i, dst += 4) {
            dst[0] = dst[2] = fragment[2 * i];
            dst[1] = dst[3] = fragment[2 * i + 1];
        }
        return;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        const double s = sample_at(fragment, i);
        // A factor above 1 can leave the 16-bit range; scaled clamps the product, so 20000 × 2.0
        // is written as 32767.
        put_sample(dst, scaled(s * lfactor));
        put_sample(dst + 2, scaled(s * rfactor));
        dst += 4;
    }
}

void PcmFallback::tomono_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out) {
    require_width(width);
    require_whole_samples(fragment);
    const std::size_t samples = fragment.size() / 2;
    // One output sample per pair of input samples, rounded up: 5 samples give 3 output samples, 6
    // bytes, the odd last sample paired with a silent right.
    out.resize((samples + 1) / 2 * 2);
    std::uint8_t* dst = out.data();
    if (lfactor == 0.5 && rfactor == 0.5) {
        // The capture's down-mix in whole numbers: halving the sum and truncating toward zero
        // is what integer division does, and the result always fits.
        for (std::size_t i = 0; i < samples; i += 2, dst += 2) {
            const int right = i + 1 < samples ? sample_at(fragment, i + 1) : 0;
            // With integer division, left 3 and right -4 give -1 / 2, which is 0, just as
            // truncating -0.5 toward zero gives in the general path.
            put_sample(dst, (sample_at(fragment, i) + right) / 2);
        }
        return;
    }
    for (std::size_t i = 0; i < samples; i += 2) {
        const double left = sample_at(fragment, i);
        const double right = i + 1 < samples ? sample_at(fragment, i + 1) : 0;
        // Factors summing above 1 can leave the range; scaled truncates, then clamps, so 0.7 ×
        // 30000 + 0.7 × 30000 is written as 32767.
        put_sample(dst, scaled(left * lfactor + right * rfactor));
        dst += 2;
    }
}

void PcmFallback::ratecv_into(PcmView fragment, int width, int channels, int inrate, int outrate, PcmBytes& out) {
    require_width(width);
    // Equal rates return a byte copy before the sample check, so an odd-length fragment passes
    // through unchanged here.
    if (inrate == outrate) {
        out.assign(fragment.begin(), fragment.end());
        return;
    }
    require_whole_samples(fragment);
    // A channel count of zero or less forms no frames, so the fragment comes back as it is.
    if (channels <= 0) {
        out.assign(fragment.begin(), fragment.end());
        return;
    }
    if (inrate == 0 || outrate == 0) throw std::domain_error("Sample rate of 0 in rate conversion.");
    const auto ch = static_cast<std::size_t>(channels);
    // Samples after the last whole frame are dropped: 7 samples in stereo make 3 frames.
    const std::size_t frames = fragment.size() / 2 / ch;
    if (frames == 0) {
        out.clear();
        return;
    }
    const double ratio = static_cast<double>(outrate) / static_cast<double>(inrate);
    // Floored and never below 1: 5 frames from 48000 to 24000 give 2, and a single frame gives 1
    // rather than 0.
    const auto new_frames =
        std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(frames) * ratio));
    out.resize(new_frames * ch * 2);
    std::uint8_t* dst = out.data();
    for (std::size_t i = 0; i < new_frames; ++i) {
        // Each output frame reads the input at i ÷ ratio; from 24000 to 48000, output frame 1 sits
        // at 0.5, halfway between input frames 0 and 1.
        const double src_pos = static_cast<double>(i) / ratio;
        const auto left_index = static_cast<std::size_t>(src_pos);
        const double frac = src_pos - static_cast<double>(left_index);
        // The right neighbour is held at the last input frame: with 3 frames doubled, output frame
        // 5 at 2.5 uses frame 2 on both sides and repeats it.
        const std::size_t right_index = std::min(left_index + 1, frames - 1);
        for (std::size_t c = 0; c < ch; ++c) {
            const double left = sample_at(fragment, left_index * ch + c);
            const double right = sample_at(fragment, right_index * ch + c);
            // The interpolated value is truncated toward zero and clamped, like the products of
            // the other routines.
            put_sample(dst, scaled(left + (right - left) * frac));
            dst += 2;
        }
    }
}

PcmBytes PcmFallback::tostereo(PcmView fragment, int width, double lfactor, double rfactor) {
    PcmBytes out;
    tostereo_into(fragment, width, lfactor, rfactor, out);
    return out;
}

PcmBytes PcmFallback::tomono(PcmView fragment, int width, double lfactor, double rfactor) {
    PcmBytes out;
    tomono_into(fragment, width, lfactor, rfactor, out);
    return out;
}

// `state` is taken and dropped unread; result.state stays empty.
RatecvResult PcmFallback::ratecv(PcmView fragment, int width, int channels, int inrate, int outrate,
                                 RateStatePtr /*state*/) {
    RatecvResult result;
    ratecv_into(fragment, width, channels, inrate, outrate, result.fragment);
    return result;
}

const PcmRoutines& fallback_pcm_routines() {
    static const FallbackRoutines routines;
    return routines;
}

PcmBytes PcmRoutines::tostereo(PcmView fragment, int width, double lfactor, double rfactor) const {
    PcmBytes out;
    tostereo_into(fragment, width, lfactor, rfactor, out);
    return out;
}

PcmBytes PcmRoutines::tomono(PcmView fragment, int width, double lfactor, double rfactor) const {
    PcmBytes out;
    tomono_into(fragment, width, lfactor, rfactor, out);
    return out;
}

RatecvResult PcmRoutines::ratecv(PcmView fragment, int width, int channels, int inrate, int outrate,
                                 RateStatePtr state) const {
    RatecvResult result;
    ratecv_into(fragment, width, channels, inrate, outrate, state, result.fragment);
    // The routine may replace or clear `state` through its reference; whatever it leaves is handed
    // back for the next block of the stream.
    result.state = std::move(state);
    return result;
}

// platform_pcm_routines settles its answer once, so every call picks the same set.
const PcmRoutines& pcm_routines() {
    const PcmRoutines* platform = platform_pcm_routines();
    return platform != nullptr ? *platform : fallback_pcm_routines();
}

}  // namespace quillmere
