/*
 * Runs a private icecast2 process for tests and talks to it over plain loopback sockets. The
 * constructor writes an XML configuration into the fixture's temp folder for a port from
 * free_loopback_port, starts the program and polls /status-json.xsl until it answers, retrying on
 * a new port when the process exits. get, has_mount and record all go through the one http_get
 * helper, which reads until the server closes, a deadline passes or the sink stops it. drop_source
 * runs curl for the admin call that needs basic authentication.
 */
#include "tests/support/icecast_fixture.h"

#include "tests/support/spawned_program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quillmere::test {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one IPv4 stream socket and closes it on scope exit; fd() is -1 when socket() failed, which
// callers must check. SOCK_CLOEXEC keeps the descriptor out of programs started meanwhile, such as
// icecast2 or curl.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Port 0 lets the kernel choose at bind time, which free_loopback_port relies on.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Sends a plain HTTP/1.0 GET and calls `sink` with the body bytes until the server closes,
// `until` passes or `sink` says stop.
template <typename Sink>
bool http_get(int port, const std::string& path, Clock::time_point until, Sink&& sink) {
    Socket socket;
    const sockaddr_in address = loopback(port);
    // A failed socket or connect returns false before sink is ever called.
    if (socket.fd() < 0 || ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    // An HTTP/1.0 request, so the end of the body is the server closing the connection, which the
    // loop below sees as recv returning 0.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: quillmere-test\r\n\r\n";
    // MSG_NOSIGNAL turns a peer that already closed into an error instead of SIGPIPE ending the
    // test process; a short send also counts as failure.
    if (::send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return false;
    }
    std::string head;
    bool in_body = false;
    char buffer[16384];
    while (Clock::now() < until) {
        pollfd entry{socket.fd(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // Clamped to 0 so a deadline that just passed makes poll return at once; a timeout is the
        // normal end for a stream that never closes.
        if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) break;
        const ssize_t count = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (count <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(count));
        // Header bytes pile up until the blank line; body bytes that came in the same reads are
        // handed to sink after it, e.g. head "HTTP/1.0 200 OK\r\n\r\nab" gives sink "ab" first.
        if (!in_body) {
            head.append(chunk);
            const std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            // Any head without " 200 " (say "HTTP/1.0 404 File Not Found") ends the call with
            // false and the sink never called.
            if (head.find(" 200 ") == std::string::npos) return false;
            in_body = true;
            if (!sink(std::string_view(head).substr(end + 4))) break;
            continue;
        }
        if (!sink(chunk)) break;
    }
    // True once a 200 head arrived, even when the deadline cut the body short.
    return in_body;
}

// Replaces the five predefined XML entities so mount names and credentials can hold any of them;
// every other byte is copied unchanged.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// One mount section per entry with its own source user and password; an empty list yields no
// sections.
std::string mount_sections(const std::vector<IcecastMount>& mounts) {
    std::string xml;
    for (const IcecastMount& mount : mounts) {
        xml += " <mount type=\"normal\"><mount-name>" + xml_escaped(mount.name) + "</mount-name><username>" +
               xml_escaped(mount.user) + "</username><password>" + xml_escaped(mount.password) +
               "</password></mount>\n";
    }
    return xml;
}

}  // namespace

// The socket closes on return, so the port is only known free at that moment; another process may
// take it before icecast2 binds, which the constructor's retries cover. A failed socket() makes
// bind fail and throw too.
int free_loopback_port() {
    Socket socket;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    return ntohs(address.sin_port);
}

IcecastServer::IcecastServer(const std::vector<IcecastMount>& mounts) {
    const std::string folder = dir_.path().string();
    // Up to five tries, each on a fresh port, ending early once server_ is set.
    for (int attempt = 0; attempt < 5 && !server_; ++attempt) {
        port_ = free_loopback_port();
        const std::string config =
            "<icecast><location>test</location><admin>test@localhost</admin>\n"
            " <limits><clients>20</clients><sources>8</sources><queue-size>524288</queue-size>"
            "<client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>10</source-timeout>"
            "<burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>\n"
            " <authentication><source-password>" + std::string(SOURCE_PASSWORD) + "</source-password>"
            "<relay-password>" + SOURCE_PASSWORD + "</relay-password><admin-user>admin</admin-user>"
            "<admin-password>" + ADMIN_PASSWORD + "</admin-password></authentication>\n"
            " <hostname>127.0.0.1</hostname>\n"
            " <listen-socket><port>" + std::to_string(port_) + "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
            " <fileserve>1</fileserve>\n" + mount_sections(mounts) +
            " <paths><basedir>/usr/share/icecast2</basedir><logdir>" + folder + "</logdir>"
            "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
            " <logging><accesslog>-</accesslog><errorlog>-</errorlog><loglevel>3</loglevel></logging>\n"
            " <security><chroot>0</chroot>" +
            std::string(::geteuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "") +
            "</security>\n</icecast>\n";
        // The same file is overwritten on each attempt.
        write_file(dir_ / "icecast.xml", config);
        auto server = std::make_unique<platform::ChildProcess>(
            std::vector<std::string>{"/usr/bin/icecast2", "-c", (dir_ / "icecast.xml").string()});
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // Ready means the status page returned a non-empty 200 body; a child that has exited ends
        // this try at once instead of waiting out the 20 s.
        while (Clock::now() < deadline && !server->poll_exit()) {
            if (!get("/status-json.xsl").empty()) {
                server_ = std::move(server);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A server that exited lost the port to someone else: try another.
    }
    // Five failed tries throw; no destructor runs, as server_ was never set.
    if (!server_) throw std::runtime_error("Icecast did not start");
}

// terminate() gets five seconds before kill() is used.
IcecastServer::~IcecastServer() {
    server_->terminate();
    if (!server_->wait_for(std::chrono::seconds(5))) server_->kill();
}

// Waits so the process has ended before the test goes on; the destructor later still calls
// terminate on it.
void IcecastServer::kill_now() {
    server_->kill();
    server_->wait_for(std::chrono::seconds(5));
}

// Five-second limit; a refused connection, non-200 status or timeout before the head all give an
// empty string, and a timeout mid-body gives what arrived.
std::string IcecastServer::get(const std::string& path) const {
    std::string body;
    http_get(port_, path, Clock::now() + std::chrono::seconds(5), [&](std::string_view chunk) {
        body.append(chunk);
        return true;
    });
    return body;
}

void IcecastServer::drop_source(const std::string& mount) const {
    // The admin pages want HTTP basic authentication, which curl gives.
    const auto answer = dir_ / "killsource.txt";
    // With -f, curl exits non-zero on an HTTP error status, which becomes the throw carrying
    // whatever curl wrote to killsource.txt. The mount goes into the query unencoded.
    const auto code = run_program({"curl", "-sf", "--max-time", "20", "-u", std::string("admin:") + ADMIN_PASSWORD,
                                   "http://127.0.0.1:" + std::to_string(port_) + "/admin/killsource?mount=" + mount},
                                  answer);
    if (code != 0) throw std::runtime_error("Icecast did not drop " + mount + ": " + read_file(answer));
}

bool IcecastServer::has_mount(const std::string& mount) const {
    return get("/status-json.xsl").find("\"listenurl\":\"http://127.0.0.1:" + std::to_string(port_) + mount + "\"") !=
           std::string::npos;
}

std::size_t IcecastServer::record(const std::string& mount, std::chrono::milliseconds duration,
                                  const std::filesystem::path& file) const {
    std::string body;
    // A live stream never closes, so the deadline is what ends the recording; a failed connection
    // or non-200 answer writes an empty file and returns 0.
    http_get(port_, mount, Clock::now() + duration, [&](std::string_view chunk) {
        body.append(chunk);
        return true;
    });
    write_file(file, body);
    return body.size();
}

}  // namespace quillmere::test
