#pragma once

// Inside the engine only: what the encoder manager (streamer.cpp) shares with the threads that
// feed its encoders (encoder_fanout.cpp): the writer, which hands every captured block to every
// encoder process, and one reader per process, which turns the tool's output into log lines and
// the live bitrate.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/callbacks.h"
#include "engine/encoder_config.h"
#include "engine/encoder_process.h"
#include "engine/streamer.h"

namespace quillmere {
class AudioCapture;
}

namespace quillmere::streamer_detail {

inline constexpr const char* DISCONNECTED = "Disconnected";
inline constexpr const char* CONNECTED = "Connected";
inline constexpr const char* DISABLED = "Disabled";

inline EncoderStatus status_of(const char* state) { return EncoderStatus{state, std::nullopt}; }

inline bool within(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

// One connection: its stop signal (`stopped`, set by the disconnect; it ends the writer loop and
// the reader loops), its counters, and the end of its writer. A fresh one per connect, so threads
// left over from an earlier connection stay stopped whatever the later connection does.
struct Connection {
    std::atomic<bool> stopped{false};
    std::atomic<std::uint64_t> blocks_captured{0};
    std::atomic<std::int64_t> thread_cpu_ns{0};
    std::atomic<bool> capture_lost{false};
    std::mutex mutex;
    std::condition_variable writer_ended_signal;
    bool writer_ended = false;
};

// What the writer and reader threads share with the GUI thread. The threads hold it by shared
// pointer, so none of them outlives what it uses.
struct Shared {
    LogFn log;
    StatusFn status_fn;
    CaptureLostFn capture_lost_fn;
    std::shared_ptr<AudioCapture> capture;
    // Only one writer at a time takes blocks from the capture; see _writer_loop.
    std::mutex capture_reader;
    // The GUI thread takes the capture over between two passes of the writer (see
    // _take_capture_from_writer): a writer that retakes the reader lock at every pass would
    // otherwise win it again and again and keep the GUI thread waiting for seconds.
    std::mutex handover_mutex;
    std::condition_variable handover_done;
    bool handover_wanted = false;

    // The short lock: never held across a pipe write, a process start or wait, the log
    // function or the status callback.
    mutable std::mutex state;
    std::vector<EncoderConfigPtr> encoders;
    std::vector<EncoderStatus> statuses;
    std::vector<EncoderProcessPtr> processes;
    std::map<EncoderProcessPtr, int> process_map;
    std::map<int, EncoderProcessPtr> index_map;
    // The name each process's output is reported under, while its reader runs.
    std::map<EncoderProcessPtr, std::string> labels;

    // Set by tests only (through EncoderManagerTestSeam): called on the launching thread right
    // after an encoder's reader thread has started, to hold the launch there.
    std::function<void()> after_reader_started;
};

using ConnectionPtr = std::shared_ptr<Connection>;
using SharedPtr = std::shared_ptr<Shared>;

inline void notify_status(const Shared& shared) {
    if (shared.status_fn) shared.status_fn();
}

// What the writer knows of the capture format.
struct FeedFormat {
    std::size_t pass_bytes;   // what a pass gathers at most before it writes
    double bytes_per_second;  // for telling how much audio a count of bytes is
};

// The feed format of a capture of `rate` Hz and `channels` channels.
FeedFormat feed_format(int rate, int channels);

// The writer thread's body: passes that take the captured blocks and offer them to every encoder
// process of the connection, until the connection's stop signal. Also reports the encoders that
// lose blocks and a capture that stops delivering by itself.
void _writer_loop(SharedPtr shared, ConnectionPtr connection, FeedFormat format);

// A reader thread's body: the tool's output of `process`, as log lines under `label` and as its
// encoder's live bitrate, until the output ends or the connection's stop signal; then the exit
// line, and the encoder marked disconnected when the process was still its encoder's.
void _pump_stderr(SharedPtr shared, ConnectionPtr connection, EncoderProcessPtr process, std::string label);

}  // namespace quillmere::streamer_detail
