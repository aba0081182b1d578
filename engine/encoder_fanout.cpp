#include "engine/encoder_fanout.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "engine/audio_capture.h"
#include "engine/encoder_output.h"
#include "engine/exception_report.h"
#include "engine/feed_drops.h"
#include "engine/ffmpeg_backend.h"

namespace quillmere::streamer_detail {

namespace {

using namespace std::chrono_literals;

constexpr auto READ_WAIT = 100ms;
constexpr std::size_t BLOCKS_PER_PASS = 256;
constexpr auto PASS_GATHER_TIME = 40ms;
constexpr std::size_t PCM_SAMPLE_BYTES = 2;
// After the tool's output ends, how long its reader gives the process to be gone before
// deciding whether to report the exit: the output closes a moment before the exit is seen.
constexpr auto EXIT_SETTLE_WAIT = 500ms;
constexpr std::size_t STDERR_READ_SIZE = 1024;
// How long a running capture may deliver nothing before the device counts as lost. It runs
// from the opening too (a connect, a device switch): a sound server may take nearly two seconds
// to send its first sound, so this leaves room for that and for a busy machine.
constexpr std::chrono::seconds NO_DATA_LIMIT{5};

// A failure that escapes a background thread is reported, never allowed to end the program.
template <typename Body>
void run_reporting_failures(const LogFn& log, Body&& body) {
    try {
        body();
    } catch (...) {
        if (log) log(exception_report(std::current_exception()));
    }
}

// How long a pass that woke for a block of `first.size()` bytes waits before it takes what has
// come since: the rest of a pass's worth of sound (`pass_bytes`, PASS_GATHER_TIME long).
std::chrono::microseconds gather_time(const PcmBlock& first, std::size_t pass_bytes) {
    const double missing = 1.0 - static_cast<double>(first.size()) / static_cast<double>(pass_bytes);
    return std::chrono::duration_cast<std::chrono::microseconds>(PASS_GATHER_TIME * std::max(0.0, missing));
}

// ---- the writer ---------------------------------------------------------------------------

// Before each pass: while the GUI thread takes the capture over, the writer starts none.
void wait_for_handover(Shared& shared) {
    std::unique_lock lock(shared.handover_mutex);
    shared.handover_done.wait(lock, [&] { return !shared.handover_wanted; });
}

// Losses of blocks at the encoders that cannot keep up, one report per process, and the lines
// they give. Lines are gathered during a pass and logged after it, when the writer holds no lock.
class DropReports {
public:
    explicit DropReports(double bytes_per_second) : bytes_per_second_(bytes_per_second) {}

    void update(const Shared& shared, const std::vector<EncoderProcessPtr>& snapshot) {
        const auto now = FeedDropReport::Clock::now();
        for (const EncoderProcessPtr& process : snapshot) {
            const FeedStats stats = process->feed_stats();
            auto found = reports_.find(process);
            if (found == reports_.end()) {
                if (stats.overflowed == 0) continue;  // the usual case: nothing to follow
                found = reports_.emplace(process, Entry{FeedDropReport(bytes_per_second_), {}}).first;
            }
            if (auto line = found->second.report.update(stats.overflowed, stats.overflowed_bytes, now)) {
                if (found->second.label.empty()) found->second.label = label_of(shared, process);
                lines_.push_back(found->second.label + ": " + *line);
            }
        }
        // A process that left (unticked, removed) still tells what it lost.
        for (auto entry = reports_.begin(); entry != reports_.end();) {
            if (std::find(snapshot.begin(), snapshot.end(), entry->first) != snapshot.end()) {
                ++entry;
                continue;
            }
            finish(entry->second);
            entry = reports_.erase(entry);
        }
    }

    void finish_all() {
        for (auto& [process, entry] : reports_) finish(entry);
        reports_.clear();
    }

    void log_lines(const Shared& shared) {
        for (const std::string& line : lines_) shared.log(line);
        lines_.clear();
    }

private:
    struct Entry {
        FeedDropReport report;
        std::string label;
    };

    static std::string label_of(const Shared& shared, const EncoderProcessPtr& process) {
        std::lock_guard lock(shared.state);
        const auto found = shared.labels.find(process);
        return found != shared.labels.end() ? found->second : std::string("Encoder");
    }

    void finish(Entry& entry) {
        if (auto line = entry.report.finish()) lines_.push_back(entry.label + ": " + *line);
    }

    double bytes_per_second_;
    std::map<EncoderProcessPtr, Entry> reports_;
    std::vector<std::string> lines_;
};

// Once per connection: the device stopped delivering by itself. Said once, in the log and to
// whoever ends the connection.
void report_capture_lost(const Shared& shared, Connection& connection, const std::string& line) {
    if (connection.stopped || connection.capture_lost.exchange(true)) return;
    shared.log(line);
    if (shared.capture_lost_fn) shared.capture_lost_fn(line);
}

}  // namespace

FeedFormat feed_format(int rate, int channels) {
    const auto bytes_per_second =
        static_cast<std::size_t>(rate) * static_cast<std::size_t>(channels) * PCM_SAMPLE_BYTES;
    // What a pass gathers at most before it writes: PASS_GATHER_TIME of sound.
    return {bytes_per_second * static_cast<std::size_t>(PASS_GATHER_TIME.count()) / 1000,
            static_cast<double>(bytes_per_second)};
}

void _writer_loop(SharedPtr shared, ConnectionPtr connection, FeedFormat format) {
    run_reporting_failures(shared->log, [&] {
        std::vector<PcmBlockPtr> blocks;
        std::vector<EncoderProcessPtr> snapshot;
        DropReports drops(format.bytes_per_second);
        while (true) {
            wait_for_handover(*shared);
            std::optional<std::string> lost;
            {
                // The whole pass holds the reader lock, so a writer of an earlier connection
                // can neither take a block once a later connection starts its capture nor hand
                // a block it took earlier to that connection's processes.
                std::lock_guard reader(shared->capture_reader);
                if (connection->stopped) break;
                blocks.clear();
                // One wake-up per pass: the first block wakes the writer; when it holds less
                // than a pass's worth of sound (a device with small buffers), the writer sleeps
                // once for the rest instead of waking for every small block. Then the pass
                // takes every block that waits, which also keeps the queue from overflowing
                // while the processes are served.
                PcmBlockPtr block = shared->capture->read_frame(READ_WAIT);
                if (block && block->size() < format.pass_bytes)
                    std::this_thread::sleep_for(gather_time(*block, format.pass_bytes));
                while (block) {
                    if (!block->empty()) blocks.push_back(std::move(block));
                    if (blocks.size() >= BLOCKS_PER_PASS) break;
                    block = shared->capture->read_frame(0ms);
                }
                connection->blocks_captured.fetch_add(blocks.size(), std::memory_order_relaxed);
                {
                    std::lock_guard lock(shared->state);
                    snapshot = shared->processes;
                }
                // Handing over never waits: what a process does not take now waits in its own
                // backlog and goes on the next pass, blocks or not. A process that has ended is
                // skipped by its feed, which closed on the first write that found no reader.
                for (const EncoderProcessPtr& process : snapshot) {
                    if (blocks.empty()) {
                        process->flush();
                    } else {
                        process->offer(blocks);
                    }
                }
                drops.update(*shared, snapshot);
                // Looked at under the reader lock: a device switch is not half done meanwhile.
                if (blocks.empty() && !connection->capture_lost) lost = shared->capture->lost_line(NO_DATA_LIMIT);
            }
            drops.log_lines(*shared);
            if (lost) report_capture_lost(*shared, *connection, *lost);
        }
        drops.finish_all();
        drops.log_lines(*shared);
    });
    connection->thread_cpu_ns += platform::current_thread_cpu_time().count();
    {
        std::lock_guard lock(connection->mutex);
        connection->writer_ended = true;
    }
    connection->writer_ended_signal.notify_all();
}

// ---- the encoder tool's output --------------------------------------------------------------

namespace {

bool update_bitrate(Shared& shared, const EncoderProcessPtr& process, const std::string& message) {
    if (message.find("bitrate=") == std::string::npos) return false;
    const std::optional<double> bitrate = parse_bitrate_kbps(message);
    if (!bitrate) return false;
    {
        std::lock_guard lock(shared.state);
        const auto found = shared.process_map.find(process);
        if (found == shared.process_map.end() || !within(found->second, shared.statuses.size())) return false;
        shared.statuses[static_cast<std::size_t>(found->second)] = EncoderStatus{CONNECTED, bitrate};
    }
    notify_status(shared);
    return true;
}

// A process that ended while it was still its encoder's process: that encoder is no longer
// connected. (One that was unticked or removed has left the index map first and keeps the
// status its stop gave it.) True when the status changed.
bool mark_ended(Shared& shared, const EncoderProcessPtr& process) {
    std::lock_guard lock(shared.state);
    const auto found = shared.process_map.find(process);
    if (found == shared.process_map.end() || !within(found->second, shared.statuses.size())) return false;
    const auto current = shared.index_map.find(found->second);
    if (current == shared.index_map.end() || current->second != process) return false;
    shared.statuses[static_cast<std::size_t>(found->second)] = status_of(DISCONNECTED);
    return true;
}

}  // namespace

void _pump_stderr(SharedPtr shared, ConnectionPtr connection, EncoderProcessPtr process, std::string label) {
    {
        std::lock_guard lock(shared->state);
        shared->labels[process] = label;
    }
    run_reporting_failures(shared->log, [&] {
        ToolOutputLines splitter;
        char buffer[STDERR_READ_SIZE];
        while (!connection->stopped) {
            const std::size_t count = process->read_error_full(buffer, sizeof buffer);
            if (count == 0) break;
            for (const std::string& line : splitter.feed(std::string_view(buffer, count))) {
                if (update_bitrate(*shared, process, line)) continue;
                shared->log(label + ": " + line);
            }
        }
        if (connection->stopped) return;
        const std::optional<int> code = process->wait_for(EXIT_SETTLE_WAIT);
        if (!code || connection->stopped) return;
        // Its input may still be held open by a child it left behind; nothing reads it.
        process->close_feed();
        shared->log(label + ": exited with code " + std::to_string(*code));
        // A server gone, a password refused, a full disk: the list must not go on showing
        // the encoder connected with its last bitrate.
        if (mark_ended(*shared, process)) notify_status(*shared);
    });
    {
        std::lock_guard lock(shared->state);
        shared->labels.erase(process);
    }
    connection->thread_cpu_ns += platform::current_thread_cpu_time().count();
}

}  // namespace quillmere::streamer_detail
