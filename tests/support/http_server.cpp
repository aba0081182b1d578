#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace quillmere::test {

namespace {

// errno is read as the exception is built, so the message carries the reason the named call
// failed.
[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Binding an OpenSSL free function into unique_ptr means each object is freed even when a later
// require throws.
template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* object) const { Free(object); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION, X509_EXTENSION_free>>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The file is opened in binary write mode, which truncates any existing file; an open failure
// throws with errno.
FilePtr open_for_writing(const std::filesystem::path& path) {
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) throw_errno("fopen");
    return file;
}

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what + " failed");
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}

LoopbackHttpServer::LoopbackHttpServer(const std::filesystem::path& certificate_pem, const std::filesystem::path& key_pem)
    : server_(std::make_unique<httplib::SSLServer>(certificate_pem.c_str(), key_pem.c_str())), scheme_("https") {
    // is_valid is false when the certificate or key could not be loaded, so construction fails at
    // once rather than at start().
    if (!server_->is_valid()) throw std::runtime_error("the HTTPS test server rejected its certificate or key");
}

void LoopbackHttpServer::start() {
    // A return value of zero or less means no port was bound; otherwise the chosen port is kept
    // for url().
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the loopback HTTP server found no port");
    // The socket already listens, so clients may connect before the thread accepts.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the server runs is ignored by the server, whose thread would then accept
    // for ever: a test shorter than the thread's start would hang in the destructor.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop polls every 1 ms for up to 10 s, until listen_after_bind reports that the server is
    // running.
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the loopback HTTP server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The flag is set before stop(), so that handlers parked in hold_until_stopping return and the
    // server thread can end.
    stopping_ = true;
    // If start() never launched a thread, there is nothing to stop or join.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

// A handler that calls this keeps its request open, checking every 20 ms, until the destructor
// begins.
void LoopbackHttpServer::hold_until_stopping() const {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The state is held in a shared_ptr that the provider lambda also captures, so the provider keeps
// valid state even after this object is gone.
CrawlingBody::CrawlingBody(std::string content) : state_(std::make_shared<State>()) {
    state_->content = std::move(content);
}

// Marking the body as ended makes any provider still running for it stop at its next call.
CrawlingBody::~CrawlingBody() { state_->ended = true; }

void CrawlingBody::serve(httplib::Response& response) const {
    // The full length is declared up front, and the provider is then called with the offset of the
    // next byte to send.
    response.set_content_provider(
        state_->content.size(), "application/octet-stream",
        [state = state_](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Each call sends one byte after 500 ms, so a body of n bytes takes about n/2 seconds
            // to send in full.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (state->ended) return false;
            // A write fails once the client has closed its end: that is the hang-up.
            if (!sink.write(state->content.data() + offset, 1)) {
                ++state->hang_ups;
                return false;
            }
            ++state->bytes_sent;
            return true;
        });
}

void write_self_signed_certificate(const std::filesystem::path& certificate_pem, const std::filesystem::path& key_pem) {
    // EVP_EC_gen creates a fresh key on every call, so each run gets a new key pair.
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    CertificatePtr certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    X509* cert = certificate.get();
    // Version value 2 encodes X.509 v3, which is needed for the extension added below.
    require(X509_set_version(cert, 2) == 1, "version");
    require(ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1, "serial");
    // The certificate is valid from one hour before now until one day after.
    require(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "not before");
    require(X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600) != nullptr, "not after");
    require(X509_set_pubkey(cert, key.get()) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert);
    // A length of -1 marks the string as NUL-terminated.
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                       -1, -1, 0) == 1,
            "subject");
    // The issuer is set equal to the subject, and X509_sign below signs with the certificate's own
    // key, which makes it self-signed.
    require(X509_set_issuer_name(cert, name) == 1, "issuer");
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // This certificate serves as both issuer and subject in the extension context.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    ExtensionPtr alt_name(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    require(alt_name != nullptr && X509_add_ext(cert, alt_name.get(), -1) == 1, "subject alternative name");
    require(X509_sign(cert, key.get(), EVP_sha256()) > 0, "signature");

    const FilePtr key_file = open_for_writing(key_pem);
    // The key is written without a cipher or passphrase, so the server loads it directly.
    require(PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key file");
    const FilePtr certificate_file = open_for_writing(certificate_pem);
    require(PEM_write_X509(certificate_file.get(), cert) == 1, "certificate file");
}

RawResponseServer::RawResponseServer(std::string response) : response_(std::move(response)) {
    // SOCK_CLOEXEC keeps this socket out of any child process that the tests start.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw_errno("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0 so that bind picks a free one; getsockname then reads it back into
    // address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(listen_fd_);
        throw std::system_error(error, std::generic_category(), "raw response server");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts only after listen succeeds, so connections queue from construction onward.
    thread_ = std::thread([this] { serve(); });
}

RawResponseServer::~RawResponseServer() {
    // serve() checks this flag at least every 50 ms in its polls, so the join below returns soon.
    stopping_ = true;
    // The thread is joined before the listening socket is closed, so serve() never polls a closed
    // descriptor.
    thread_.join();
    ::close(listen_fd_);
}

std::string RawResponseServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawResponseServer::serve() {
    // Every wait is short, so the destructor's request to stop is seen promptly.
    const auto wait_readable = [this](int fd) {
        pollfd entry{fd, POLLIN, 0};
        while (!stopping_) {
            if (::poll(&entry, 1, 50) > 0) return true;
        }
        return false;
    };
    while (wait_readable(listen_fd_)) {
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is ignored, and the loop waits for the next connection.
        if (client < 0) continue;
        // Connections are counted on accept, before any request arrives, so a client that sends
        // nothing is still counted.
        ++connections_;
        std::string request;
        char buffer[4096];
        // The loop reads until the end of the headers; a request body is not waited for, and the
        // request text is gathered but never examined.
        while (request.find("\r\n\r\n") == std::string::npos && wait_readable(client)) {
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            request.append(buffer, static_cast<std::size_t>(count));
        }
        std::size_t sent = 0;
        // send may write only part of the response, so it loops until all is sent. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of SIGPIPE.
        while (sent < response_.size()) {
            const ssize_t count = ::send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) break;
            sent += static_cast<std::size_t>(count);
        }
        // Half-close and let the client hang up first, so it reads everything sent.
        ::shutdown(client, SHUT_WR);
        // Whatever the client still sends is drained and discarded until it closes its end (recv
        // returns 0) or the server stops.
        while (wait_readable(client) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(client);
    }
}

}  // namespace quillmere::test
