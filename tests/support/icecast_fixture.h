#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {

// A mount that accepts only its own source user and password (any bytes but control
// characters; they are written into the server's configuration escaped).
struct IcecastMount {
    std::string name;  // "/name"
    std::string user;
    std::string password;
};

// A private Icecast server on a free loopback port, in its own temp folder; stopped (by
// its PID) when the object goes. Source user "source" with SOURCE_PASSWORD on every mount
// but those given, admin ADMIN_PASSWORD.
class IcecastServer {
public:
    static constexpr const char* SOURCE_PASSWORD = "s3cret-Source";
    static constexpr const char* ADMIN_PASSWORD = "s3cret-Admin";

    // Throws when the server does not answer within 20 s.
    explicit IcecastServer(const std::vector<IcecastMount>& mounts = {});
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    int port() const { return port_; }
    // Ends the server at once (SIGKILL), as a crash or a lost machine would: its sources'
    // connections break mid-stream.
    void kill_now();
    // The body of GET `path` (e.g. "/status-json.xsl"), empty when the request fails.
    std::string get(const std::string& path) const;
    // Makes the server drop the source on `mount` ("/name"), as its administrator would (Icecast's
    // killsource); throws when the server refuses.
    void drop_source(const std::string& mount) const;
    // Whether a source is connected on `mount` ("/name").
    bool has_mount(const std::string& mount) const;
    // Listens to `mount` for `duration` and stores what arrived in `file`; gives the byte count.
    std::size_t record(const std::string& mount, std::chrono::milliseconds duration,
                       const std::filesystem::path& file) const;

private:
    TempDir dir_{"quillmere-icecast"};
    int port_ = 0;
    std::unique_ptr<platform::ChildProcess> server_;
};

// A free TCP port on 127.0.0.1 (free when asked; bind soon).
int free_loopback_port();

}  // namespace quillmere::test
