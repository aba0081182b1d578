#include "engine/streamer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <system_error>
#include <thread>

#include "engine/audio_capture.h"
#include "engine/encoder_output.h"
#include "engine/exception_report.h"
#include "engine/feed_drops.h"
#include "engine/ffmpeg_backend.h"
#include "engine/offered_values.h"

namespace quillmere {

namespace streamer_detail {

// One connection's stop signal. A fresh one per connect, so threads left over from an earlier
// connection stay stopped whatever the later connection does.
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
    // Only one writer at a time takes blocks from the capture; see writer_loop.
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
};

}  // namespace streamer_detail

namespace {

using streamer_detail::Connection;
using streamer_detail::Shared;
using ConnectionPtr = std::shared_ptr<Connection>;
using SharedPtr = std::shared_ptr<Shared>;

using namespace std::chrono_literals;

constexpr int MIN_CAPTURE_RATE = 48000;
constexpr auto READ_WAIT = 100ms;
constexpr std::size_t BLOCKS_PER_PASS = 256;
constexpr auto PASS_GATHER_TIME = 40ms;
constexpr std::size_t PCM_SAMPLE_BYTES = 2;
constexpr auto STOP_TERMINATE_WAIT = 3000ms;
constexpr auto STOP_WRITER_WAIT = 2000ms;
constexpr auto SINGLE_STOP_WAIT = 2000ms;
// After the tool's output ends, how long its reader gives the process to be gone before
// deciding whether to report the exit: the output closes a moment before the exit is seen.
constexpr auto EXIT_SETTLE_WAIT = 500ms;
constexpr std::size_t STDERR_READ_SIZE = 1024;
// How long a running capture may deliver nothing before the device counts as lost. It runs
// from the opening too (a connect, a device switch): a sound server may take nearly two seconds
// to send its first sound, so this leaves room for that and for a busy machine.
constexpr std::chrono::seconds NO_DATA_LIMIT{5};

const char* const DISCONNECTED = "Disconnected";
const char* const CONNECTED = "Connected";
const char* const DISABLED = "Disabled";

EncoderStatus status_of(const char* state) { return EncoderStatus{state, std::nullopt}; }

EncoderStatus initial_status(const EncoderConfig& encoder) {
    return status_of(encoder.enabled ? DISCONNECTED : DISABLED);
}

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

bool within(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

void notify_status(const Shared& shared) {
    if (shared.status_fn) shared.status_fn();
}

// ---- the writer ---------------------------------------------------------------------------

// Before each pass: while the GUI thread takes the capture over, the writer starts none.
void wait_for_handover(Shared& shared) {
    std::unique_lock lock(shared.handover_mutex);
    shared.handover_done.wait(lock, [&] { return !shared.handover_wanted; });
}

// What the writer knows of the capture format.
struct FeedFormat {
    std::size_t pass_bytes;   // what a pass gathers at most before it writes
    double bytes_per_second;  // for telling how much audio a count of bytes is
};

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

void writer_loop(SharedPtr shared, ConnectionPtr connection, FeedFormat format) {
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

void pump_stderr(SharedPtr shared, ConnectionPtr connection, EncoderProcessPtr process, std::string label) {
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

}  // namespace

std::pair<int, int> pick_capture_format(const std::vector<EncoderConfigPtr>& encoders) {
    // A record the program refuses (six channels, a rate of two billion) never reaches the
    // capture: it would be opened in that format for every other encoder.
    std::optional<std::pair<int, int>> kept;
    for (const EncoderConfigPtr& encoder : encoders) {
        if (first_unoffered_value(*encoder)) continue;
        if (!kept) {
            kept = {encoder->sample_rate, encoder->channels};
        } else {
            kept = {std::max(kept->first, encoder->sample_rate), std::max(kept->second, encoder->channels)};
        }
    }
    if (!kept) return {MIN_CAPTURE_RATE, 2};
    return {std::max(MIN_CAPTURE_RATE, kept->first), kept->second};
}

EncoderManager::EncoderManager(LogFn log_fn, StatusFn status_fn, CaptureLostFn capture_lost_fn)
    : _shared(std::make_shared<Shared>()), _stop_event(std::make_shared<Connection>()) {
    _shared->log = std::move(log_fn);
    _shared->status_fn = std::move(status_fn);
    _shared->capture_lost_fn = std::move(capture_lost_fn);
    _shared->capture = std::make_shared<AudioCapture>(_shared->log);
}

EncoderManager::~EncoderManager() {
    // The program itself never gets here while connected; tests and embedders do. Leave no
    // encoder running and no thread feeding: quietly, since the log may already be gone.
    _stop_event->stopped = true;
    try {
        _shared->capture->stop();
    } catch (...) {
    }
    std::vector<EncoderProcessPtr> processes;
    {
        std::lock_guard lock(_shared->state);
        processes = _shared->processes;
        for (const auto& [index, process] : _shared->index_map) processes.push_back(process);
    }
    for (const EncoderProcessPtr& process : processes) {
        process->close_feed();
        try {
            process->kill();
        } catch (...) {
        }
    }
}

// ---- connect and disconnect ---------------------------------------------------------------

void EncoderManager::start(int mic_device, const std::vector<EncoderConfigPtr>& encoders) {
    {
        std::lock_guard lock(_lock);
        if (_running) {
            _shared->log("Encoders already running.");
            return;
        }
    }
    if (encoders.empty()) {
        _shared->log("No encoders configured.");
        return;
    }
    _stop_event->stopped = true;  // whatever an earlier connection left behind stays stopped
    _stop_event = std::make_shared<Connection>();

    const auto [rate, channels] = pick_capture_format(encoders);
    _target_rate = rate;
    _target_channels = channels;
    _mic_device = mic_device;
    _recording_paths.clear();
    {
        std::lock_guard lock(_shared->state);
        _shared->encoders = encoders;
        _shared->statuses.clear();
        for (const EncoderConfigPtr& encoder : encoders) _shared->statuses.push_back(initial_status(*encoder));
    }

    if (!_start_capture()) return;

    int started = 0;
    try {
        started = _launch_encoders(encoders);
    } catch (...) {
        _run_stop_sequence();
        throw;
    }
    _running = true;
    if (started == 0) _shared->log("No enabled encoders started.");
    notify_status(*_shared);
}

bool EncoderManager::_start_capture() {
    // A writer of an earlier connection may still be in a pass. Taking the capture over
    // waits it out; after that it sees its own stop and ends, so it can take no block of
    // this connection and write none to its processes.
    _take_capture_from_writer();

    if (!_shared->capture->start(_mic_device.value_or(0), _target_rate.value_or(MIN_CAPTURE_RATE),
                                 _target_channels.value_or(2))) {
        return false;
    }
    bool writer_alive = false;
    if (_writer_thread) {
        std::lock_guard lock(_writer_thread->mutex);
        writer_alive = !_writer_thread->writer_ended;
    }
    if (!writer_alive) {
        ConnectionPtr connection = _stop_event;
        const auto bytes_per_second = static_cast<std::size_t>(_target_rate.value_or(MIN_CAPTURE_RATE)) *
                                      static_cast<std::size_t>(_target_channels.value_or(2)) * PCM_SAMPLE_BYTES;
        // What a pass gathers at most before it writes: PASS_GATHER_TIME of sound.
        const FeedFormat format{bytes_per_second * static_cast<std::size_t>(PASS_GATHER_TIME.count()) / 1000,
                                static_cast<double>(bytes_per_second)};
        std::thread([shared = _shared, connection, format] { writer_loop(shared, connection, format); }).detach();
        _writer_thread = connection;
    }
    return true;
}

void EncoderManager::_stop_capture() { _shared->capture->stop(); }

void EncoderManager::_take_capture_from_writer() {
    const auto asked = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(_shared->handover_mutex);
        _shared->handover_wanted = true;
    }
    // The writer starts no pass while the hand-over is wanted, so this waits for the rest of
    // one pass at most.
    { std::lock_guard barrier(_shared->capture_reader); }
    {
        std::lock_guard lock(_shared->handover_mutex);
        _shared->handover_wanted = false;
    }
    _shared->handover_done.notify_all();
    _handover_wait = std::chrono::steady_clock::now() - asked;
}

int EncoderManager::_launch_encoders(const std::vector<EncoderConfigPtr>& encoders) {
    int started = 0;
    const LocalDateTime start_time = local_now();  // one time for all: the {ts} of one connect agree
    // One record that cannot start (a name pattern that cannot be filled, say) stops nobody
    // else: it gets its own line, and only when nothing started does its error end the connect.
    std::exception_ptr first_failure;
    for (std::size_t position = 0; position < encoders.size(); ++position) {
        const int index = static_cast<int>(position);
        const EncoderConfigPtr& encoder = encoders[position];
        if (!encoder->enabled) {
            _set_status(index, status_of(DISABLED));
            continue;
        }
        Launch launch = Launch::not_started;
        try {
            launch = _launch_encoder(index, *encoder, start_time);
        } catch (const std::exception& failure) {
            _shared->log(encoder->name + ": " + failure.what());
            if (!first_failure) first_failure = std::current_exception();
        }
        if (launch == Launch::tool_missing) break;  // the others would fail the same way
        if (launch == Launch::started) ++started;
    }
    if (started == 0 && first_failure) std::rethrow_exception(first_failure);
    return started;
}

EncoderManager::Launch EncoderManager::_launch_encoder(int index, const EncoderConfig& encoder,
                                                       const LocalDateTime& start_time) {
    if (const auto unoffered = first_unoffered_value(encoder)) {
        _shared->log(unoffered_value_message(encoder.name, *unoffered));
        return Launch::not_built;
    }
    if (awaits_password_entry(encoder)) {
        _shared->log(encoder.name + ": not connected: " + UNOPENED_PASSWORD_REASON + ".");
        return Launch::not_built;
    }
    const auto command = build_ffmpeg_command(encoder, _target_rate.value_or(MIN_CAPTURE_RATE),
                                              _target_channels.value_or(2), _shared->log, start_time,
                                              &_recording_paths);
    if (!command || command->empty()) return Launch::not_built;
    EncoderProcessPtr process;
    try {
        process = EncoderProcess::launch(*command);
    } catch (const platform::ProgramNotFound&) {
        _shared->log("Dependencies binary not found.");
        return Launch::tool_missing;
    } catch (const std::system_error& failure) {
        // Not executable, a folder, not a program for this system: say which file and why.
        _shared->log(encoder.name + ": cannot start the encoder tool " + command->front() + ": " +
                     failure.code().message());
        return Launch::not_started;
    }
    std::thread([shared = _shared, connection = _stop_event, process, label = encoder.name] {
        pump_stderr(shared, connection, process, label);
    }).detach();
    {
        std::lock_guard lock(_shared->state);
        _shared->processes.push_back(process);
        _shared->process_map[process] = index;
        _shared->index_map[index] = process;
    }
    _set_status(index, status_of(CONNECTED));
    notify_status(*_shared);
    _shared->log("Started encoder: " + encoder.name);
    return Launch::started;
}

void EncoderManager::stop() {
    {
        std::lock_guard lock(_lock);
        if (!_running) return;
    }
    _run_stop_sequence();
}

void EncoderManager::_run_stop_sequence() {
    {
        std::lock_guard lock(_lock);
        _stop_event->stopped = true;
        try {
            _stop_capture();
        } catch (const std::exception& error) {
            _shared->log(std::string("Capture stop error: ") + error.what());
        }
    }

    std::vector<EncoderProcessPtr> processes;
    {
        std::lock_guard lock(_shared->state);
        processes = _shared->processes;
    }
    for (const EncoderProcessPtr& process : processes) {
        // The end of its input comes first: a tool waiting for input would not see the
        // terminate request until the kill, and a recording killed that way is lost.
        process->close_feed();
        if (process->poll_exit()) continue;
        try {
            process->terminate();
        } catch (const std::exception& error) {
            _shared->log(std::string("Encoder terminate error: ") + error.what());
        }
    }
    for (const EncoderProcessPtr& process : processes) {
        if (!process->wait_for(STOP_TERMINATE_WAIT)) {
            try {
                process->kill();
            } catch (const std::exception& error) {
                _shared->log(std::string("Encoder kill error: ") + error.what());
            }
        }
    }
    {
        std::lock_guard lock(_shared->state);
        _shared->processes.clear();
        _shared->process_map.clear();
        _shared->index_map.clear();
    }

    if (_writer_thread) {
        std::unique_lock lock(_writer_thread->mutex);
        _writer_thread->writer_ended_signal.wait_for(lock, STOP_WRITER_WAIT,
                                                      [this] { return _writer_thread->writer_ended; });
    }
    _writer_thread.reset();
    _running = false;
    {
        std::lock_guard lock(_shared->state);
        for (EncoderStatus& status : _shared->statuses) status = status_of(DISCONNECTED);
    }
    notify_status(*_shared);
    _shared->log("All encoders stopped.");
}

void EncoderManager::set_mic(int mic_device) {
    _mic_device = mic_device;
    if (!_running) return;
    _stop_capture();
    try {
        _start_capture();
    } catch (const std::exception& error) {
        _shared->log(std::string("Failed to switch mic: ") + error.what());
    }
}

void EncoderManager::set_mute(bool muted) { _shared->capture->set_mute(muted); }

std::optional<double> EncoderManager::get_meter_level() { return _shared->capture->get_meter_level(); }

// ---- single encoders ----------------------------------------------------------------------

void EncoderManager::set_encoder_enabled(int index, bool enabled) {
    EncoderConfigPtr encoder;
    {
        std::lock_guard lock(_shared->state);
        if (!within(index, _shared->encoders.size())) return;
        encoder = _shared->encoders[static_cast<std::size_t>(index)];
    }
    encoder->enabled = enabled;
    if (!_running) {
        _set_status(index, status_of(enabled ? DISCONNECTED : DISABLED));
        notify_status(*_shared);
        return;
    }
    if (!enabled) {
        _stop_single_encoder(index);
        return;
    }
    EncoderProcessPtr current;
    {
        std::lock_guard lock(_shared->state);
        const auto found = _shared->index_map.find(index);
        if (found != _shared->index_map.end()) current = found->second;
    }
    if (current && !current->poll_exit()) return;
    _start_single_encoder(index, encoder);
}

void EncoderManager::add_encoder(EncoderConfigPtr encoder) {
    int index = 0;
    {
        std::lock_guard lock(_shared->state);
        _shared->encoders.push_back(encoder);
        _shared->statuses.push_back(initial_status(*encoder));
        index = static_cast<int>(_shared->encoders.size()) - 1;
    }
    notify_status(*_shared);
    if (_running && encoder->enabled) _start_single_encoder(index, encoder);
}

void EncoderManager::remove_encoder(int index) {
    {
        std::lock_guard lock(_shared->state);
        if (!within(index, _shared->encoders.size())) return;
    }
    if (_running) _stop_single_encoder(index);
    {
        std::lock_guard lock(_shared->state);
        _shared->encoders.erase(_shared->encoders.begin() + index);
        if (within(index, _shared->statuses.size())) _shared->statuses.erase(_shared->statuses.begin() + index);
        if (_running) {
            std::map<EncoderProcessPtr, int> process_map;
            std::map<int, EncoderProcessPtr> index_map;
            for (const auto& [process, old_index] : _shared->process_map) {
                if (old_index == index) continue;
                process_map[process] = old_index > index ? old_index - 1 : old_index;
            }
            for (const auto& [old_index, process] : _shared->index_map) {
                if (old_index == index) continue;
                index_map[old_index > index ? old_index - 1 : old_index] = process;
            }
            _shared->process_map = std::move(process_map);
            _shared->index_map = std::move(index_map);
        }
    }
    notify_status(*_shared);
}

EncoderStatus EncoderManager::get_encoder_status(int index) const {
    std::lock_guard lock(_shared->state);
    if (!within(index, _shared->statuses.size())) return status_of(DISCONNECTED);
    return _shared->statuses[static_cast<std::size_t>(index)];
}

void EncoderManager::_start_single_encoder(int index, const EncoderConfigPtr& encoder) {
    // Whatever keeps it from starting, the record stays ticked and its status says it is not
    // connected, so the list's tick and row agree; an error still goes up afterwards.
    Launch launch = Launch::not_started;
    try {
        launch = _launch_encoder(index, *encoder, local_now());
    } catch (...) {
        _set_status(index, status_of(DISCONNECTED));
        notify_status(*_shared);
        throw;
    }
    if (launch == Launch::started) return;
    _set_status(index, status_of(DISCONNECTED));
    notify_status(*_shared);
}

void EncoderManager::_stop_single_encoder(int index) {
    EncoderProcessPtr process;
    {
        std::lock_guard lock(_shared->state);
        const auto found = _shared->index_map.find(index);
        if (found != _shared->index_map.end()) {
            process = found->second;
            _shared->index_map.erase(found);
        }
    }
    if (!process) {
        _set_status(index, status_of(DISABLED));
        notify_status(*_shared);
        return;
    }
    process->close_feed();  // see _run_stop_sequence: the end of input before the terminate
    if (!process->poll_exit()) {
        try {
            process->terminate();
        } catch (const std::exception&) {
        }
    }
    if (!process->wait_for(SINGLE_STOP_WAIT)) {
        try {
            process->kill();
        } catch (const std::exception&) {
        }
    }
    std::string name;
    {
        std::lock_guard lock(_shared->state);
        std::erase(_shared->processes, process);
        _shared->process_map.erase(process);
        if (within(index, _shared->encoders.size())) name = _shared->encoders[static_cast<std::size_t>(index)]->name;
    }
    _set_status(index, status_of(DISABLED));
    notify_status(*_shared);
    _shared->log("Stopped encoder: " + name);
}

void EncoderManager::_set_status(int index, EncoderStatus status) {
    std::lock_guard lock(_shared->state);
    if (within(index, _shared->statuses.size())) _shared->statuses[static_cast<std::size_t>(index)] = std::move(status);
}

bool EncoderManager::capture_lost() const { return _stop_event->capture_lost; }

// ---- diagnostics ----------------------------------------------------------------------------

std::uint64_t EncoderManager::blocks_captured() const { return _stop_event->blocks_captured.load(); }

double EncoderManager::fanout_cpu_seconds() const {
    return static_cast<double>(_stop_event->thread_cpu_ns.load()) / 1e9;
}

std::optional<FeedStats> EncoderManager::get_feed_stats(int index) const {
    std::lock_guard lock(_shared->state);
    const auto found = _shared->index_map.find(index);
    if (found == _shared->index_map.end()) return std::nullopt;
    return found->second->feed_stats();
}

}  // namespace quillmere
