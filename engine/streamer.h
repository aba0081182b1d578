#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio_capture.h"
#include "engine/callbacks.h"
#include "engine/encoder_config.h"
#include "engine/encoder_process.h"

namespace quillmere {

// The manager's view of one encoder, as the encoder list shows it.
struct EncoderStatus {
    std::string state = "Disconnected";  // "Disconnected", "Connected" or "Disabled"
    std::optional<double> bitrate;       // kbit/s, as last reported by the encoder tool

    friend bool operator==(const EncoderStatus&, const EncoderStatus&) = default;
};

// The capture format that serves every encoder, enabled or not: the highest sample rate
// (never below 48000 Hz) and the highest channel count.
std::pair<int, int> pick_capture_format(const std::vector<EncoderConfigPtr>& encoders);

// Runs one encoder tool process per enabled encoder and feeds all of them the same captured
// PCM. Every public operation is called on the GUI thread; the log function and the status
// callback are also called from the writer and reader threads, and must only queue work.
class EncoderManager {
public:
    explicit EncoderManager(LogFn log_fn, StatusFn status_fn = {});
    ~EncoderManager();
    EncoderManager(const EncoderManager&) = delete;
    EncoderManager& operator=(const EncoderManager&) = delete;

    void start(int mic_device, const std::vector<EncoderConfigPtr>& encoders);
    void stop();
    bool is_running() const { return _running; }
    void set_mic(int mic_device);
    void set_mute(bool muted);
    std::optional<double> get_meter_level();

    void set_encoder_enabled(int index, bool enabled);
    void add_encoder(EncoderConfigPtr encoder);
    void remove_encoder(int index);
    EncoderStatus get_encoder_status(int index) const;

    // Diagnostics for measurements: blocks the writer took from the capture in the current
    // connection, and what became of them at the process now running encoder `index`.
    std::uint64_t blocks_captured() const;
    std::optional<FeedStats> get_feed_stats(int index) const;
    // Processor time the writer and the reader threads of the current (or last) connection
    // have used; a thread's share is added when it ends.
    double fanout_cpu_seconds() const;

private:
    // One connection's stop signal. A fresh one per connect, so threads left over from an
    // earlier connection stay stopped whatever the later connection does.
    struct Connection {
        std::atomic<bool> stopped{false};
        std::atomic<std::uint64_t> blocks_captured{0};
        std::atomic<std::int64_t> thread_cpu_ns{0};
        std::mutex mutex;
        std::condition_variable writer_ended_signal;
        bool writer_ended = false;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    // What the writer and reader threads share with the GUI thread. The threads hold it by
    // shared pointer, so none of them outlives what it uses.
    struct Shared {
        LogFn log;
        StatusFn status_fn;
        std::shared_ptr<AudioCapture> capture;
        // Only one writer at a time takes blocks from the capture; see _writer_loop.
        std::mutex capture_reader;

        // The short lock: never held across a pipe write, a process start or wait, the log
        // function or the status callback.
        mutable std::mutex state;
        std::vector<EncoderConfigPtr> encoders;
        std::vector<EncoderStatus> statuses;
        std::vector<EncoderProcessPtr> processes;
        std::map<EncoderProcessPtr, int> process_map;
        std::map<int, EncoderProcessPtr> index_map;
        std::vector<std::thread::id> threads;
    };
    using SharedPtr = std::shared_ptr<Shared>;

    bool _start_capture();
    void _stop_capture();
    int _launch_encoders(const std::vector<EncoderConfigPtr>& encoders, int sample_rate, int channels);
    bool _start_single_encoder(int index, const EncoderConfigPtr& encoder);
    void _stop_single_encoder(int index);
    void _run_stop_sequence();
    EncoderProcessPtr _spawn_encoder(int index, const std::vector<std::string>& command, const std::string& label);
    void _set_status(int index, EncoderStatus status);

    static void _writer_loop(SharedPtr shared, ConnectionPtr connection, std::size_t pass_bytes);
    static void _pump_stderr(SharedPtr shared, ConnectionPtr connection, EncoderProcessPtr process,
                             std::string label);
    static bool _update_bitrate(Shared& shared, const EncoderProcessPtr& process, const std::string& message);
    static void _notify_status(const Shared& shared);

    SharedPtr _shared;
    std::mutex _lock;  // the start / stop lock
    ConnectionPtr _stop_event;
    std::atomic<bool> _running{false};
    std::optional<int> _mic_device;
    std::optional<int> _target_rate;
    std::optional<int> _target_channels;
    ConnectionPtr _writer_thread;  // the connection whose writer runs, or none
};

}  // namespace quillmere
