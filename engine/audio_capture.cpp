#include "engine/audio_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <time.h>

#include "engine/audio_library.h"
#include "engine/pcm_samples.h"

namespace quillmere {

namespace {

// Named in the "not available" line when no library could be made at all.
constexpr const char* AUDIO_LIBRARY_NAME = "PortAudio";

// Blocks live in the queue (64), then in an encoder's backlog (64 more while one encoder
// stalls), plus the few the writer holds; beyond that the callback has to allocate.
constexpr std::size_t POOL_BLOCKS = 2 * PcmBlockQueue::CAPACITY + 16;

// Room reserved per block up front: 0.1 s in the larger of the two formats.
constexpr double RESERVED_SECONDS = 0.1;

constexpr double METER_INTERVAL_SECONDS = 0.2;

// The stored level that means "none" (an empty or silent block).
constexpr double NO_LEVEL = std::numeric_limits<double>::quiet_NaN();

// Monotonic, so that a wall-clock step cannot hold the level still for the size of the step.
// The callback reads it for every block; where the system offers a coarse clock (a few
// milliseconds' resolution, plenty for a 0.2 s interval) that read costs a fraction.
double monotonic_seconds() {
#if defined(CLOCK_MONOTONIC_COARSE)
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<int> set_or_none(std::optional<int> value) {
    if (value && *value != 0) return value;
    return std::nullopt;
}

std::optional<int> whole_rate(double rate) {
    if (!std::isfinite(rate) || rate < 1.0 || rate > 10'000'000.0) return std::nullopt;
    return static_cast<int>(rate);
}

}  // namespace

int pick_input_channels(std::optional<int> target_channels, std::optional<int> max_channels, const LogFn& log_fn) {
    int channels = set_or_none(target_channels).value_or(2);
    if (const auto max = set_or_none(max_channels)) {
        if (*max < channels) {
            if (log_fn) log_fn("Input channels reduced to " + std::to_string(*max) + " for selected mic.");
            channels = *max;
        }
        channels = std::min(channels, 2);
    }
    return std::max(1, channels);
}

namespace capture_detail {

std::vector<StreamFormat> _candidate_stream_formats(std::optional<int> preferred_rate,
                                                    std::optional<int> fallback_rate, int channels) {
    std::vector<StreamFormat> formats;
    for (const std::optional<int> rate : {set_or_none(preferred_rate), set_or_none(fallback_rate),
                                          std::optional<int>(44100), std::optional<int>(48000)}) {
        if (!rate) continue;
        const StreamFormat format{*rate, channels};
        if (std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
    }
    return formats;
}

std::optional<double> _peak_dbfs(PcmView payload) {
    const std::size_t samples = payload.size() / 2;
    int peak = 0;
    for (std::size_t i = 0; i < samples; ++i) peak = std::max(peak, std::abs(pcm_detail::sample_at(payload, i)));
    if (peak == 0) return std::nullopt;
    return 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
}

}  // namespace capture_detail

using capture_detail::_candidate_stream_formats;
using capture_detail::_peak_dbfs;

AudioCapture::AudioCapture(LogFn log_fn) : AudioCapture(std::move(log_fn), AudioLibrary::current()) {}

AudioCapture::AudioCapture(LogFn log_fn, std::shared_ptr<AudioBackend> backend, const PcmRoutines& routines)
    : log_(std::move(log_fn)), backend_(std::move(backend)), routines_(routines), pool_(POOL_BLOCKS),
      meter_value_(NO_LEVEL) {}

// Quietly: the log function's receiver may be gone by now.
AudioCapture::~AudioCapture() { halt(false); }

bool AudioCapture::start(int mic_device, int target_rate, int target_channels) {
    // Callers stop first; a stream still open here would race the settings below.
    if (stream_) stop();
    if (!backend_) {
        log_(std::string(AUDIO_LIBRARY_NAME) + " not available; cannot capture audio.");
        return false;
    }

    std::optional<AudioDeviceInfo> info;
    std::optional<int> default_rate;
    std::optional<int> max_channels;
    try {
        info = backend_->device_info(mic_device);
        default_rate = whole_rate(info->default_sample_rate);
        max_channels = set_or_none(info->max_input_channels);
    } catch (...) {
        info.reset();
        default_rate.reset();
        max_channels.reset();
    }

    const std::string label = info && !info->name.empty() ? info->name : std::to_string(mic_device);
    {
        const std::lock_guard guard(health_lock_);
        watching_ = false;
        device_label_ = label;
        ended_reason_.reset();
    }

    target_rate_ = set_or_none(target_rate);
    target_channels_ = set_or_none(target_channels);
    const int channels = pick_input_channels(target_channels_.value_or(2), max_channels, log_);
    const int preferred_rate = target_rate_ ? *target_rate_ : default_rate.value_or(44100);

    std::string last_failure;
    for (const StreamFormat& format : _candidate_stream_formats(preferred_rate, default_rate, channels)) {
        input_rate_ = format.rate;
        input_channels_ = format.channels;
        rate_state_.reset();
        prepare_conversion();
        last_delivery_.store(monotonic_seconds(), std::memory_order_relaxed);
        try {
            auto stream = backend_->open_input(mic_device, format.rate, format.channels, sink_);
            stream->start();
            stream_ = std::move(stream);
            break;
        } catch (const std::exception& failure) {
            last_failure = failure.what();
        }
    }
    if (!stream_) {
        input_rate_.reset();
        input_channels_.reset();
        log_("Failed to start capture: " + last_failure);
        return false;
    }

    {
        // A stream that ended at once has said so already; the watch still reports it.
        const std::lock_guard guard(health_lock_);
        watching_ = true;
    }
    log_("Capturing from " + label + " (" + std::to_string(*input_rate_) + " Hz, " + std::to_string(*input_channels_) +
         " ch) -> (" + std::to_string(target_rate) + " Hz, " + std::to_string(target_channels) + " ch)");
    return true;
}

void AudioCapture::prepare_conversion() {
    const int in_channels = input_channels_.value_or(target_channels_.value_or(2));
    const int out_channels = target_channels_.value_or(in_channels);
    const int in_rate = input_rate_.value_or(target_rate_.value_or(44100));
    const int out_rate = target_rate_.value_or(in_rate);

    mix_ = in_channels == 1 && out_channels == 2   ? ChannelMix::to_stereo
           : in_channels == 2 && out_channels == 1 ? ChannelMix::to_mono
                                                   : ChannelMix::none;
    convert_rate_ = in_rate != out_rate;
    convert_channels_ = out_channels;
    convert_in_rate_ = in_rate;
    convert_out_rate_ = out_rate;

    const auto bytes_for = [](int rate, int channels) {
        return static_cast<std::size_t>(RESERVED_SECONDS * rate) * static_cast<std::size_t>(std::max(channels, 2)) *
               PCM_SAMPLE_WIDTH;
    };
    const std::size_t reserved = std::max(bytes_for(in_rate, in_channels), bytes_for(out_rate, out_channels));
    silence_.reserve(reserved);
    mixed_.reserve(reserved);
    pool_.reserve(reserved);
}

void AudioCapture::stop() { halt(true); }

void AudioCapture::halt(bool log_pending) {
    {
        // Stopping a stream can take a second or two; nothing it does meanwhile is a loss.
        const std::lock_guard guard(health_lock_);
        watching_ = false;
    }
    if (stream_) {
        stream_->stop();
        stream_.reset();
    }
    {
        const std::lock_guard guard(health_lock_);
        ended_reason_.reset();
    }
    input_rate_.reset();
    input_channels_.reset();
    rate_state_.reset();
    if (log_pending) log_status_lines();  // of the stream's last buffers
    clear_queue();
    meter_value_.store(NO_LEVEL, std::memory_order_relaxed);
}

void AudioCapture::set_mute(bool muted) { mute_.store(muted, std::memory_order_relaxed); }

std::optional<double> AudioCapture::get_meter_level() {
    const double level = meter_value_.load(std::memory_order_relaxed);
    if (std::isnan(level)) return std::nullopt;
    return level;
}

PcmBlockPtr AudioCapture::read_frame(std::chrono::steady_clock::duration timeout) {
    // A negative wait takes only what is there; a day at most keeps the deadline within the clock.
    const auto wait = std::clamp<std::chrono::steady_clock::duration>(
        timeout, std::chrono::steady_clock::duration::zero(), std::chrono::hours(24));
    PcmBlockPtr block = queue_.take(wait);
    log_status_lines();
    return block;
}

void AudioCapture::log_status_lines() {
    const std::lock_guard guard(status_taker_);
    while (const std::optional<unsigned long> flags = status_flags_.try_take())
        log_("Capture status: " + stream_status_text(*flags));
}

void AudioCapture::clear_queue() { queue_.clear(); }

std::optional<std::string> AudioCapture::lost_line(std::chrono::seconds no_data_limit) const {
    const std::lock_guard guard(health_lock_);
    if (!watching_) return std::nullopt;
    std::string reason;
    if (ended_reason_) {
        reason = *ended_reason_;
    } else if (monotonic_seconds() - last_delivery_.load(std::memory_order_relaxed) >=
               static_cast<double>(no_data_limit.count())) {
        reason = "nothing received for " + std::to_string(no_data_limit.count()) + " s";
    } else {
        return std::nullopt;
    }
    return "Input device lost: " + device_label_ + " (" + reason + ")";
}

void AudioCapture::Sink::on_end(const std::string& reason) noexcept {
    try {
        const std::lock_guard guard(owner_.health_lock_);
        owner_.ended_reason_ = reason.empty() ? std::string("the stream ended") : reason;
    } catch (...) {
        // Out of memory for the text: the watch still sees the silence that follows.
    }
}

bool AudioCapture::Sink::on_input(const void* samples, std::size_t frames, unsigned long status_flags) noexcept {
    try {
        owner_.audio_callback(samples, frames, status_flags);
        return true;
    } catch (...) {
        // Nothing may cross back into the C library; the block is lost and the stream ends.
        return false;
    }
}

void AudioCapture::audio_callback(const void* samples, std::size_t frames, unsigned long status_flags) {
    // The line is written by the reader of the blocks: building it here would allocate.
    if (status_flags != 0) status_flags_.try_put(status_flags);

    const std::size_t bytes =
        samples == nullptr ? 0 : frames * static_cast<std::size_t>(input_channels_.value_or(0)) * PCM_SAMPLE_WIDTH;
    PcmView payload(static_cast<const std::uint8_t*>(samples), bytes);
    if (mute_.load(std::memory_order_relaxed)) {
        silence_.assign(bytes, 0);
        payload = silence_;
    }

    std::shared_ptr<PcmBlock> block = pool_.acquire();
    convert_payload(payload, *block);

    const double now = monotonic_seconds();
    last_delivery_.store(now, std::memory_order_relaxed);
    if (now - last_meter_ts_ >= METER_INTERVAL_SECONDS) {
        meter_value_.store(_peak_dbfs(*block).value_or(NO_LEVEL), std::memory_order_relaxed);
        last_meter_ts_ = now;
    }

    PcmBlockPtr queued = std::move(block);
    queue_.try_put(queued);  // a full queue drops the newest block, silently
}

void AudioCapture::convert_payload(PcmView payload, PcmBlock& out) {
    if (payload.empty() || (mix_ == ChannelMix::none && !convert_rate_)) {
        out.assign(payload.begin(), payload.end());  // the buffer's one copy
        return;
    }
    PcmView stage = payload;
    if (mix_ != ChannelMix::none) {
        PcmBytes& mixed = convert_rate_ ? mixed_ : out;
        if (mix_ == ChannelMix::to_stereo)
            routines_.tostereo_into(stage, PCM_SAMPLE_WIDTH, 1.0, 1.0, mixed);
        else
            routines_.tomono_into(stage, PCM_SAMPLE_WIDTH, 0.5, 0.5, mixed);
        stage = mixed;
    }
    if (convert_rate_)
        routines_.ratecv_into(stage, PCM_SAMPLE_WIDTH, convert_channels_, convert_in_rate_, convert_out_rate_,
                              rate_state_, out);
}

}  // namespace quillmere
