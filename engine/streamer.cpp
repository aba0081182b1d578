/*
 * Runs the set of encoder processes that one capture feeds. `_shared` holds what the threads share
 * (configs, a status per config at the same index, the live processes and the two maps between
 * process and index, all under its `state` lock), while `_connection` is replaced on each start so
 * threads of an earlier connect keep their own stop flag and counters. A connect picks one capture
 * format, starts the capture and, when needed, a writer thread, then launches each enabled encoder
 * with its own stderr reader thread. The stop sequence runs in reverse: capture, then each
 * process's input, terminate and kill, then the maps, then the wait for the writer.
 */
#include "engine/streamer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <system_error>
#include <thread>

#include "engine/audio_capture.h"
#include "engine/encoder_fanout.h"
#include "engine/ffmpeg_backend.h"
#include "engine/offered_values.h"

namespace quillmere {

namespace {

using streamer_detail::Connection;
using streamer_detail::CONNECTED;
using streamer_detail::DISABLED;
using streamer_detail::DISCONNECTED;
using streamer_detail::notify_status;
using streamer_detail::Shared;
using streamer_detail::status_of;
using streamer_detail::within;

using namespace std::chrono_literals;

// The capture rate never goes below this: encoders asking for 44100 and 22050 still get a 48000
// capture.
constexpr int MIN_CAPTURE_RATE = 48000;
// Each process gets up to this long after its terminate request before it is killed; the waits run
// one process after another.
constexpr auto STOP_TERMINATE_WAIT = 3000ms;
constexpr auto STOP_WRITER_WAIT = 2000ms;
constexpr auto SINGLE_STOP_WAIT = 2000ms;

// A config starts disconnected if it is enabled and disabled otherwise; nothing here marks it
// connected.
EncoderStatus initial_status(const EncoderConfig& encoder) {
    return status_of(encoder.enabled ? DISCONNECTED : DISABLED);
}

}  // namespace

// Takes the highest rate and the highest channel count over the accepted configs, separately:
// (44100, 1) and (96000, 2) give (96000, 2), and (96000, 1) with (44100, 2) gives (96000, 2) as
// well.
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
    // No accepted config (an empty list, or every one refused) falls back to 48000 Hz stereo.
    if (!kept) return {MIN_CAPTURE_RATE, 2};
    return {std::max(MIN_CAPTURE_RATE, kept->first), kept->second};
}

// Both shared objects exist from construction on, so every method can use `_shared->capture` and
// `_connection` without a null check.
EncoderManager::EncoderManager(LogFn log_fn, StatusFn status_fn, CaptureLostFn capture_lost_fn)
    : _shared(std::make_shared<Shared>()), _connection(std::make_shared<Connection>()) {
    _shared->log = std::move(log_fn);
    _shared->status_fn = std::move(status_fn);
    _shared->capture_lost_fn = std::move(capture_lost_fn);
    _shared->capture = std::make_shared<AudioCapture>(_shared->log);
}

// A process can be in both `processes` and `index_map`, so it may be closed and killed twice; each
// failure is swallowed.
EncoderManager::~EncoderManager() {
    // The program itself never gets here while connected; tests and embedders do. Leave no
    // encoder running and no thread feeding: quietly, since the log may already be gone.
    _connection->stopped = true;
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
        // `_lock` is released before the rest of start runs, so the check and the later `_running
        // = true` are not one step.
        if (_running) {
            _shared->log("Encoders already running.");
            return;
        }
    }
    if (encoders.empty()) {
        _shared->log("No encoders configured.");
        return;
    }
    _connection->stopped = true;  // whatever an earlier connection left behind stays stopped
    // Threads started for an earlier connect still hold the old Connection, whose stop flag was
    // just set; only threads started from here on see the new one.
    _connection = std::make_shared<Connection>();

    const auto [rate, channels] = pick_capture_format(encoders);
    _target_rate = rate;
    _target_channels = channels;
    _mic_device = mic_device;
    // Names reserved by the previous connect are forgotten; files that now exist are still found
    // taken when a new name is chosen.
    _recording_paths.clear();
    {
        // Statuses are rebuilt in the same order as the configs: their positions are the indices
        // every other method uses.
        std::lock_guard lock(_shared->state);
        _shared->encoders = encoders;
        _shared->statuses.clear();
        for (const EncoderConfigPtr& encoder : encoders) _shared->statuses.push_back(initial_status(*encoder));
    }

    // A capture that will not start leaves `_running` false and the statuses at their initial
    // values, so a later start is accepted.
    if (!_start_capture()) return;

    int started = 0;
    // A launch that throws (only when nothing started) tears down the capture and anything begun,
    // then rethrows with `_running` still false.
    try {
        started = _launch_encoders(encoders);
    } catch (...) {
        _run_stop_sequence();
        throw;
    }
    // Running even with zero started: the capture stays open so encoders enabled or added later
    // can start.
    _running = true;
    if (started == 0) _shared->log("No enabled encoders started.");
    notify_status(*_shared);
}

bool EncoderManager::_start_capture() {
    // A writer of an earlier connection may still be in a pass. Taking the capture over
    // waits it out; after that it sees its own stop and ends, so it can take no block of
    // this connection and write none to its processes.
    _take_capture_from_writer();

    // The `value_or` defaults only apply if no start has set the target format yet.
    if (!_shared->capture->start(_mic_device.value_or(0), _target_rate.value_or(MIN_CAPTURE_RATE),
                                 _target_channels.value_or(2))) {
        return false;
    }
    bool writer_alive = false;
    if (_writer_connection) {
        std::lock_guard lock(_writer_connection->mutex);
        writer_alive = !_writer_connection->writer_ended;
    }
    // A new writer thread is started only when there is no tracked writer or the tracked one has
    // reported its end; it carries this connection and the current target format.
    if (!writer_alive) {
        ConnectionPtr connection = _connection;
        const auto format =
            streamer_detail::feed_format(_target_rate.value_or(MIN_CAPTURE_RATE), _target_channels.value_or(2));
        std::thread([shared = _shared, connection, format] {
            streamer_detail::_writer_loop(shared, connection, format);
        }).detach();
        _writer_connection = connection;
    }
    return true;
}

void EncoderManager::_stop_capture() { _shared->capture->stop(); }

// A barrier, not a lock held: the flag keeps the writer from starting a pass, and taking
// `capture_reader` once proves any pass in progress has finished.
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
    // The time spent waiting for the writer is kept in `_handover_wait`.
    _handover_wait = std::chrono::steady_clock::now() - asked;
}

// Returns how many processes started; disabled configs get their status set and are skipped.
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
    // Exceptions only surface when nothing started: three enabled configs where two throw and one
    // is not built rethrow the first exception; with one started, both are only logged.
    if (started == 0 && first_failure) std::rethrow_exception(first_failure);
    return started;
}

// Refusals come in a fixed order, each with its own log line: an unsupported value, a password
// still awaited, then a command that cannot be built; only a missing program is reported as
// `tool_missing`.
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
    // Passing `_recording_paths` reserves each chosen file, so two encoders of one connect never
    // get the same output path.
    const auto command = build_ffmpeg_command(encoder, _target_rate.value_or(MIN_CAPTURE_RATE),
                                              _target_channels.value_or(2), _shared->log, start_time,
                                              &_recording_paths);
    // A failure to build the command has already been logged inside the builder.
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
    // The process and its "Connected" are in place, under one lock, before its reader runs: a
    // tool that ends at once (a refused connection, a bad argument) is then found by the reader
    // and shown disconnected, never overwritten by a "Connected" that came later.
    {
        // All three lists and the status change together under one lock, so the reader thread
        // never sees a process without its index.
        std::lock_guard lock(_shared->state);
        _shared->processes.push_back(process);
        _shared->process_map[process] = index;
        _shared->index_map[index] = process;
        if (within(index, _shared->statuses.size())) {
            _shared->statuses[static_cast<std::size_t>(index)] = status_of(CONNECTED);
        }
    }
    notify_status(*_shared);
    _shared->log("Started encoder: " + encoder.name);
    // The reader is detached and owns copies of `shared` and `connection`, so it can outlive this
    // call and even this manager.
    std::thread([shared = _shared, connection = _connection, process, label = encoder.name] {
        streamer_detail::_pump_stderr(shared, connection, process, label);
    }).detach();
    // An optional hook on the shared state, run once the reader thread exists.
    if (_shared->after_reader_started) _shared->after_reader_started();
    return Launch::started;
}

void EncoderManager::stop() {
    {
        std::lock_guard lock(_lock);
        if (!_running) return;
    }
    _run_stop_sequence();
}

// Used both by stop and by a start whose launches threw, so it must work on a half-built connect.
void EncoderManager::_run_stop_sequence() {
    {
        std::lock_guard lock(_lock);
        // The stop flag is set before the capture stops, so threads reading the capture see the
        // connection as stopped.
        _connection->stopped = true;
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
    // Terminate requests go to every process first and the waits follow, so the processes shut
    // down in parallel rather than one by one.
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
        // Once the maps are empty, later single-encoder calls find no process for any index.
        std::lock_guard lock(_shared->state);
        _shared->processes.clear();
        _shared->process_map.clear();
        _shared->index_map.clear();
    }

    // Waits at most two seconds for the writer to report its end; if it has not, it is reset
    // anyway and a later start treats it as gone.
    if (_writer_connection) {
        std::unique_lock lock(_writer_connection->mutex);
        _writer_connection->writer_ended_signal.wait_for(lock, STOP_WRITER_WAIT,
                                                          [this] { return _writer_connection->writer_ended; });
    }
    _writer_connection.reset();
    _running = false;
    {
        // Every status becomes disconnected, disabled configs included.
        std::lock_guard lock(_shared->state);
        for (EncoderStatus& status : _shared->statuses) status = status_of(DISCONNECTED);
    }
    notify_status(*_shared);
    _shared->log("All encoders stopped.");
}

// The device is stored even when not running, so the next start opens it.
void EncoderManager::set_mic(int mic_device) {
    _mic_device = mic_device;
    if (!_running) return;
    _stop_capture();
    // `_start_capture` reports a refused device by returning false, which is not logged here; only
    // exceptions are.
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
    // An index outside the config list is ignored without a log line.
    EncoderConfigPtr encoder;
    {
        std::lock_guard lock(_shared->state);
        if (!within(index, _shared->encoders.size())) return;
        encoder = _shared->encoders[static_cast<std::size_t>(index)];
    }
    // The flag is written on the shared config itself, so a later connect sees the same value.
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
    // A process that is still running is kept; one that has already ended is replaced by a fresh
    // launch.
    if (current && !current->poll_exit()) return;
    _start_single_encoder(index, encoder);
}

void EncoderManager::add_encoder(EncoderConfigPtr encoder) {
    int index = 0;
    {
        std::lock_guard lock(_shared->state);
        _shared->encoders.push_back(encoder);
        _shared->statuses.push_back(initial_status(*encoder));
        // The new config's index is the last position, read under the same lock as the push.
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
    // The process is stopped while its index is still valid, before the lists shift.
    if (_running) _stop_single_encoder(index);
    {
        std::lock_guard lock(_shared->state);
        _shared->encoders.erase(_shared->encoders.begin() + index);
        if (within(index, _shared->statuses.size())) _shared->statuses.erase(_shared->statuses.begin() + index);
        // Indices above the removed one move down by one: with processes at 0, 1 and 2, removing 1
        // keeps 0 and renumbers 2 as 1. Not running, the maps are already empty after the stop
        // sequence.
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
    // An index out of range reads as disconnected rather than failing.
    if (!within(index, _shared->statuses.size())) return status_of(DISCONNECTED);
    return _shared->statuses[static_cast<std::size_t>(index)];
}

// Exceptions from the launch are rethrown, but only after the status has been set to disconnected.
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
    // No running process for this index: only the status changes, to disabled.
    if (!process) {
        _set_status(index, status_of(DISABLED));
        notify_status(*_shared);
        return;
    }
    // The same order as the stop sequence, for one process, with every failure swallowed.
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
        // The process leaves every list; its entry in `index_map` was removed earlier, under the
        // first lock.
        std::erase(_shared->processes, process);
        _shared->process_map.erase(process);
        // The name is read after the wait; an index that went out of range logs an empty name.
        if (within(index, _shared->encoders.size())) name = _shared->encoders[static_cast<std::size_t>(index)]->name;
    }
    _set_status(index, status_of(DISABLED));
    notify_status(*_shared);
    _shared->log("Stopped encoder: " + name);
}

// An index out of range is ignored, so callers may pass an index that a removal has just
// invalidated.
void EncoderManager::_set_status(int index, EncoderStatus status) {
    std::lock_guard lock(_shared->state);
    if (within(index, _shared->statuses.size())) _shared->statuses[static_cast<std::size_t>(index)] = std::move(status);
}

// Reads the current connection only; a loss seen by an earlier connect's threads is not reported
// here.
bool EncoderManager::capture_lost() const { return _connection->capture_lost; }

// ---- diagnostics ----------------------------------------------------------------------------

std::uint64_t EncoderManager::blocks_captured() const { return _connection->blocks_captured.load(); }

// The counter is in nanoseconds: 2500000000 reads as 2.5 seconds.
double EncoderManager::fanout_cpu_seconds() const {
    return static_cast<double>(_connection->thread_cpu_ns.load()) / 1e9;
}

// Only processes still in `index_map` have statistics; a stopped or never-started index gives
// none.
std::optional<FeedStats> EncoderManager::get_feed_stats(int index) const {
    std::lock_guard lock(_shared->state);
    const auto found = _shared->index_map.find(index);
    if (found == _shared->index_map.end()) return std::nullopt;
    return found->second->feed_stats();
}

}  // namespace quillmere
