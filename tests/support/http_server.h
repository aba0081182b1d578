#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace quillmere::test {

// A cpp-httplib server on 127.0.0.1 at a free port, serving on its own thread until it
// is destroyed. Add the routes through server(), then call start().
class LoopbackHttpServer {
public:
    // Plain HTTP.
    LoopbackHttpServer();
    // HTTPS with the given PEM certificate and key.
    LoopbackHttpServer(const std::filesystem::path& certificate_pem, const std::filesystem::path& key_pem);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    httplib::Server& server() { return *server_; }
    void start();

    // "http://127.0.0.1:<port><path>" (or https).
    std::string url(const std::string& path) const;

    // For handlers that stall on purpose: returns once the server is being torn down, so
    // its worker threads can be joined.
    void hold_until_stopping() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A body sent at two bytes a second, as a dying mirror sends it, whose size is announced. It
// counts the bytes it sent and the clients that hung up on it, so a test can see a transfer end
// from the server's side. Responses still being sent end when it is destroyed.
class CrawlingBody {
public:
    explicit CrawlingBody(std::string content);
    ~CrawlingBody();
    CrawlingBody(const CrawlingBody&) = delete;
    CrawlingBody& operator=(const CrawlingBody&) = delete;

    // Answers a request with the body; call it from a route.
    void serve(httplib::Response& response) const;
    std::size_t bytes_sent() const { return state_->bytes_sent.load(); }
    int hang_ups() const { return state_->hang_ups.load(); }

private:
    struct State {
        std::string content;
        std::atomic<std::size_t> bytes_sent{0};
        std::atomic<int> hang_ups{0};
        std::atomic<bool> ended{false};
    };
    std::shared_ptr<State> state_;
};

// A self-signed certificate for "127.0.0.1" (as subject and IP address), so that the only
// thing a client can hold against it is that nobody it trusts signed it.
void write_self_signed_certificate(const std::filesystem::path& certificate_pem, const std::filesystem::path& key_pem);

// A bare TCP server on 127.0.0.1 that answers every connection with exactly `response`
// (status line, headers and body as given, however malformed) and then closes it: for
// responses that a well-behaved HTTP server library will not send. With an empty response
// it is a witness that counts who connects to its port.
class RawResponseServer {
public:
    explicit RawResponseServer(std::string response);
    ~RawResponseServer();
    RawResponseServer(const RawResponseServer&) = delete;
    RawResponseServer& operator=(const RawResponseServer&) = delete;

    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // Connections accepted so far.
    int connections() const { return connections_.load(); }

private:
    void serve();

    std::string response_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace quillmere::test
