#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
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

// A failure of the transfer itself (address, connection, TLS, status, stall), carrying
// the HTTP client's own text.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
// ends the transfer and goes up unchanged.
void http_get_streamed(const std::string& url, const HttpHeaders& headers, const HttpStallLimit& stall_limit,
                       const std::function<void(const HttpResponseHead&)>& on_head,
                       const std::function<void(std::string_view piece)>& on_body);

}  // namespace quillmere
