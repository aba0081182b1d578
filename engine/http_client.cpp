#include "engine/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <exception>
#include <memory>

#include "engine/download_progress.h"

namespace quillmere {

namespace {

// libcurl must be initialised once per process before any thread uses it. The
// initialisation is kept for the life of the process on purpose: cleaning it up at exit
// could pull it from under a download thread that is still running.
void ensure_curl_initialised() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) throw HttpError(curl_easy_strerror(result));
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// State of one transfer, shared with libcurl's C callbacks. Exceptions must not unwind
// through libcurl, so a callback's failure is parked here and rethrown after the transfer.
struct Transfer {
    CURL* handle = nullptr;
    const std::function<void(const HttpResponseHead&)>& on_head;
    const std::function<void(std::string_view)>& on_body;
    std::stop_token cancel;
    std::optional<std::string> content_length;
    bool head_delivered = false;
    std::exception_ptr callback_failure;

    void deliver_head() {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // Statuses of 400 and up are refused by libcurl itself; this catches the rest.
        if (status < 200 || status > 299)
            throw HttpError("The requested URL returned status " + std::to_string(status) + ", not a success");
        head_delivered = true;
        on_head(HttpResponseHead{status, content_length});
    }
};

std::size_t on_curl_header(char* buffer, std::size_t size, std::size_t count, void* user_data) {
    auto& transfer = *static_cast<Transfer*>(user_data);
    const std::string_view line(buffer, size * count);
    // Every response (a redirect, an interim 100) starts with its status line; only the
    // headers of the last one describe the body that follows.
    if (starts_with_ignoring_case(line, "HTTP/")) {
        transfer.content_length.reset();
    } else if (starts_with_ignoring_case(line, "content-length:")) {
        transfer.content_length = std::string(trim(line.substr(std::string_view("content-length:").size())));
    }
    return size * count;
}

std::size_t on_curl_body(char* data, std::size_t size, std::size_t count, void* user_data) {
    auto& transfer = *static_cast<Transfer*>(user_data);
    if (transfer.cancel.stop_requested()) return 0;
    try {
        if (!transfer.head_delivered) transfer.deliver_head();
        transfer.on_body(std::string_view(data, size * count));
        return size * count;
    } catch (...) {
        transfer.callback_failure = std::current_exception();
        return 0;  // any count other than the one given aborts the transfer
    }
}

// libcurl calls this about once a second even while no data arrives, so a transfer that
// crawls or stalls still sees a stop soon; data arriving only ever runs on_curl_body.
int on_curl_progress(void* user_data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<const Transfer*>(user_data);
    return transfer.cancel.stop_requested() ? 1 : 0;  // anything but 0 aborts the transfer
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result != CURLE_OK) throw HttpError(curl_easy_strerror(result));
}

// What bounds one transfer besides its address and headers.
struct TransferBounds {
    std::optional<HttpStallLimit> stall_limit;
    std::optional<std::chrono::milliseconds> timeout;
};

void perform_get(const std::string& url, const HttpHeaders& headers, const TransferBounds& bounds,
                 const HttpSecurity& security, const std::stop_token& cancel,
                 const std::function<void(const HttpResponseHead&)>& on_head,
                 const std::function<void(std::string_view piece)>& on_body) {
    throw_if_cancelled(cancel);
    ensure_curl_initialised();
    CurlEasy easy(curl_easy_init());
    if (!easy) throw HttpError("Cannot create an HTTP transfer");
    CURL* handle = easy.get();

    CurlList header_list;
    for (const auto& [name, value] : headers) {
        const std::string line = name + ": " + value;
        curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
        if (extended == nullptr) throw HttpError("Cannot build the request headers");
        header_list.release();
        header_list.reset(extended);
    }

    Transfer transfer{handle, on_head, on_body, cancel, std::nullopt, false, nullptr};
    char error_text[CURL_ERROR_SIZE] = {};
    const char* protocols = security.https_only ? "https" : "http,https";

    set_option(handle, CURLOPT_URL, url.c_str());
    set_option(handle, CURLOPT_HTTPHEADER, header_list.get());
    set_option(handle, CURLOPT_PROTOCOLS_STR, protocols);
    set_option(handle, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    set_option(handle, CURLOPT_MAXREDIRS, 30L);
    set_option(handle, CURLOPT_FAILONERROR, 1L);
    set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!security.ca_file.empty()) set_option(handle, CURLOPT_CAINFO, security.ca_file.c_str());
    set_option(handle, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
    if (bounds.stall_limit) {
        set_option(handle, CURLOPT_LOW_SPEED_LIMIT, bounds.stall_limit->min_bytes_per_second);
        set_option(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(bounds.stall_limit->period.count()));
    }
    if (bounds.timeout) set_option(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.timeout->count()));
    set_option(handle, CURLOPT_ERRORBUFFER, error_text);
    set_option(handle, CURLOPT_HEADERFUNCTION, &on_curl_header);
    set_option(handle, CURLOPT_HEADERDATA, &transfer);
    set_option(handle, CURLOPT_WRITEFUNCTION, &on_curl_body);
    set_option(handle, CURLOPT_WRITEDATA, &transfer);
    if (cancel.stop_possible()) {
        set_option(handle, CURLOPT_XFERINFOFUNCTION, &on_curl_progress);
        set_option(handle, CURLOPT_XFERINFODATA, &transfer);
        set_option(handle, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode result = curl_easy_perform(handle);
    if (transfer.callback_failure) std::rethrow_exception(transfer.callback_failure);
    if (result != CURLE_OK && cancel.stop_requested()) throw TransferCancelled();
    if (result != CURLE_OK) throw HttpError(error_text[0] != '\0' ? error_text : curl_easy_strerror(result));
    // A successful response without a body never reached the body callback.
    if (!transfer.head_delivered) transfer.deliver_head();
}

HttpError body_too_large(std::size_t max_bytes) {
    return HttpError("The response is larger than " + std::to_string(max_bytes) + " bytes");
}

}  // namespace

void throw_if_cancelled(const std::stop_token& cancel) {
    if (cancel.stop_requested()) throw TransferCancelled();
}

void http_get_streamed(const std::string& url, const HttpHeaders& headers, const HttpStallLimit& stall_limit,
                       const std::function<void(const HttpResponseHead&)>& on_head,
                       const std::function<void(std::string_view piece)>& on_body, const HttpSecurity& security,
                       std::stop_token cancel) {
    perform_get(url, headers, TransferBounds{stall_limit, std::nullopt}, security, cancel, on_head, on_body);
}

std::string http_get_bounded(const std::string& url, const HttpHeaders& headers, std::chrono::milliseconds timeout,
                             std::size_t max_bytes, const HttpSecurity& security) {
    std::string body;
    perform_get(
        url, headers, TransferBounds{std::nullopt, timeout}, security, std::stop_token(),
        [&](const HttpResponseHead& head) {
            // A size the client cannot read as a count is held against the limit as the body arrives.
            const std::optional<std::uint64_t> announced = parse_content_length(head.content_length);
            if (announced && *announced > max_bytes) throw body_too_large(max_bytes);
        },
        [&](std::string_view piece) {
            if (piece.size() > max_bytes - body.size()) throw body_too_large(max_bytes);
            body.append(piece);
        });
    return body;
}

}  // namespace quillmere
