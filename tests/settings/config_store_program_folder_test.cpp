// The settings store run as a program of its own (config_store_probe), copied into a temporary
// program folder: where config.json and key.bin go depends on the executable's folder, and a
// save is only proven atomic by killing the process that makes it.
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::read_file;
using test::write_file;

struct ProbeResult {
    int exit_code = -1;
    std::string out;
};

class ProbeProcess {
public:
    // Starts the probe with `args`; APPDATA as given (none: unset), the rest of the environment kept.
    ProbeProcess(const fs::path& program, const std::vector<std::string>& args, const std::optional<std::string>& appdata) {
        std::vector<std::string> env_strings;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string_view(*entry).rfind("APPDATA=", 0) != 0) env_strings.emplace_back(*entry);
        }
        if (appdata) env_strings.push_back("APPDATA=" + *appdata);
        std::vector<std::string> argv_strings{program.string()};
        argv_strings.insert(argv_strings.end(), args.begin(), args.end());

        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers(argv_strings).data(),
                                         pointers(env_strings).data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        out_fd_ = pipe_fds[0];
        if (failed != 0) {
            ::close(out_fd_);
            throw std::runtime_error("cannot start " + program.string());
        }
    }
    ~ProbeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_fd_);
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    void kill_now() { ::kill(pid_, SIGKILL); }

    // Blocks until the probe has written one whole line (or ended); returns it without the line end.
    std::string read_line() {
        std::string line;
        char c = 0;
        while (::read(out_fd_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    ProbeResult wait() {
        ProbeResult result;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out_fd_, buffer, sizeof buffer)) > 0;) result.out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return result;
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (auto& s : strings) result.push_back(s.data());
        result.push_back(nullptr);
        return result;
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
};

class ProgramFolder : public ::testing::Test {
protected:
    test::TempDir root{"quillmere-progfolder"};
    fs::path program_folder = root / "program";
    fs::path appdata = root / "appdata";
    fs::path per_user = appdata / "Quillmere";
    fs::path probe = program_folder / "config_store_probe";

    void SetUp() override {
        fs::create_directories(program_folder);
        fs::copy_file(QUILLMERE_CONFIG_STORE_PROBE, probe);
    }

    ProbeResult run(const std::vector<std::string>& args, const std::optional<std::string>& appdata_value) {
        ProbeProcess process(probe, args, appdata_value);
        return process.wait();
    }
    ProbeResult run(const std::vector<std::string>& args) { return run(args, appdata.string()); }

    fs::path document_file(const std::string& name, const ordered_json& document) {
        const auto path = root / name;
        write_file(path, document.dump());
        return path;
    }
};

TEST_F(ProgramFolder, ConfigBesideTheProgramIsUsedButTheKeyStaysPerUser) {
    write_file(program_folder / "config.json", R"({"input_device": "Beside the program"})");
    const auto loaded = run({"load"});
    ASSERT_EQ(loaded.exit_code, 0);
    EXPECT_EQ(loaded.out, R"({"input_device":"Beside the program"})");

    const auto saved = document_file("doc.json", ordered_json::array());
    ASSERT_EQ(run({"save", saved.string()}).exit_code, 0);
    EXPECT_EQ(read_file(program_folder / "config.json"), "[]");

    const auto token = run({"encrypt", "pw"});
    ASSERT_EQ(token.exit_code, 0);
    EXPECT_TRUE(fs::exists(per_user / "key.bin"));
    EXPECT_FALSE(fs::exists(program_folder / "key.bin"));
    EXPECT_FALSE(fs::exists(per_user / "config.json"));
    EXPECT_EQ(run({"decrypt", token.out}).out, "pw");

    // Taken away again: the next save goes to the per-user folder.
    fs::remove(program_folder / "config.json");
    ASSERT_EQ(run({"save", saved.string()}).exit_code, 0);
    EXPECT_EQ(read_file(per_user / "config.json"), "[]");
}

// A portable copy of the program keeps its settings beside it, also after the file there
// could not be used and was renamed aside: that run's saves, and so the next start, stay there.
TEST_F(ProgramFolder, SettingsBesideTheProgramThatWereRenamedAsideAreSavedThereAgain) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& config);
        const char* problem;
    };
    const Case cases[] = {
        {"not JSON", [](const fs::path& config) { write_file(config, "{ not json"); }, "not valid JSON"},
        {"a folder", [](const fs::path& config) { fs::create_directory(config); }, "not a regular file"},
    };
    const auto saved = document_file("doc.json", ordered_json{{"input_device", "Portable"}});
    const fs::path config = program_folder / "config.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(config);

        const auto started = run({"load-then-save", saved.string()});
        ASSERT_EQ(started.exit_code, 0) << started.out;
        std::optional<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(program_folder)) {
            if (entry.path().filename().string().rfind("config.json.unreadable-", 0) == 0) aside = entry.path();
        }
        ASSERT_TRUE(aside.has_value());
        EXPECT_EQ(started.out, "The settings file " + config.string() + " could not be read (" + c.problem +
                                   "); it was renamed to " + aside->string() + " and the default settings are used.\n");
        EXPECT_EQ(read_file(config), R"({
  "input_device": "Portable"
})");
        EXPECT_FALSE(fs::exists(per_user / "config.json"));

        const auto next_start = run({"load"});
        ASSERT_EQ(next_start.exit_code, 0);
        EXPECT_EQ(next_start.out, R"({"input_device":"Portable"})");
        fs::remove(config);
        fs::remove_all(*aside);
    }
}

TEST_F(ProgramFolder, WithoutAppdataBothFilesLiveInTheUsersConfigFolder) {
    // An installed program's folder is not the user's to write: the XDG config folder is used.
    const fs::path config_home = root / "config";
    const fs::path user_folder = config_home / "Quillmere";
    const test::ScopedEnv xdg("XDG_CONFIG_HOME", config_home.string());
    const auto saved = document_file("doc.json", ordered_json::object());
    for (const auto& unset_or_empty : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        const auto paths = run({"paths"}, unset_or_empty);
        EXPECT_EQ(paths.out, (user_folder / "config.json").string() + "\n" + (user_folder / "key.bin").string() + "\n");
        ASSERT_EQ(run({"save", saved.string()}, unset_or_empty).exit_code, 0);
        ASSERT_EQ(run({"encrypt", "pw"}, unset_or_empty).exit_code, 0);
        EXPECT_EQ(read_file(user_folder / "config.json"), "{}");
        EXPECT_TRUE(fs::exists(user_folder / "key.bin"));
        EXPECT_FALSE(fs::exists(program_folder / "config.json"));
        EXPECT_FALSE(fs::exists(program_folder / "key.bin"));

        // A config.json beside the program still takes precedence; the key stays per user.
        write_file(program_folder / "config.json", "{}");
        EXPECT_EQ(run({"paths"}, unset_or_empty).out,
                  (program_folder / "config.json").string() + "\n" + (user_folder / "key.bin").string() + "\n");
        fs::remove(program_folder / "config.json");
        fs::remove_all(user_folder);
    }
    EXPECT_FALSE(fs::exists(appdata));
}

// The store run as a user who cannot read the settings file (mode 000): as root, through
// setpriv as the user nobody; as any other user, directly.
class UnreadableForTheUser : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || !fs::exists("/usr/bin/setpriv")) {
                GTEST_SKIP() << "running as root, and no user nobody or no setpriv to run the store as another user";
            }
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
            fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        }
        fs::create_directories(per_user);
        give_to_user(appdata);
        give_to_user(per_user);
        write_file(config_file, kept_settings);
        give_to_user(config_file);
        fs::permissions(config_file, fs::perms::none);
    }

    void give_to_user(const fs::path& path) const {
        if (uid_) {
            ASSERT_EQ(::chown(path.c_str(), *uid_, *gid_), 0) << path;
        }
    }

    ProbeResult run_as_user(const std::vector<std::string>& args) {
        std::vector<std::string> command = args;
        fs::path program = probe;
        if (uid_) {
            command = {"--reuid=" + std::to_string(*uid_), "--regid=" + std::to_string(*gid_), "--clear-groups", "--",
                       probe.string()};
            command.insert(command.end(), args.begin(), args.end());
            program = "/usr/bin/setpriv";
        }
        ProbeProcess process(program, command, appdata.string());
        return process.wait();
    }

    // What the file holds, read as this test's user.
    std::string content_of(const fs::path& path) const {
        fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
        return read_file(path);
    }

    std::optional<fs::path> set_aside_file() const {
        for (const auto& entry : fs::directory_iterator(per_user)) {
            if (entry.path().filename().string().rfind("config.json.unreadable-", 0) == 0) return entry.path();
        }
        return std::nullopt;
    }

    const std::string kept_settings = R"({"input_device": "Desk", "encoders": [{"name": "Kept"}]})";
    const std::string defaults = R"({"input_device":null,"encoders":[]})";
    fs::path config_file = per_user / "config.json";
    std::optional<uid_t> uid_;
    std::optional<gid_t> gid_;
};

TEST_F(UnreadableForTheUser, TheFileIsRenamedAsideAndTheFirstSaveWritesANewOne) {
    const auto loaded = run_as_user({"load"});
    ASSERT_EQ(loaded.exit_code, 0);
    const auto aside = set_aside_file();
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(loaded.out, defaults + "\nThe settings file " + config_file.string() +
                              " could not be read (Permission denied); it was renamed to " + aside->string() +
                              " and the default settings are used.");
    EXPECT_EQ(content_of(*aside), kept_settings);

    const auto saved = run_as_user({"save", document_file("doc.json", ordered_json::array()).string()});
    EXPECT_EQ(saved.exit_code, 0);
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(read_file(config_file), "[]");
    EXPECT_EQ(content_of(*aside), kept_settings);
}

TEST_F(UnreadableForTheUser, AFileThatCannotBeRenamedIsNeverSavedOver) {
    fs::permissions(per_user, fs::perms::owner_read | fs::perms::owner_exec);  // nothing can be renamed in it
    const std::string problem = "The settings file " + config_file.string() +
                                " could not be read (Permission denied) nor renamed aside (Permission denied)";
    const auto loaded = run_as_user({"load"});
    ASSERT_EQ(loaded.exit_code, 0);
    EXPECT_EQ(loaded.out, defaults + "\n" + problem + "; the default settings are used and no save will replace it.");

    const auto document = document_file("doc.json", ordered_json::array());
    for (int save = 0; save < 2; ++save) {  // every save says so
        const auto saved = run_as_user({"save", document.string()});
        EXPECT_EQ(saved.exit_code, 1);
        EXPECT_EQ(saved.out, "error: " + problem + "; the settings were not saved over it.\n");
    }
    fs::permissions(per_user, fs::perms::owner_all);
    EXPECT_FALSE(set_aside_file().has_value());
    EXPECT_EQ(content_of(config_file), kept_settings);
}

TEST_F(ProgramFolder, StaysKnownAfterTheExecutableIsReplacedOnDisk) {
    // An upgrade while the program runs replaces its file; the system then names the running
    // executable as deleted, and the folder must still be the one it started from.
    write_file(program_folder / "config.json", "{}");
    const auto paths = run({"replace-self-then-paths"});
    ASSERT_EQ(paths.exit_code, 0);
    EXPECT_EQ(paths.out, (program_folder / "config.json").string() + "\n" + (per_user / "key.bin").string() + "\n");
    EXPECT_EQ(read_file(probe), "replaced");
}

// A document of some megabytes, so that writing it takes long enough to be caught in the middle.
ordered_json big_document(const std::string& device) {
    ordered_json document = ordered_json::object();
    document["input_device"] = device;
    document["encoders"] = ordered_json::array();
    for (int i = 0; i < 10; ++i) {
        document["encoders"].push_back({{"name", device + " encoder " + std::to_string(i)},
                                        {"password_enc", std::string(100000, static_cast<char>('a' + i % 26))}});
    }
    return document;
}

// What happens to the files of one folder, as the system reports it: the saver's temporary file
// appearing beside config.json, and being renamed over it.
class FolderEvents {
public:
    explicit FolderEvents(const fs::path& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_FROM) < 0) {
            throw std::runtime_error("cannot watch " + folder.string());
        }
    }
    ~FolderEvents() { ::close(fd_); }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // Blocks until a file other than config.json is created (IN_CREATE) or renamed away
    // (IN_MOVED_FROM) in the folder; false when none is within `timeout`.
    bool wait_for(std::uint32_t mask, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (!pending_.empty()) {
                const auto [event_mask, name] = pending_.front();
                pending_.erase(pending_.begin());
                if ((event_mask & mask) != 0 && name != "config.json") return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                pending_.emplace_back(event->mask, event->len > 0 ? std::string(event->name) : std::string());
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    // Forgets what has been reported but not yet waited for.
    void clear() {
        pending_.clear();
        alignas(inotify_event) char buffer[4096];
        while (::read(fd_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    int fd_;
    std::vector<std::pair<std::uint32_t, std::string>> pending_;
};

TEST_F(ProgramFolder, KillingASaveAtAnyMomentLeavesTheOldOrTheNewDocument) {
    const auto first = big_document("first");
    const auto second = big_document("second");
    const auto first_file = document_file("first.json", first);
    const auto second_file = document_file("second.json", second);
    ASSERT_EQ(run({"save", first_file.string()}).exit_code, 0);
    FolderEvents events(per_user);
    constexpr auto EVENT_WAIT = std::chrono::seconds(60);

    // How long this machine keeps a save's temporary file before it takes config.json's place:
    // the kills below are spread over that time, however fast or slow the machine is.
    auto longest_write = std::chrono::steady_clock::duration::zero();
    {
        ProbeProcess saver(probe, {"save-forever", first_file.string(), second_file.string()}, appdata.string());
        ASSERT_EQ(saver.read_line(), "saving");
        for (int save = 0; save < 5; ++save) {
            ASSERT_TRUE(events.wait_for(IN_CREATE, EVENT_WAIT)) << "the saver made no temporary file";
            const auto created = std::chrono::steady_clock::now();
            ASSERT_TRUE(events.wait_for(IN_MOVED_FROM, EVENT_WAIT)) << "the saver's file never took config.json's place";
            longest_write = std::max(longest_write, std::chrono::steady_clock::now() - created);
        }
        saver.kill_now();
        saver.wait();
    }
    for (const auto& entry : fs::directory_iterator(per_user)) {
        if (entry.path().filename() != "config.json") fs::remove(entry.path());
    }

    int caught_mid_write = 0;
    constexpr int rounds = 50;
    for (int round = 0; round < rounds; ++round) {
        events.clear();
        {
            ProbeProcess saver(probe, {"save-forever", first_file.string(), second_file.string()}, appdata.string());
            ASSERT_EQ(saver.read_line(), "saving");
            // From the moment the temporary file exists to a little past its rename.
            ASSERT_TRUE(events.wait_for(IN_CREATE, EVENT_WAIT)) << "round " << round << ": the saver made no temporary file";
            std::this_thread::sleep_for(longest_write * round * 5 / (rounds * 4));
            saver.kill_now();
            saver.wait();
        }
        const auto text = read_file(per_user / "config.json");
        const auto document = ordered_json::parse(text, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << "round " << round << ": a torn file of " << text.size() << " bytes";
        ASSERT_TRUE(document == first || document == second) << "round " << round;
        // What a kill in the middle of a write leaves: the unfinished temporary file beside it.
        for (const auto& entry : fs::directory_iterator(per_user)) {
            if (entry.path().filename() != "config.json") {
                ++caught_mid_write;
                fs::remove(entry.path());
            }
        }
    }
    RecordProperty("kills_during_a_write", caught_mid_write);
    EXPECT_GT(caught_mid_write, 0) << "no kill landed while a file was being written";
}

}  // namespace
}  // namespace quillmere
