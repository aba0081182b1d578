#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/spawned_program.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {

// Reads the utterances out of Orca's debug log as it grows: the text of every
// "SPEECH OUTPUT: '...'" record, a record spanning lines when the text does.
class SpeechLogParser {
public:
    // Takes the next bytes of the log; gives the utterances completed by them.
    std::vector<std::string> feed(std::string_view bytes);
    // The log has ended: gives the utterance of a record it ended in, if any.
    std::vector<std::string> finish();

private:
    std::vector<std::string> take_line(const std::string& line);

    std::string partial_line_;
    std::optional<std::string> open_record_;
};

// Debian's screen reader Orca listening on this process's display and accessibility bus, as a
// blind user's desktop runs it, with no synthesizer: what it would speak is read from its debug
// output (tests/support/run_orca.py). Start it after the accessibility bus and before the
// program it should read. Stopped by its PID when the object goes.
class OrcaListener {
public:
    // Returns once Orca has said its first words; throws when it does not within 30 s.
    OrcaListener();
    ~OrcaListener();
    OrcaListener(const OrcaListener&) = delete;
    OrcaListener& operator=(const OrcaListener&) = delete;

    // Everything spoken so far, one utterance an entry, in order.
    std::vector<std::string> utterances() const;
    // What has been spoken since the first `from` utterances.
    std::vector<std::string> spoken_since(std::size_t from) const;
    // Waits until an utterance after the first `from` satisfies `wanted` (at most `timeout`);
    // whether one did.
    bool wait_for(std::size_t from, const std::function<bool(const std::string&)>& wanted,
                  std::chrono::milliseconds timeout) const;
    // What Orca says in answer to `act`. Given `complete`, listens until it holds for what was
    // said (then a little longer, for the rest of that answer), however long a busy machine
    // makes Orca pause midway, at most `timeout`. Without it, until Orca has spoken and then been
    // quiet for a second, at most 4 s.
    using Answer = std::vector<std::string>;
    Answer answer_to(const std::function<void()>& act, const std::function<bool(const Answer&)>& complete = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    const std::filesystem::path& debug_file() const { return debug_file_; }
    // The process that runs Orca (Orca itself: it is not a child of it).
    pid_t pid() const { return orca_->pid(); }

private:
    TempDir dir_{"quillmere-orca"};
    std::filesystem::path debug_file_;
    std::unique_ptr<SpawnedProgram> orca_;
    // The log is read on from where the last look ended: it grows by megabytes in a run.
    mutable std::uintmax_t read_ = 0;
    mutable SpeechLogParser parser_;
    mutable std::vector<std::string> heard_;
};

}  // namespace quillmere::test
