#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_backend.h"
#include "engine/audio_block_queue.h"
#include "engine/callbacks.h"
#include "engine/pcm_routines.h"
#include "engine/status_flag_ring.h"

namespace quillmere {

// One (rate, channels) pair to try when opening a stream.
struct StreamFormat {
    int rate = 0;
    int channels = 0;
    bool operator==(const StreamFormat&) const = default;
};

// The channel count to open: the capture's (2 when unset), reduced to what the device offers
// and capped at 2 when the device told its maximum (logging the reduction); at least 1.
// Unset is none or 0.
int pick_input_channels(std::optional<int> target_channels, std::optional<int> max_channels, const LogFn& log_fn);

// The capture's own steps, kept here so the tests can look at each on its own; not for callers.
namespace capture_detail {

// The formats to try, in order: the preferred rate, the fallback rate, 44100, 48000; unset
// rates and repeats skipped, all with `channels`.
std::vector<StreamFormat> _candidate_stream_formats(std::optional<int> preferred_rate,
                                                    std::optional<int> fallback_rate, int channels);

// Peak level of a block in dBFS, or none for an empty or all-zero block.
std::optional<double> _peak_dbfs(PcmView payload);

}  // namespace capture_detail

// The engine's one contact with the input device: one callback-driven 16-bit input stream whose
// buffers become PCM blocks in the capture format (mute, channel and rate conversion), with the
// peak level measured at most every 0.2 s, handed to the writer through a queue of 64 blocks.
//
// Threads: `start`, `stop`, `set_mute` and `get_meter_level` on the GUI thread; `read_frame` on
// the writer thread; the stream callback on the audio library's thread.
class AudioCapture {
public:
    // Captures through the live `AudioLibrary` (none when no library object lives or it failed
    // to initialise: every `start` then logs that audio is not available) with `pcm_routines()`.
    explicit AudioCapture(LogFn log_fn);
    // Captures through the given backend (none: not available) and routine set.
    AudioCapture(LogFn log_fn, std::shared_ptr<AudioBackend> backend, const PcmRoutines& routines = pcm_routines());
    ~AudioCapture();  // stops the stream
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Callers stop a running capture first (a stream still open is stopped here). True when a
    // stream runs.
    bool start(int mic_device, int target_rate, int target_channels);
    void stop();
    void set_mute(bool muted);
    std::optional<double> get_meter_level();
    // The oldest block, waiting up to `timeout` for one (none when none came in that time).
    PcmBlockPtr read_frame(std::chrono::steady_clock::duration timeout = std::chrono::milliseconds(100));

    // The line that says the running stream has stopped delivering by itself, naming the device
    // and why: the library reported it ended (a device unplugged, a sound server gone), or no
    // buffer came for `no_data_limit` since the stream was opened or last delivered. None
    // while it delivers and while no stream runs. Callable from any thread.
    std::optional<std::string> lost_line(std::chrono::seconds no_data_limit) const;

    // What the stream was opened with; none while idle.
    std::optional<int> input_rate() const { return input_rate_; }
    bool is_running() const { return stream_ != nullptr; }
    // Blocks made outside the preallocated pool because readers held all of it.
    std::size_t unpooled_blocks() const { return pool_.fresh_blocks(); }

private:
    enum class ChannelMix { none, to_stereo, to_mono };

    class Sink final : public AudioInputSink {
    public:
        explicit Sink(AudioCapture& owner) : owner_(owner) {}
        bool on_input(const void* samples, std::size_t frames, unsigned long status_flags) noexcept override;
        void on_end(const std::string& reason) noexcept override;

    private:
        AudioCapture& owner_;
    };

    void audio_callback(const void* samples, std::size_t frames, unsigned long status_flags);
    void convert_payload(PcmView payload, PcmBlock& out);
    void clear_queue();
    // stop, with or without writing the status lines still waiting.
    void halt(bool log_pending);
    // Writes the "Capture status: " lines of the buffers flagged since the last call, off the
    // audio library's thread.
    void log_status_lines();
    void prepare_conversion();

    LogFn log_;
    std::shared_ptr<AudioBackend> backend_;
    const PcmRoutines& routines_;
    Sink sink_{*this};
    std::unique_ptr<AudioInputStream> stream_;
    PcmBlockQueue queue_;
    PcmBlockPool pool_;
    // The peak level of the last measured block, NaN for none: written by the callback, which
    // takes no lock, read by the meter timer.
    std::atomic<double> meter_value_;
    // Flags of delivered buffers, logged by whoever reads the blocks (see log_status_lines).
    StatusFlagRing status_flags_;
    std::mutex status_taker_;
    double last_meter_ts_ = 0.0;  // kept across stop, so a quick restart waits out the 0.2 s
    std::atomic<bool> mute_{false};

    // Whether the stream still delivers, for lost_line: written by start and stop, and by the
    // library's thread once, when the stream ends by itself.
    mutable std::mutex health_lock_;
    bool watching_ = false;  // a stream runs
    std::string device_label_;
    std::optional<std::string> ended_reason_;
    // Monotonic seconds: when the stream was opened or last delivered (the callback's alone
    // while it runs, so it takes no lock for it).
    std::atomic<double> last_delivery_{0.0};
    std::optional<int> input_rate_;
    std::optional<int> input_channels_;
    std::optional<int> target_rate_;
    std::optional<int> target_channels_;
    RateStatePtr rate_state_;

    // Settled by `start` before the stream runs, then read by the callback alone.
    ChannelMix mix_ = ChannelMix::none;
    bool convert_rate_ = false;
    int convert_channels_ = 2;
    int convert_in_rate_ = 0;
    int convert_out_rate_ = 0;
    PcmBytes silence_;
    PcmBytes mixed_;
};

}  // namespace quillmere
