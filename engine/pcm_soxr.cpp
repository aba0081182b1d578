// The platform's PCM routines: libsoxr's streaming resampler behind `ratecv`, so that
// consecutive blocks join without clicks and no frames are lost or invented over time.
#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/pcm_routines.h"
#include "engine/pcm_samples.h"

namespace quillmere {

namespace {

void require_width(int width) {
    if (width != PCM_SAMPLE_WIDTH) throw std::invalid_argument("Only 16-bit PCM supported.");
}

soxr_t create_resampler(int channels, int inrate, int outrate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_io_spec_t io_no_dither = io;
    io_no_dither.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_HI_PREC_CLOCK);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(inrate, outrate, static_cast<unsigned>(channels), &error, &io_no_dither, &quality,
                                &runtime);
    if (error != nullptr || handle == nullptr) {
        if (handle != nullptr) soxr_delete(handle);
        throw std::runtime_error(std::string("Cannot create the resampler: ") + (error != nullptr ? error : "unknown"));
    }
    return handle;
}

// One stream's resampler. Its output count follows the input count times the exact ratio:
// the filter's start-up delay is given out as leading silence instead of being trimmed, so
// every block's length is the delivered frame count scaled by the ratio (within a frame).
class SoxrRateState final : public RateState {
public:
    SoxrRateState(int channels, int inrate, int outrate)
        : handle_(create_resampler(channels, inrate, outrate)), channels_(channels), inrate_(inrate),
          outrate_(outrate) {}
    ~SoxrRateState() override { soxr_delete(handle_); }
    SoxrRateState(const SoxrRateState&) = delete;
    SoxrRateState& operator=(const SoxrRateState&) = delete;

    bool matches(int channels, int inrate, int outrate) const {
        return channels == channels_ && inrate == inrate_ && outrate == outrate_;
    }

    void process(const std::uint8_t* input, std::size_t frames, PcmBytes& out) {
        const std::size_t frame_bytes = static_cast<std::size_t>(channels_) * 2;
        frames_in_ += frames;
        const std::uint64_t expected = frames_in_ * static_cast<std::uint64_t>(outrate_) / static_cast<std::uint64_t>(inrate_);
        const std::uint64_t pad = output_started_ || expected <= frames_out_ ? 0 : expected - frames_out_;
        std::size_t capacity = static_cast<std::size_t>(pad) + frames * static_cast<std::size_t>(outrate_) /
                                                                    static_cast<std::size_t>(inrate_) + 64;
        out.resize(capacity * frame_bytes);

        std::size_t consumed = 0;
        std::size_t written = 0;
        for (;;) {
            std::size_t idone = 0;
            std::size_t odone = 0;
            const std::size_t space = capacity - written;
            const soxr_error_t error = soxr_process(handle_, input + consumed * frame_bytes, frames - consumed, &idone,
                                                    out.data() + written * frame_bytes, space, &odone);
            if (error != nullptr) throw std::runtime_error(std::string("Resampler failure: ") + error);
            consumed += idone;
            written += odone;
            if (consumed >= frames && odone < space) break;
            if (written == capacity) {
                capacity *= 2;
                out.resize(capacity * frame_bytes);
            }
        }

        std::size_t leading = 0;
        if (!output_started_) {
            // Until the filter gives its first frame, keep the count where the ratio says.
            const std::uint64_t have = frames_out_ + written;
            leading = expected > have ? static_cast<std::size_t>(expected - have) : 0;
            if (leading > 0) {
                if ((written + leading) * frame_bytes > out.size()) out.resize((written + leading) * frame_bytes);
                std::memmove(out.data() + leading * frame_bytes, out.data(), written * frame_bytes);
                std::memset(out.data(), 0, leading * frame_bytes);
            }
            if (written > 0) output_started_ = true;
        }
        const std::size_t total = written + leading;
        frames_out_ += total;
        out.resize(total * frame_bytes);
    }

private:
    soxr_t handle_;
    int channels_;
    int inrate_;
    int outrate_;
    std::uint64_t frames_in_ = 0;
    std::uint64_t frames_out_ = 0;
    bool output_started_ = false;
};

class SoxrRoutines final : public PcmRoutines {
public:
    std::string name() const override { return "soxr"; }

    void tostereo_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out) const override {
        require_width(width);
        PcmFallback::tostereo_into(fragment, width, lfactor, rfactor, out);
    }
    void tomono_into(PcmView fragment, int width, double lfactor, double rfactor, PcmBytes& out) const override {
        require_width(width);
        PcmFallback::tomono_into(fragment, width, lfactor, rfactor, out);
    }

    void ratecv_into(PcmView fragment, int width, int channels, int inrate, int outrate, RateStatePtr& state,
                     PcmBytes& out) const override {
        require_width(width);
        if (inrate == outrate) {
            out.assign(fragment.begin(), fragment.end());
            state.reset();
            return;
        }
        pcm_detail::require_whole_samples(fragment);
        if (channels <= 0) {
            out.assign(fragment.begin(), fragment.end());
            state.reset();
            return;
        }
        if (inrate <= 0 || outrate <= 0) throw std::domain_error("Sample rate must be positive in rate conversion.");
        auto* stream = dynamic_cast<SoxrRateState*>(state.get());
        if (stream == nullptr || !stream->matches(channels, inrate, outrate)) {
            state = std::make_unique<SoxrRateState>(channels, inrate, outrate);
            stream = static_cast<SoxrRateState*>(state.get());
        }
        const std::size_t frames = fragment.size() / 2 / static_cast<std::size_t>(channels);
        if (frames == 0) {
            out.clear();
            return;
        }
        stream->process(fragment.data(), frames, out);
    }
};

const PcmRoutines* probe_soxr() {
    try {
        SoxrRateState probe(2, 44100, 48000);
    } catch (const std::exception&) {
        return nullptr;
    }
    static const SoxrRoutines routines;
    return &routines;
}

}  // namespace

const PcmRoutines* platform_pcm_routines() {
    static const PcmRoutines* const routines = probe_soxr();
    return routines;
}

}  // namespace quillmere
