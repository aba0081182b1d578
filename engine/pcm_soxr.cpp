// The platform's PCM routines: libsoxr's streaming resampler behind `ratecv`, so that
// consecutive blocks join without clicks and no frames are lost or invented over time.
#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/pcm_routines.h"
#include "engine/pcm_samples.h"

namespace quillmere {

// Fragments are little-endian; the resampler reads and writes the host's order.
static_assert(std::endian::native == std::endian::little);

namespace {

void require_width(int width) {
    if (width != PCM_SAMPLE_WIDTH) throw std::invalid_argument("Only 16-bit PCM supported.");
}

// Smaller transforms than the library's defaults: the resampler then gives its output in
// bursts of a few milliseconds instead of tens, which keeps the smoothing delay short.
soxr_t create_resampler(int channels, int inrate, int outrate) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // the same input always gives the same output
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_HI_PREC_CLOCK);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 8;
    soxr_error_t error = nullptr;
    soxr_t handle =
        soxr_create(inrate, outrate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (error != nullptr || handle == nullptr) {
        if (handle != nullptr) soxr_delete(handle);
        throw std::runtime_error(std::string("Cannot create the resampler: ") + (error != nullptr ? error : "unknown"));
    }
    return handle;
}

class Resampler {
public:
    Resampler(int channels, int inrate, int outrate) : handle_(create_resampler(channels, inrate, outrate)) {}
    ~Resampler() { soxr_delete(handle_); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Feeds `frames` frames and appends every frame the resampler gives to `out` (as samples).
    void feed(const std::int16_t* input, std::size_t frames, std::size_t channels, std::size_t expected,
              std::vector<std::int16_t>& out) {
        std::size_t consumed = 0;
        std::size_t room = expected + 64;
        for (;;) {
            const std::size_t start = out.size();
            out.resize(start + room * channels);
            std::size_t idone = 0;
            std::size_t odone = 0;
            const soxr_error_t error = soxr_process(handle_, input + consumed * channels, frames - consumed, &idone,
                                                    out.data() + start, room, &odone);
            out.resize(start + odone * channels);
            if (error != nullptr) throw std::runtime_error(std::string("Resampler failure: ") + error);
            consumed += idone;
            if (consumed >= frames && odone < room) return;
            room *= 2;
        }
    }

private:
    soxr_t handle_;
};

constexpr std::uint64_t output_frames(std::uint64_t input_frames, int inrate, int outrate) {
    return input_frames * static_cast<std::uint64_t>(outrate) / static_cast<std::uint64_t>(inrate);
}

// One stream's resampler with an output queue in front of it. The resampler gives its output
// in bursts; the queue starts with as much silence as the longest gap between bursts, so that
// every block can be given exactly the frames the ratio owes: after n input frames, exactly
// floor(n × outrate ÷ inrate) output frames have gone out, block by block, for as long as the
// stream runs, and the sound itself is continuous across blocks.
class SoxrRateState final : public RateState {
public:
    SoxrRateState(int channels, int inrate, int outrate)
        : resampler_(channels, inrate, outrate), channels_(channels), inrate_(inrate), outrate_(outrate) {}

    bool matches(int channels, int inrate, int outrate) const {
        return channels == channels_ && inrate == inrate_ && outrate == outrate_;
    }

    void process(const std::uint8_t* input, std::size_t frames, PcmBytes& out) {
        const auto ch = static_cast<std::size_t>(channels_);
        if (!primed_) {
            queue_.assign(start_delay() * ch, 0);
            primed_ = true;
        }
        // Whole-sample reads: the fragment may not be aligned for int16 access.
        samples_in_.resize(frames * ch);
        std::memcpy(samples_in_.data(), input, frames * ch * 2);

        frames_in_ += frames;
        const std::uint64_t owed_total = output_frames(frames_in_, inrate_, outrate_);
        const auto owed = static_cast<std::size_t>(owed_total - frames_out_);
        resampler_.feed(samples_in_.data(), frames, ch, owed, queue_);

        std::size_t queued = queue_.size() / ch - head_;
        if (queued < owed) {
            // A longer gap than any seen at the start: give silence rather than fall behind.
            queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(head_ * ch), (owed - queued) * ch, 0);
            queued = owed;
        }
        out.resize(owed * ch * 2);
        std::memcpy(out.data(), queue_.data() + head_ * ch, owed * ch * 2);
        head_ += owed;
        frames_out_ = owed_total;
        if (head_ * 2 > queued) {  // keep the queue short without allocating
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_ * ch));
            head_ = 0;
        }
    }

private:
    // How far the resampler's output can fall behind the ratio: found by running an identical
    // resampler on silence in tiny blocks, so that the input left over inside it takes every
    // value and the worst gap between its bursts shows within a few bursts, whatever block
    // sizes the stream brings later.
    std::size_t start_delay() const {
        const auto ch = static_cast<std::size_t>(channels_);
        constexpr std::size_t block = 16;
        Resampler probe(channels_, inrate_, outrate_);
        const std::vector<std::int16_t> silence(block * ch, 0);
        std::vector<std::int16_t> sink;
        const auto min_input = static_cast<std::uint64_t>(inrate_) / 10;  // 0.1 s
        const auto max_input = static_cast<std::uint64_t>(inrate_) * 5;   // 5 s
        std::uint64_t fed = 0;
        std::uint64_t given = 0;
        std::uint64_t longest = 0;
        int bursts = 0;
        while ((fed < min_input || bursts < 16) && fed < max_input) {
            fed += block;
            const std::uint64_t owed = output_frames(fed, inrate_, outrate_);
            sink.clear();
            probe.feed(silence.data(), block, ch, static_cast<std::size_t>(owed - std::min(owed, given)), sink);
            if (!sink.empty()) ++bursts;
            given += sink.size() / ch;
            if (owed > given) longest = std::max(longest, owed - given);
        }
        // Plus what one probe block is worth at the output, and a frame for rounding.
        return static_cast<std::size_t>(longest + output_frames(block, inrate_, outrate_) + 2);
    }

    Resampler resampler_;
    int channels_;
    int inrate_;
    int outrate_;
    bool primed_ = false;
    std::uint64_t frames_in_ = 0;
    std::uint64_t frames_out_ = 0;
    std::vector<std::int16_t> samples_in_;
    std::vector<std::int16_t> queue_;  // resampled frames not yet given out, from head_ on
    std::size_t head_ = 0;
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
