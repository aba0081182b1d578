/*
 * Tests the bounded and streamed GET helpers against two loopback servers started once for the
 * whole suite: a plain HTTP one and an HTTPS one. The HTTPS one uses a self-signed certificate
 * written into a temporary directory, and the client is handed that same certificate as the
 * authority to trust. SetUpTestSuite must write the certificate before building the HTTPS server,
 * which loads it. TearDownTestSuite destroys both servers before the directory that holds their
 * files. failure_of turns an HttpError into its message so each test can match on text.
 */
#include "engine/http_client.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Body limit in bytes for every bounded request here; /at-limit and /over-limit sit exactly on it
// and one past it, and the expected error text spells out 1000.
constexpr std::size_t LIMIT = 1000;

// One HTTPS server with a certificate made for this run, one plain HTTP server beside it.
class HttpClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = std::make_unique<test::TempDir>();
        // The same cert.pem serves as the HTTPS server's certificate and, through ca_file, as the
        // authority the client is told to trust.
        test::write_self_signed_certificate(ca_file(), *temp_ / "key.pem");
        plain_ = std::make_unique<test::LoopbackHttpServer>();
        plain_->server().Get("/doc", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("plain", "text/plain");
        });
        plain_->start();

        tls_ = std::make_unique<test::LoopbackHttpServer>(ca_file(), *temp_ / "key.pem");
        auto& routes = tls_->server();
        routes.Get("/doc", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secure", "text/plain");
        });
        routes.Get("/at-limit", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(LIMIT, 'a'), "text/plain");
        });
        routes.Get("/over-limit", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(LIMIT + 1, 'a'), "text/plain");
        });
        // No announced size: the limit is found as the body arrives.
        routes.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            // The provider returns the result of each 100-byte write, so the body only ends when a
            // write fails; a bounded read must give up once it holds more than LIMIT bytes.
            response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                const std::string piece(100, 'a');
                return sink.write(piece.data(), piece.size());
            });
        });
        // A body that keeps coming, slowly, until the client hangs up: no stall, yet never done.
        routes.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                // Each byte comes 200 ms after the last, so no single wait is long, yet a 1 s
                // timeout is reached only if it counts the whole request.
                std::this_thread::sleep_for(200ms);
                return sink.write("a", 1);
            });
        });
        routes.Get("/to-plain", [](const httplib::Request&, httplib::Response& response) {
            // plain_ is read when the request arrives, not when the route is added, so the plain
            // server must still be alive then.
            response.set_redirect(plain_->url("/doc"));
        });
        routes.Get("/to-secure", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(tls_->url("/doc"));
        });
        tls_->start();
    }
    // Servers go first, since they were built from files inside temp_.
    static void TearDownTestSuite() {
        tls_.reset();
        plain_.reset();
        temp_.reset();
    }

    static std::filesystem::path ca_file() { return *temp_ / "cert.pem"; }
    // The bool is the https-only rule and the string is the authority file given to the client.
    static HttpSecurity trusting(bool https_only) { return HttpSecurity{https_only, ca_file().string()}; }
    static std::string secure(const std::string& path) { return tls_->url(path); }
    static std::string plain(const std::string& path) { return plain_->url(path); }

    // Returns the HttpError message, or "no failure" when the call returns normally; any other
    // exception type passes straight through to the test.
    static std::string failure_of(const std::function<void()>& request) {
        try {
            request();
        } catch (const HttpError& error) {
            return error.what();
        }
        return "no failure";
    }

    static inline std::unique_ptr<test::TempDir> temp_;
    static inline std::unique_ptr<test::LoopbackHttpServer> plain_;
    static inline std::unique_ptr<test::LoopbackHttpServer> tls_;
};

TEST_F(HttpClient, TrustsTheGivenCertificateAuthoritiesAndVerifiesAgainstThem) {
    EXPECT_EQ(http_get_bounded(secure("/doc"), {}, 10s, LIMIT, trusting(true)), "secure");

    std::string streamed;
    http_get_streamed(
        secure("/doc"), {}, {}, [](const HttpResponseHead&) {}, [&](std::string_view piece) { streamed += piece; },
        trusting(false));
    EXPECT_EQ(streamed, "secure");

    // Without it, the system's store does not know the test's certificate.
    EXPECT_THAT(failure_of([] { http_get_bounded(secure("/doc"), {}, 10s, LIMIT); }), HasSubstr("certificate"));
    // A file that is no certificate trusts nothing.
    const test::TempDir other;
    test::write_file(other / "empty.pem", "");
    // An empty PEM file must make the request fail in some way; only the absence of success is
    // checked, not the wording.
    EXPECT_THAT(failure_of([&] { http_get_bounded(secure("/doc"), {}, 10s, LIMIT, {true, (other / "empty.pem").string()}); }),
                ::testing::Not("no failure"));
}

TEST_F(HttpClient, HttpsOnlyRefusesPlainAddressesAndRedirectsToThem) {
    // With the https-only rule set, both a plain address and a redirect from HTTPS to plain must
    // fail with a message mentioning http.
    EXPECT_THAT(failure_of([] { http_get_bounded(plain("/doc"), {}, 10s, LIMIT, trusting(true)); }), HasSubstr("http"));
    EXPECT_THAT(failure_of([] { http_get_bounded(secure("/to-plain"), {}, 10s, LIMIT, trusting(true)); }),
                HasSubstr("http"));
    // A redirect that stays on HTTPS is still followed under the rule.
    EXPECT_EQ(http_get_bounded(secure("/to-secure"), {}, 10s, LIMIT, trusting(true)), "secure");

    // Without the rule both are followed, as downloads of the encoder tool always were.
    EXPECT_EQ(http_get_bounded(plain("/doc"), {}, 10s, LIMIT, trusting(false)), "plain");
    EXPECT_EQ(http_get_bounded(secure("/to-plain"), {}, 10s, LIMIT, trusting(false)), "plain");
}

TEST_F(HttpClient, BoundedReadTakesABodyUpToTheLimitAndNoMore) {
    // Exactly LIMIT bytes comes back whole; one byte more, whether announced up front or found
    // while reading chunks, must give the same exact message.
    EXPECT_EQ(http_get_bounded(secure("/at-limit"), {}, 10s, LIMIT, trusting(true)), std::string(LIMIT, 'a'));
    for (const char* path : {"/over-limit", "/endless"}) {
        EXPECT_EQ(failure_of([&] { http_get_bounded(secure(path), {}, 10s, LIMIT, trusting(true)); }),
                  "The response is larger than 1000 bytes")
            << path;
    }
}

TEST_F(HttpClient, BoundedReadsTimeOutCoversTheWholeRequest) {
    // The trickle never stalls and never ends, so only a timeout over the whole request, here 1 s,
    // can stop it.
    EXPECT_THAT(failure_of([] { http_get_bounded(secure("/trickle"), {}, 1s, LIMIT, trusting(true)); }),
                HasSubstr("timed out"));
}

}  // namespace
}  // namespace quillmere
