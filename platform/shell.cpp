#include "platform/shell.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/spawn_parts.h"

extern char** environ;

namespace quillmere::platform {

void open_with_default_application(const std::filesystem::path& path) {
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

    // Nobody waits for the opener, yet it must not stay behind as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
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
