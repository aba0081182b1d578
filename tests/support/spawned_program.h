#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::test {

// A program the test starts as a user's desktop would: looked up on PATH, with this
// process's environment, no input, and everything it prints (standard output and standard
// error together) kept in `output_file`. Killed and reaped when the object goes.
class SpawnedProgram {
public:
    SpawnedProgram(const std::vector<std::string>& argv, std::filesystem::path output_file);
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    pid_t pid() const { return pid_; }
    const std::filesystem::path& output_file() const { return output_file_; }
    // Everything it has printed so far.
    std::string output() const;

    // Its exit code once it has ended (minus the signal number when a signal ended it).
    std::optional<int> poll_exit();
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    void terminate();

private:
    pid_t pid_ = -1;
    std::filesystem::path output_file_;
    std::optional<int> exit_code_;
};

// Runs a program to its end (at most `timeout`), output into `output_file`; its exit code,
// or none when it had to be killed.
std::optional<int> run_program(const std::vector<std::string>& argv, const std::filesystem::path& output_file,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace quillmere::test
