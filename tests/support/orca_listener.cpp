/*
 * Turns Orca's growing debug log into a list of spoken utterances. SpeechLogParser takes raw
 * bytes, splits them into lines and keeps a record open while its text goes on in indented lines,
 * emitting it once the closing quote and its trailer appear. OrcaListener spawns Orca and, on each
 * utterances() call, reads the debug file on from the last offset, feeds the new bytes to the
 * parser and appends the results to heard_; spoken_since, wait_for and answer_to all poll through
 * that.
 */
#include "tests/support/orca_listener.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/accessibility_tree.h"

namespace quillmere::test {
namespace {

constexpr const char* PYTHON = "/usr/bin/python3";  // Debian's, which has Orca's modules
constexpr std::string_view SPEECH_MARK = "SPEECH OUTPUT: '";
// Orca indents the further lines of a multi-line debug message by this much.
const std::string CONTINUATION(18, ' ');
// Orca speaks an answer in pieces (a role, a name, a state) within a few milliseconds; a
// loaded machine can space them out.
constexpr auto REST_OF_ANSWER = std::chrono::milliseconds(300);
constexpr auto QUIET = std::chrono::seconds(1);
// The longest wait for an answer that nothing in particular is expected of.
constexpr auto UNASKED_ANSWER = std::chrono::seconds(4);

// The utterance of a record (its lines joined) once it is complete: the text up to the quote
// that closes it, before the voice Orca would speak it in.
std::optional<std::string> utterance_of(const std::string& record) {
    // Closed means the text ends in a quote, an optional " voice=name", an optional space, then a
    // one-line brace group or None; the greedy group keeps quotes inside the text. E.g. "Quit
    // button' voice=default None" gives "Quit button".
    static const std::regex closed(R"(^([\s\S]*)'(?: voice=\w+)? ?(?:\{[^\n]*\}|None)$)");
    std::smatch match;
    if (!std::regex_match(record, match, closed)) return std::nullopt;
    return match[1].str();
}

}  // namespace

// Only complete lines are handled; the tail after the last newline waits in partial_line_, e.g.
// "ab\ncd" handles "ab" and keeps "cd".
std::vector<std::string> SpeechLogParser::feed(std::string_view bytes) {
    std::vector<std::string> spoken;
    partial_line_.append(bytes);
    std::size_t start = 0;
    for (std::size_t end = partial_line_.find('\n'); end != std::string::npos;
         start = end + 1, end = partial_line_.find('\n', start)) {
        for (auto& utterance : take_line(partial_line_.substr(start, end - start))) spoken.push_back(std::move(utterance));
    }
    partial_line_.erase(0, start);
    return spoken;
}

std::vector<std::string> SpeechLogParser::finish() {
    std::vector<std::string> spoken;
    if (!partial_line_.empty()) spoken = take_line(std::exchange(partial_line_, {}));
    // A record cut short still counts with what it holds.
    if (open_record_) spoken.push_back(*std::exchange(open_record_, std::nullopt));
    return spoken;
}

std::vector<std::string> SpeechLogParser::take_line(const std::string& line) {
    std::vector<std::string> spoken;
    if (open_record_) {
        // A prefix test: only lines starting with the 18-space indent continue an open record.
        if (line.rfind(CONTINUATION, 0) == 0) {
            *open_record_ += "\n" + line.substr(CONTINUATION.size());
            if (auto utterance = utterance_of(*open_record_)) {
                spoken.push_back(std::move(*utterance));
                open_record_.reset();
            }
            return spoken;
        }
        // Any other line ends the open record as it stands, then is checked for a new mark.
        spoken.push_back(*std::exchange(open_record_, std::nullopt));
    }
    const auto mark = line.find(SPEECH_MARK);
    // The mark may sit anywhere in the line; text after it that is not yet closed opens a record.
    if (mark == std::string::npos) return spoken;
    std::string record = line.substr(mark + SPEECH_MARK.size());
    if (auto utterance = utterance_of(record)) {
        spoken.push_back(std::move(*utterance));
    } else {
        open_record_ = std::move(record);
    }
    return spoken;
}

// debug_file_ is built from dir_, which is declared and so constructed first. The throw covers
// both 30 s passing and Orca exiting without having said anything.
OrcaListener::OrcaListener() : debug_file_(dir_ / "orca-debug.txt") {
    orca_ = std::make_unique<SpawnedProgram>(
        std::vector<std::string>{PYTHON, QUILLMERE_RUN_ORCA, dir_.path().string()}, dir_ / "orca-output.txt");
    if (!sleep_until([&] { return !utterances().empty() || orca_->poll_exit(); }, std::chrono::seconds(30)) ||
        utterances().empty()) {
        throw std::runtime_error("Orca did not start speaking; it printed:\n" + orca_->output());
    }
}

OrcaListener::~OrcaListener() = default;

std::vector<std::string> OrcaListener::utterances() const {
    std::ifstream log(debug_file_, std::ios::binary);
    if (log) {
        // read_ counts bytes already consumed; a missing file leaves heard_ as it was.
        log.seekg(static_cast<std::streamoff>(read_));
        std::string bytes{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
        read_ += bytes.size();
        for (auto& utterance : parser_.feed(bytes)) heard_.push_back(std::move(utterance));
    }
    return heard_;
}

std::vector<std::string> OrcaListener::spoken_since(std::size_t from) const {
    auto all = utterances();
    if (from >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

bool OrcaListener::wait_for(std::size_t from, const std::function<bool(const std::string&)>& wanted,
                            std::chrono::milliseconds timeout) const {
    return sleep_until(
        [&] {
            for (const auto& utterance : spoken_since(from)) {
                if (wanted(utterance)) return true;
            }
            return false;
        },
        timeout);
}

OrcaListener::Answer OrcaListener::answer_to(const std::function<void()>& act,
                                             const std::function<bool(const Answer&)>& complete,
                                             std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    // Counted before act runs, so everything said from then on belongs to the answer.
    const std::size_t from = utterances().size();
    act();
    const auto deadline = Clock::now() + (complete ? timeout : std::min<std::chrono::milliseconds>(timeout, UNASKED_ANSWER));
    Answer heard;
    auto last_change = Clock::now();
    while (Clock::now() < deadline) {
        Answer now_heard = spoken_since(from);
        // The list only grows, so a size change marks new speech and restarts the quiet timer.
        if (now_heard.size() != heard.size()) {
            heard = std::move(now_heard);
            last_change = Clock::now();
        }
        if (!heard.empty()) {
            const auto quiet_for = Clock::now() - last_change;
            // With complete, stops when it holds and 300 ms passed since the last new utterance;
            // without, after one second of quiet. While nothing is heard it waits to the deadline.
            if (complete ? complete(heard) && quiet_for >= REST_OF_ANSWER : quiet_for >= QUIET) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Read again so speech that came during the last sleep is included.
    return spoken_since(from);
}

}  // namespace quillmere::test
