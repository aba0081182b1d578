#include "platform/shell.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/spawn_parts.h"

extern char** environ;

namespace quillmere::platform {

namespace {

// How the opener ended, once it has: filled in by the thread that reaps it.
struct OpenerEnd {
    std::mutex mutex;
    std::condition_variable ended_signal;
    std::optional<int> status;  // as waitpid gives it
};

std::string how_it_ended(const std::string& opener, int status) {
    if (WIFEXITED(status)) return opener + " exited with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return opener + " was ended by signal " + std::to_string(WTERMSIG(status));
    return opener + " ended with status " + std::to_string(status);
}

}  // namespace

void open_with_default_application(const std::filesystem::path& path, std::chrono::milliseconds answer_wait) {
    const std::string opener = "xdg-open";
    const std::string argument = path.string();
    std::vector<char*> argv = {const_cast<char*>(opener.c_str()), const_cast<char*>(argument.c_str()), nullptr};

    // The opened application outlives this program and must hold none of its pipes or
    // sockets; it reads no input of ours and gets a session of its own.
    SpawnFileActions actions;
    if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0) {
        throw std::system_error(ENOMEM, std::generic_category(), "posix_spawn_file_actions");
    }
    SpawnAttributes attributes;
    attributes.reset_signals(POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    // glibc's posix_spawnp reports a failed exec (an opener missing from PATH included) as its result.
    const int result = posix_spawnp(&pid, opener.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (result != 0) throw std::system_error(result, std::generic_category(), "cannot start " + opener);

    // The opener is always reaped, also when it outlives the wait below: no zombie stays behind.
    auto end = std::make_shared<OpenerEnd>();
    std::thread([pid, end] {
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(end->mutex);
            // A child that cannot be waited for is one we can learn nothing from: not a failure.
            end->status = reaped == pid ? status : 0;
        }
        end->ended_signal.notify_all();
    }).detach();

    std::unique_lock lock(end->mutex);
    if (!end->ended_signal.wait_for(lock, answer_wait, [&] { return end->status.has_value(); })) return;
    const int status = *end->status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    throw std::runtime_error(how_it_ended(opener, status));
}

std::string installer_file_extension(const std::string& address_extension) {
#ifdef _WIN32
    (void)address_extension;
    return ".exe";
#else
    return address_extension;
#endif
}

}  // namespace quillmere::platform
