#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/callbacks.h"
#include "engine/encoder_config.h"
#include "engine/encoder_process.h"
#include "engine/local_time.h"
#include "engine/recording_names.h"

namespace quillmere {

namespace streamer_detail {
// One connection's stop signal and counters, and what the writer and reader threads share with
// the GUI thread; both are defined in encoder_fanout.h, beside the threads.
struct Connection;
struct Shared;
}  // namespace streamer_detail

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
    // `capture_lost_fn` hears when the input device stops delivering by itself while connected
    // (the line saying so is logged first); the connection keeps running until `stop`.
    explicit EncoderManager(LogFn log_fn, StatusFn status_fn = {}, CaptureLostFn capture_lost_fn = {});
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
    // True once the input device of the current connection has stopped delivering by itself
    // (see CaptureLostFn); false again from the next connect.
    bool capture_lost() const;

    // Diagnostics for measurements: blocks the writer took from the capture in the current
    // connection, and what became of them at the process now running encoder `index`.
    std::uint64_t blocks_captured() const;
    std::optional<FeedStats> get_feed_stats(int index) const;
    // Processor time the writer and the reader threads of the current (or last) connection
    // have used; a thread's share is added when it ends.
    double fanout_cpu_seconds() const;
    // How long the GUI thread last waited to take the capture over from the writer (at a
    // connect or a device switch).
    std::chrono::nanoseconds last_capture_handover_wait() const { return _handover_wait; }

private:
    // Lets tests reach the threads' shared state (tests/support/encoder_manager_seam.h).
    friend struct EncoderManagerTestSeam;

    using ConnectionPtr = std::shared_ptr<streamer_detail::Connection>;
    using SharedPtr = std::shared_ptr<streamer_detail::Shared>;

    // What became of one attempt to start an encoder's process.
    enum class Launch { started, not_built, not_started, tool_missing };

    bool _start_capture();
    void _stop_capture();
    void _take_capture_from_writer();
    int _launch_encoders(const std::vector<EncoderConfigPtr>& encoders);
    Launch _launch_encoder(int index, const EncoderConfig& encoder, const LocalDateTime& start_time);
    void _start_single_encoder(int index, const EncoderConfigPtr& encoder);
    void _stop_single_encoder(int index);
    void _run_stop_sequence();
    void _set_status(int index, EncoderStatus status);

    SharedPtr _shared;
    // Taken by start for its test whether encoders run, and by stop for that test, the stop
    // signal and the capture stop. Every caller is on the GUI thread, so it keeps no other
    // thread out today: the threads read only `_running` (atomic) and their own connection.
    std::mutex _lock;
    // The current (or last) connection, a fresh one at every connect. Its `stopped` flag is the
    // stop signal: set by the disconnect, it ends the writer loop and the reader loops.
    ConnectionPtr _connection;
    std::atomic<bool> _running{false};
    std::optional<int> _mic_device;
    std::optional<int> _target_rate;
    std::optional<int> _target_channels;
    ConnectionPtr _writer_connection;  // the connection whose writer thread runs, or none
    // The files given to recordings of this connection: never handed out twice.
    ReservedRecordingPaths _recording_paths;
    std::chrono::nanoseconds _handover_wait{};
};

}  // namespace quillmere
