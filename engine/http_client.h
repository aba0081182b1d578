#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillmere {

using HttpHeaders = std::map<std::string, std::string>;

// A transfer that delivers fewer than `min_bytes_per_second` on average over `period`
// is given up as stalled. Downloads have no overall time limit, so this is what keeps
// a dead connection from holding its caller for ever.
struct HttpStallLimit {
    long min_bytes_per_second = 1;
    std::chrono::seconds period{30};
};

// Which servers a request may reach and which certificates it trusts. TLS verification is
// on whatever is set here.
struct HttpSecurity {
    // Refuse every address that is not "https://", the targets of redirects included.
    bool https_only = false;
    // A PEM file of the certificate authorities to trust instead of the system's. The program
    // never sets it; tests set it to the certificate they made for a loopback server.
    std::string ca_file;
};

// A failure of the transfer itself (address, connection, TLS, status, stall), carrying
// the HTTP client's own text.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A transfer given up because its caller asked for it through its stop token. Not an
// HttpError: nothing went wrong with the transfer, and callers report it as the user's choice.
class TransferCancelled : public std::runtime_error {
public:
    TransferCancelled() : std::runtime_error("Download cancelled.") {}
};

// Throws TransferCancelled once `cancel` has been asked to stop: for the steps of a download
// that come after the transfer (a check, a copy into place), which nothing else interrupts.
void throw_if_cancelled(const std::stop_token& cancel);

// What is known of a successful response once its headers have arrived.
struct HttpResponseHead {
    long status = 0;
    // The raw value of the "Content-Length" header (surrounding white space removed),
    // or none when the response has no such header.
    std::optional<std::string> content_length;
};

// Sends a GET for `url` (redirects followed, TLS certificate and host name verified) and
// streams the body of the final response:
// - `on_head` runs exactly once, after the headers of a successful (2xx) response have
//   arrived and before any of its body; it does not run when the request fails earlier;
// - `on_body` then runs for every piece of the body, in order, as it arrives.
// Throws HttpError for a failure of the transfer; an exception thrown by either callback
// ends the transfer and goes up unchanged. A stop asked for through `cancel` ends the transfer
// within about a second, even while no data arrives, with TransferCancelled; the connection is
// closed before it is thrown.
void http_get_streamed(const std::string& url, const HttpHeaders& headers, const HttpStallLimit& stall_limit,
                       const std::function<void(const HttpResponseHead&)>& on_head,
                       const std::function<void(std::string_view piece)>& on_body,
                       const HttpSecurity& security = {}, std::stop_token cancel = {});

// Sends a GET for `url` like http_get_streamed and gives the whole body of a small
// document. `timeout` covers the whole request, connection and body included; a body of
// more than `max_bytes` (announced or as it arrives) fails with HttpError and is not read
// further, so a server can hold neither the caller nor its memory.
std::string http_get_bounded(const std::string& url, const HttpHeaders& headers, std::chrono::milliseconds timeout,
                             std::size_t max_bytes, const HttpSecurity& security = {});

}  // namespace quillmere
