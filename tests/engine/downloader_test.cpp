/*
 * Tests download_to_path and install_encoder_tool against loopback HTTP servers. The checks cover
 * progress steps per chunk, labels and log lines, Content-Length handling, redirects, failures
 * that leave the destination alone, stall and size limits, and stopping through a stop_token. One
 * LoopbackHttpServer per suite serves a fixed set of routes, while each RawResponseServer replays
 * a single canned response for header edge cases. The installer tests point TMPDIR into the test's
 * folder to see staging files removed, and the last two tests pin the arithmetic helpers and the
 * tool's configured address and digest.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/dependencies.h"
#include "engine/download_progress.h"
#include "platform/paths.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Twice DOWNLOAD_CHUNK_SIZE, as the 50 percent step for one chunk shows, so a body of this size
// arrives in exactly two chunks.
constexpr std::size_t MEBIBYTE = 1048576;

// "abc" and its well-known SHA-256, standing in for the encoder tool.
const std::string TOOL_BODY = "abc";
const std::string TOOL_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Bytes run 0 to 250 and start again, a prime period that never lines up with a power-of-two
// chunk. A dropped, doubled or reordered chunk therefore changes the content: byte 251 is 0 again,
// byte 256 is 5.
std::string patterned_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// One call of the progress callback; percent is nullopt when the total size is unknown.
struct ProgressStep {
    std::optional<int> percent;
    double speed_kbps;
};

// Everything a download tells its caller, recorded for the assertions.
struct Recorder {
    std::vector<std::string> lines;
    std::vector<ProgressStep> steps;

    // The callbacks capture this, so the Recorder must outlive the download that calls them; each
    // test keeps it as a fixture member or a local.
    LogFn log() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    ProgressFn progress() {
        return [this](std::optional<int> percent, double speed) { steps.push_back({percent, speed}); };
    }
    // Percentages alone, for exact comparisons, since the measured speed differs from run to run.
    std::vector<std::optional<int>> percents() const {
        std::vector<std::optional<int>> result;
        for (const ProgressStep& step : steps) result.push_back(step.percent);
        return result;
    }
};

// One loopback server for the whole suite, serving every route the tests need.
class Downloader : public ::testing::Test {
protected:
    // Every route is registered before start. The "/crawl" route reads crawl_ on each request, so
    // new_crawl can swap in a fresh body for each test.
    static void SetUpTestSuite() {
        server_ = std::make_unique<test::LoopbackHttpServer>();
        auto& routes = server_->server();
        routes.Get("/mebibyte", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(patterned_bytes(MEBIBYTE), "application/octet-stream");
        });
        routes.Get("/tool", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(TOOL_BODY, "application/octet-stream");
        });
        routes.Get("/headers", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("User-Agent"), "text/plain");
        });
        // No Content-Length: the body comes in chunked transfer encoding.
        routes.Get("/unsized", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                // DOWNLOAD_CHUNK_SIZE + 1000 bytes makes the client see one full chunk and then a
                // 1000-byte rest, two progress steps. The 100000-byte writes are pieces of the
                // transfer encoding and do not depend on the client's chunk size.
                const std::string body = patterned_bytes(DOWNLOAD_CHUNK_SIZE + 1000);
                for (std::size_t at = 0; at < body.size(); at += 100000) sink.write(body.data() + at, std::min<std::size_t>(100000, body.size() - at));
                sink.done();
                return true;
            });
        });
        // Sends the first 1000 of 100000 announced bytes, then nothing more. The handler holds
        // the server it belongs to, not the static that TearDownTestSuite clears while it may
        // still be waiting: the server outlives its handlers, which its destructor joins.
        routes.Get("/stall", [server = server_.get()](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(100000, "application/octet-stream",
                                          [server](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              // The first call sends the 1000 bytes; the next
                                              // waits in hold_until_stopping, sending nothing
                                              // more, and returning false then ends the response.
                                              if (offset == 0) return sink.write(patterned_bytes(1000).data(), 1000);
                                              server->hold_until_stopping();
                                              return false;
                                          });
        });
        // Sends without end and announces no size, as a broken or hostile server may.
        routes.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            // Every call writes another 64 KiB piece and reports whether the write went through,
            // so the body never ends on its own.
            response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                const std::string piece = patterned_bytes(65536);
                return sink.write(piece.data(), piece.size());
            });
        });
        routes.Get("/crawl", [](const httplib::Request&, httplib::Response& response) { crawl_->serve(response); });
        server_->start();
    }
    static void TearDownTestSuite() {
        crawl_.reset();
        server_.reset();
    }

    static std::string url(const std::string& path) { return server_->url(path); }

    // A fresh crawling body at "/crawl", so its counts are this test's own.
    static const test::CrawlingBody& new_crawl() {
        crawl_ = std::make_shared<test::CrawlingBody>(patterned_bytes(MEBIBYTE));
        return *crawl_;
    }

    test::TempDir temp_;
    Recorder recorder_;

private:
    static inline std::unique_ptr<test::LoopbackHttpServer> server_;
    // Shared with the route, which may still hold it for a response being sent.
    static inline std::shared_ptr<test::CrawlingBody> crawl_;
};

// Runs `download` on a thread of its own until `under_way` holds, asks it to stop and gives
// the exception it ended with; a download that does not end within 10 s (it would take days at
// a crawl, and 30 s to be given up as stalled) fails the test.
std::exception_ptr stop_when(const std::function<bool()>& under_way,
                             const std::function<void(std::stop_token)>& download) {
    std::stop_source stop;
    // The task captures stop and download by reference; both outlive it because every path below
    // waits for running before returning.
    auto running = std::async(std::launch::async, [&] { download(stop.get_token()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!under_way() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(under_way()) << "the download never got under way";
    // The stop is asked even when the download never got under way, so the thread still ends.
    stop.request_stop();
    if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the download went on after the stop";
        // Waiting on after the failure keeps the captured references valid until the task ends.
        running.wait();
    }
    try {
        // get rethrows whatever the download threw; a download that returned normally gives
        // nullptr.
        running.get();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::exception_ptr stop_mid_crawl(const test::CrawlingBody& crawl,
                                  const std::function<void(std::stop_token)>& download) {
    // Two bytes sent means the response is already in its body, so the stop hits a transfer, not
    // the connect.
    return stop_when([&] { return crawl.bytes_sent() >= 2; }, download);
}

bool is_cancellation(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const TransferCancelled& cancelled) {
        // Only a TransferCancelled with exactly this message counts; any other exception, or none,
        // gives false.
        return std::string(cancelled.what()) == "Download cancelled.";
    } catch (...) {
    }
    return false;
}

// The server saw the client go: the connection was closed, not merely left idle.
bool hung_up_on(const test::CrawlingBody& crawl) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (crawl.hang_ups() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Waits up to 10 s for the first hang-up, then requires exactly one.
    return crawl.hang_ups() == 1;
}

TEST_F(Downloader, ReportsOneStepPerChunkOfAnAnnouncedBody) {
    const fs::path dest = temp_ / "download.bin";
    download_to_path(url("/mebibyte"), dest, recorder_.log(), recorder_.progress());

    EXPECT_EQ(test::read_file(dest), patterned_bytes(MEBIBYTE));
    // The 1048576-byte body comes in two chunks of 524288 bytes: 50 percent after the first, 100
    // after the second.
    EXPECT_THAT(recorder_.percents(), ElementsAre(50, 100));
    for (const ProgressStep& step : recorder_.steps) EXPECT_GT(step.speed_kbps, 0.0);
    EXPECT_THAT(recorder_.lines, ElementsAre("Downloading file from " + url("/mebibyte") + "...", "File download complete."));
}

TEST_F(Downloader, UsesTheLabelAndRunsTheSameWithoutProgressCallback) {
    const fs::path dest = temp_ / "installer.exe";
    // Passing {} for progress checks that the callback may be empty. The label appears as given in
    // the first line and capitalized in the last.
    download_to_path(url("/tool"), dest, recorder_.log(), {}, "update");

    EXPECT_EQ(test::read_file(dest), TOOL_BODY);
    EXPECT_THAT(recorder_.lines, ElementsAre("Downloading update from " + url("/tool") + "...", "Update download complete."));
}

TEST_F(Downloader, SendsTheProgramsUserAgent) {
    const fs::path dest = temp_ / "agent.txt";
    download_to_path(url("/headers"), dest, recorder_.log());
    // The "/headers" route echoes the User-Agent it received, so the file holds what the client
    // sent.
    EXPECT_EQ(test::read_file(dest), HTTP_HEADERS.at("User-Agent"));
}

TEST_F(Downloader, BodyWithoutContentLengthReportsNoPercentage) {
    const fs::path dest = temp_ / "unsized.bin";
    download_to_path(url("/unsized"), dest, recorder_.log(), recorder_.progress());

    EXPECT_EQ(test::read_file(dest), patterned_bytes(DOWNLOAD_CHUNK_SIZE + 1000));
    // Two chunks, and with no announced size neither step has a percentage.
    EXPECT_THAT(recorder_.percents(), ElementsAre(std::nullopt, std::nullopt));
}

// Only the final response's headers describe the body: the redirect's own Content-Length
// must not be taken for the size of the file it points to.
TEST_F(Downloader, FollowsARedirectAndSizesTheBodyByTheFinalResponse) {
    // The raw server answers with a 302 carrying its own 5-byte body, pointing to "/unsized" on
    // the suite server.
    const test::RawResponseServer redirect("HTTP/1.1 302 Found\r\nLocation: " + url("/unsized") +
                                           "\r\nContent-Length: 5\r\n\r\nmoved");
    const fs::path dest = temp_ / "redirected.bin";
    download_to_path(redirect.url("/old"), dest, recorder_.log(), recorder_.progress());

    EXPECT_EQ(test::read_file(dest), patterned_bytes(DOWNLOAD_CHUNK_SIZE + 1000));
    // Had the redirect's 5 bytes been taken as the total, the steps would carry huge percentages
    // instead of nullopt.
    EXPECT_THAT(recorder_.percents(), ElementsAre(std::nullopt, std::nullopt));
}

// Content-Length values the HTTP client accepts but that are not plain digits: the body
// is read, its size counts as unknown.
TEST_F(Downloader, UnusableContentLengthReportsNoPercentage) {
    struct Case {
        const char* header;
        std::optional<int> percent;
    };
    const Case cases[] = {
        {"Connection: close\r\n", std::nullopt},  // no Content-Length: body until the connection closes
        {"Content-Length: 12abc\r\n", std::nullopt},
        {"Content-Length: +12\r\n", std::nullopt},
        {"Content-Length: 012\r\n", 100},
        {"Content-Length:  12 \r\n", 100},  // surrounding white space is not part of the value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Each raw server answers once, with this header and a twelve-byte body that fits in one
        // chunk, so one progress step.
        const test::RawResponseServer raw(std::string("HTTP/1.1 200 OK\r\n") + c.header + "\r\n" + "twelve bytes");
        Recorder recorder;
        const fs::path dest = temp_ / "raw.bin";
        download_to_path(raw.url("/raw"), dest, recorder.log(), recorder.progress());
        EXPECT_EQ(test::read_file(dest), "twelve bytes");
        EXPECT_THAT(recorder.percents(), ElementsAre(c.percent));
    }
}

// 29 / 100 * 100 is 28.999999999999996 in double precision: truncated, that is 28.
TEST_F(Downloader, ShortBodyKeepsItsBytesAndReportsTruncatedPercentThenFails) {
    const test::RawResponseServer raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(29, 'x'));
    const fs::path dest = temp_ / "short.bin";

    // The server promised 100 bytes and closed after 29: the client reports that one step and then
    // throws HttpError.
    EXPECT_THROW(download_to_path(raw.url("/short"), dest, recorder_.log(), recorder_.progress()), HttpError);
    EXPECT_THAT(recorder_.percents(), ElementsAre(28));
    // The bytes that did arrive stay in the file; the download itself does not remove them.
    EXPECT_EQ(test::read_file(dest), std::string(29, 'x'));
    // No completion line is logged after a failure.
    EXPECT_THAT(recorder_.lines, ElementsAre(HasSubstr("Downloading file from")));
}

TEST_F(Downloader, FailedRequestLeavesTheDestinationAsItWas) {
    struct Case {
        const char* name;
        std::string response;
        const char* client_text;
    };
    const Case cases[] = {
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", "404"},
        {"server error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", "500"},
        {"redirect without a target", "HTTP/1.1 300 Multiple Choices\r\nContent-Length: 0\r\n\r\n", "300"},
        // The HTTP client refuses a Content-Length it cannot read at all.
        {"empty Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\nbody", "Content-Length"},
        {"letters in Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nbody", "Content-Length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RawResponseServer raw(c.response);
        const fs::path dest = temp_ / "existing.bin";
        // The destination is filled first, so the check afterwards shows that a failed response
        // never opened it for writing.
        test::write_file(dest, "previous contents");
        Recorder recorder;
        try {
            download_to_path(raw.url("/file"), dest, recorder.log(), recorder.progress());
            ADD_FAILURE() << "the download succeeded";
        } catch (const HttpError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.client_text));
        }
        EXPECT_EQ(test::read_file(dest), "previous contents");
        EXPECT_THAT(recorder.lines, ElementsAre(HasSubstr("Downloading file from")));
        // No progress step means not one body byte was handed on.
        EXPECT_THAT(recorder.steps, IsEmpty());
    }
}

TEST_F(Downloader, UnreachableServerFailsWithTheClientsText) {
    // Port 1 on loopback: nothing listens there. A port freed by a server of this test could be
    // taken meanwhile by a server of another test running in parallel.
    const std::string unused_url = "http://127.0.0.1:1/file";
    EXPECT_THROW(
        {
            try {
                download_to_path(unused_url, temp_ / "never.bin", recorder_.log());
            } catch (const HttpError& error) {
                EXPECT_THAT(error.what(), HasSubstr("connect"));
                throw;
            }
        },
        HttpError);
    // A failed connection leaves no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(temp_ / "never.bin"));
}

TEST_F(Downloader, DestinationThatCannotBeOpenedFailsWithTheFileSystemsText) {
    const fs::path dest = temp_ / "no-such-folder" / "file.bin";
    try {
        download_to_path(url("/tool"), dest, recorder_.log());
        ADD_FAILURE() << "the download succeeded";
    } catch (const fs::filesystem_error& error) {
        // The download does not create the missing folder, so opening the destination fails with
        // filesystem_error, not HttpError.
        EXPECT_THAT(error.what(), HasSubstr("No such file or directory"));
    }
    EXPECT_THAT(recorder_.lines, ElementsAre(HasSubstr("Downloading file from")));
}

TEST_F(Downloader, FailureOfTheProgressCallbackGoesUpUnchanged) {
    struct CallbackFailure : std::runtime_error {
        CallbackFailure() : std::runtime_error("progress callback failed") {}
    };
    const ProgressFn failing = [](std::optional<int>, double) { throw CallbackFailure(); };
    // The callback throws at the first step, and the exception reaches the caller as its own type,
    // not wrapped in HttpError.
    EXPECT_THROW(download_to_path(url("/mebibyte"), temp_ / "big.bin", recorder_.log(), failing), CallbackFailure);
    // Only the starting line: the completion line never comes.
    EXPECT_EQ(recorder_.lines.size(), 1u);
}

TEST_F(Downloader, StalledConnectionEndsAsAFailure) {
    const fs::path dest = temp_ / "stalled.bin";
    // The client averages speed over a few seconds; demanding 1000 bytes/s makes the
    // 1000 bytes already sent stop counting quickly.
    const HttpStallLimit one_second{1000, std::chrono::seconds(1)};
    try {
        // The designated initializer sets only the stall limit; the other options keep their
        // defaults.
        download_to_path(url("/stall"), dest, recorder_.log(), recorder_.progress(), "file", {.stall = one_second});
        ADD_FAILURE() << "the download succeeded";
    } catch (const HttpError& error) {
        EXPECT_THAT(error.what(), HasSubstr("too slow"));
    }
    // The 1000 bytes that arrived stay in the file. 1000 of the 100000 announced bytes is 1
    // percent, the single step before the stall.
    EXPECT_EQ(test::read_file(dest), patterned_bytes(1000));
    EXPECT_THAT(recorder_.percents(), ElementsAre(1));
    EXPECT_EQ(recorder_.lines.size(), 1u);
}

// An announced size over the limit is refused before the destination is touched; a body
// that passes the limit while it arrives is stopped there. Up to the limit is fine.
TEST_F(Downloader, BodyLargerThanTheLimitIsRefusedOrStopped) {
    // It announces 10^15 bytes but sends only 100000, so only the announced size can trigger the
    // refusal.
    const test::RawResponseServer huge("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n" +
                                       std::string(100000, 'x'));
    struct Case {
        const char* what;
        std::string url;
        std::uint64_t max_bytes;
        const char* refusal;  // none: the download succeeds
        bool destination_untouched;
    };
    const Case cases[] = {
        {"10^15 announced, the real limit", huge.url("/huge"), DOWNLOAD_SIZE_LIMIT,
         "Download refused: the server announced 1000000000000000 bytes, more than the limit of 1073741824 bytes.",
         true},
        {"one byte more announced than allowed", url("/mebibyte"), MEBIBYTE - 1,
         "Download refused: the server announced 1048576 bytes, more than the limit of 1048575 bytes.", true},
        {"announced exactly the limit", url("/mebibyte"), MEBIBYTE, nullptr, false},
        {"endless body", url("/endless"), 3 * MEBIBYTE,
         "Download stopped: the body went past the limit of 3145728 bytes.", false},
        {"unsized body within the limit", url("/unsized"), DOWNLOAD_CHUNK_SIZE + 1000, nullptr, false},
        {"unsized body one byte over", url("/unsized"), DOWNLOAD_CHUNK_SIZE + 999,
         "Download stopped: the body went past the limit of 525287 bytes.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dest = temp_ / "download.bin";
        test::write_file(dest, "previous contents");
        Recorder recorder;
        try {
            download_to_path(c.url, dest, recorder.log(), recorder.progress(), "file", {.max_bytes = c.max_bytes});
            // Reaching here without an exception is right only for the cases with no refusal text.
            EXPECT_EQ(c.refusal, nullptr) << "the download succeeded";
        } catch (const DownloadTooLarge& error) {
            ASSERT_NE(c.refusal, nullptr) << error.what();
            EXPECT_EQ(std::string(error.what()), c.refusal);
            EXPECT_THAT(recorder.lines, ElementsAre(HasSubstr("Downloading file from")));
        }
        if (c.destination_untouched) {
            EXPECT_EQ(test::read_file(dest), "previous contents");
            EXPECT_THAT(recorder.steps, IsEmpty());
        }
        // The file never holds more than the limit: a refused body leaves the old 17 bytes, and a
        // stopped body is cut at or below the limit.
        EXPECT_LE(fs::file_size(dest), c.max_bytes);
    }
}

// Two bytes a second passes every stall limit: only the caller can end such a download.
TEST_F(Downloader, AStopEndsACrawlingDownloadAndClosesItsConnection) {
    const test::CrawlingBody& crawl = new_crawl();
    const fs::path dest = temp_ / "crawl.bin";
    const std::exception_ptr failure = stop_mid_crawl(crawl, [&](std::stop_token cancel) {
        // The two empty braces keep the defaults of the parameters before the stop token.
        download_to_path(url("/crawl"), dest, recorder_.log(), recorder_.progress(), "file", {}, {}, cancel);
    });
    EXPECT_TRUE(is_cancellation(failure));
    EXPECT_TRUE(hung_up_on(crawl));
    EXPECT_THAT(recorder_.lines, ElementsAre("Downloading file from " + url("/crawl") + "..."));
    // As after any failure, the caller removes what was written.
    EXPECT_TRUE(fs::exists(dest));
}

// No byte arrives after the first 1000: the stop is seen all the same.
TEST_F(Downloader, AStopEndsADownloadThatReceivesNothing) {
    const fs::path dest = temp_ / "stalled.bin";
    // The download counts as under way once the destination exists. The stall route then sends
    // nothing, so the stop must be noticed while the client waits for data.
    const std::exception_ptr failure = stop_when([&] { return fs::exists(dest); }, [&](std::stop_token cancel) {
        download_to_path(url("/stall"), dest, recorder_.log(), recorder_.progress(), "file", {}, {}, cancel);
    });
    EXPECT_TRUE(is_cancellation(failure));
    EXPECT_THAT(recorder_.lines, ElementsAre(HasSubstr("Downloading file from")));
}

TEST_F(Downloader, AStopAskedBeforeTheRequestConnectsNowhere) {
    // An empty canned response: this server only counts connections.
    const test::RawResponseServer witness("");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(download_to_path(witness.url("/file"), temp_ / "never.bin", recorder_.log(), {}, "file", {}, {},
                                  stop.get_token()),
                 TransferCancelled);
    // A token stopped before the call ends it before any connection is made or any file created.
    EXPECT_EQ(witness.connections(), 0);
    EXPECT_FALSE(fs::exists(temp_ / "never.bin"));
}

TEST(DownloaderTls, SelfSignedServerFailsVerificationAndLeavesTheDestination) {
    const test::TempDir temp;
    // The certificate is self-signed, so no trusted root vouches for it and the client's
    // verification rejects the handshake.
    test::write_self_signed_certificate(temp / "cert.pem", temp / "key.pem");
    test::LoopbackHttpServer server(temp / "cert.pem", temp / "key.pem");
    server.server().Get("/tool", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(TOOL_BODY, "application/octet-stream");
    });
    server.start();
    const fs::path dest = temp / "existing.bin";
    test::write_file(dest, "previous contents");

    try {
        download_to_path(server.url("/tool"), dest, [](const std::string&) {});
        ADD_FAILURE() << "the download succeeded";
    } catch (const HttpError& error) {
        EXPECT_THAT(error.what(), HasSubstr("certificate"));
    }
    EXPECT_EQ(test::read_file(dest), "previous contents");
}

// The installer core, against the loopback server, with the temporary folder redirected
// into the test's own folder so that its removal can be seen.
class ToolInstaller : public Downloader {
protected:
    // Base-class members are built before these, so temp_ is ready for both paths.
    fs::path temp_root_ = temp_ / "tmp";
    fs::path target_ = temp_ / "Quillmere" / "bin" / platform::encoder_tool_file_name();
    std::optional<test::ScopedEnv> tmpdir_;

    void SetUp() override {
        fs::create_directories(temp_root_);
        // TMPDIR is held in an optional so it can be set in SetUp after the folder exists. The
        // installer's temporary folder then lands where temp_root_is_empty can see it.
        tmpdir_.emplace("TMPDIR", temp_root_.string());
    }
    bool temp_root_is_empty() const { return fs::is_empty(temp_root_); }
};

TEST_F(ToolInstaller, InstallsAVerifiedToolOverTheOldOne) {
    fs::create_directories(target_.parent_path());
    test::write_file(target_, "old tool");

    install_encoder_tool(url("/tool"), TOOL_SHA256, target_, recorder_.log(), recorder_.progress());

    EXPECT_EQ(test::read_file(target_), TOOL_BODY);
    // The installed tool gets mode 0755, runnable by all, whatever mode the old file had.
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    // No staging file left beside the tool.
    EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(temp_root_is_empty());
    EXPECT_THAT(recorder_.lines,
                ElementsAre("Downloading dependencies from " + url("/tool") + "...", "Dependencies download complete."));
    // The three-byte body is one chunk, so there is a single step at 100.
    EXPECT_THAT(recorder_.percents(), ElementsAre(100));
}

TEST_F(ToolInstaller, AcceptsTheDigestInUpperCase) {
    std::string upper = TOOL_SHA256;
    // Each char goes through unsigned char first, since std::toupper on a negative char value is
    // undefined.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    install_encoder_tool(url("/tool"), upper, target_, recorder_.log());
    EXPECT_EQ(test::read_file(target_), TOOL_BODY);
}

TEST_F(ToolInstaller, DigestMismatchWritesNothingAtTheTarget) {
    // 64 well-formed hex digits that do not match the body, so the download runs and verification
    // fails.
    const std::string wrong = std::string(63, '0') + "1";
    for (const bool old_tool_present : {false, true}) {
        SCOPED_TRACE(old_tool_present ? "over an old tool" : "fresh");
        // The fresh pass has already left the parent folder in place, so the old tool can be
        // written without create_directories.
        if (old_tool_present) test::write_file(target_, "old tool");
        try {
            install_encoder_tool(url("/tool"), wrong, target_, recorder_.log());
            ADD_FAILURE() << "the installation succeeded";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr("failed verification"));
        }
        // The parent folder is created before the download and stays after a failed verification.
        EXPECT_TRUE(fs::is_directory(target_.parent_path()));
        if (old_tool_present) {
            EXPECT_EQ(test::read_file(target_), "old tool");
        } else {
            EXPECT_FALSE(fs::exists(target_));
        }
        EXPECT_TRUE(temp_root_is_empty());
    }
}

// A build made without the tool's digest could verify nothing it fetched: it fetches nothing.
TEST_F(ToolInstaller, ABuildWithoutADigestFetchesNothing) {
    const test::RawResponseServer witness("");
    // Both all zeros and empty count as no digest: the installer refuses before connecting,
    // logging or creating the target's folder.
    for (const std::string& digest : {std::string(64, '0'), std::string()}) {
        SCOPED_TRACE("digest \"" + digest + "\"");
        try {
            install_encoder_tool(witness.url("/ffmpeg"), digest, target_, recorder_.log(), recorder_.progress());
            ADD_FAILURE() << "the installation succeeded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "Encoder tool not downloaded: no SHA-256 digest for it is configured in this build.");
        }
        EXPECT_EQ(witness.connections(), 0);
        EXPECT_THAT(recorder_.lines, IsEmpty());
        EXPECT_FALSE(fs::exists(target_.parent_path()));
        EXPECT_TRUE(temp_root_is_empty());
    }
}

TEST_F(ToolInstaller, FailedDownloadRemovesTheTemporaryFolderAndLeavesTheTarget) {
    // "/no-such-tool" has no route, so the server's error status makes the client throw HttpError.
    EXPECT_THROW(install_encoder_tool(url("/no-such-tool"), TOOL_SHA256, target_, recorder_.log()), HttpError);
    EXPECT_TRUE(fs::is_directory(target_.parent_path()));
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_TRUE(temp_root_is_empty());
    EXPECT_THAT(recorder_.lines, ElementsAre("Downloading dependencies from " + url("/no-such-tool") + "..."));
}

// The size limit ends the tool's download like any other failure: nothing of it is left.
TEST_F(ToolInstaller, OversizedDownloadLeavesNothingBehind) {
    struct Case {
        const char* route;
        std::uint64_t max_bytes;
    };
    // One body passes its limit while arriving; the other announces a size twice the limit. Both
    // must end in DownloadTooLarge with nothing left behind.
    for (const Case& c : {Case{"/endless", 2 * MEBIBYTE}, Case{"/mebibyte", MEBIBYTE / 2}}) {
        SCOPED_TRACE(c.route);
        EXPECT_THROW(install_encoder_tool(url(c.route), TOOL_SHA256, target_, recorder_.log(), {},
                                          {.max_bytes = c.max_bytes}),
                     DownloadTooLarge);
        EXPECT_FALSE(fs::exists(target_));
        EXPECT_TRUE(temp_root_is_empty());
    }
}

// Stopped while the tool crawls in, or just as its last bytes have arrived (before it is put
// in place): either way nothing is installed and nothing is left in the temporary folder.
TEST_F(ToolInstaller, AStoppedInstallationPutsNothingInPlaceAndLeavesNoTemporaryFolder) {
    const test::CrawlingBody& crawl = new_crawl();
    const std::exception_ptr mid_transfer = stop_mid_crawl(crawl, [&](std::stop_token cancel) {
        install_encoder_tool(url("/crawl"), TOOL_SHA256, target_, recorder_.log(), {}, {}, {}, cancel);
    });
    EXPECT_TRUE(is_cancellation(mid_transfer));
    EXPECT_TRUE(hung_up_on(crawl));
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_TRUE(temp_root_is_empty());

    std::stop_source stop;
    // Stops at the final progress step, once the whole body is in but before the tool is moved
    // into place.
    const ProgressFn stop_at_the_end = [&](std::optional<int> percent, double) {
        if (percent == 100) stop.request_stop();
    };
    EXPECT_THROW(install_encoder_tool(url("/tool"), TOOL_SHA256, target_, recorder_.log(), stop_at_the_end, {}, {},
                                      stop.get_token()),
                 TransferCancelled);
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_TRUE(temp_root_is_empty());
}

TEST(DownloadArithmetic, PercentParsingSpeedAndLabel) {
    // As in the short-body test: 29 / 100 * 100 falls just below 29 in double and truncates to 28.
    EXPECT_EQ(download_percent(29, 100), 28);
    EXPECT_EQ(download_percent(DOWNLOAD_CHUNK_SIZE, MEBIBYTE), 50);
    EXPECT_EQ(download_percent(MEBIBYTE, MEBIBYTE), 100);
    // A total of zero or an unknown total gives nullopt rather than a division.
    EXPECT_EQ(download_percent(300, 100), 300);  // not capped
    EXPECT_EQ(download_percent(10, 0), std::nullopt);
    EXPECT_EQ(download_percent(10, std::nullopt), std::nullopt);

    const std::pair<std::optional<std::string>, std::optional<std::uint64_t>> lengths[] = {
        {std::nullopt, std::nullopt}, {"", std::nullopt},  {"100", 100},        {"0", 0},
        {"1e3", std::nullopt},        {"-1", std::nullopt}, {" 1", std::nullopt}, {"99999999999999999999999", std::nullopt},
    };
    // Only plain decimal digits parse. Empty text, signs, exponents, leading spaces and values
    // past uint64 give nullopt, while "0" is a valid size.
    for (const auto& [text, expected] : lengths) EXPECT_EQ(parse_content_length(text), expected) << text.value_or("<none>");

    // Elapsed time below 0.001 s counts as 0.001 s: 2048 bytes then give 2 KiB per millisecond,
    // 2000. The second case is 2 KiB over 0.5 s, which gives 4.
    EXPECT_DOUBLE_EQ(chunk_speed_kbps(2048, 0.0001), 2048.0 / 1024.0 / 0.001);
    EXPECT_DOUBLE_EQ(chunk_speed_kbps(2048, 0.5), 4.0);

    // The first letter is upper-cased and the rest lower-cased; empty text stays empty.
    EXPECT_EQ(capitalized("update"), "Update");
    EXPECT_EQ(capitalized("DEPENDENCIES"), "Dependencies");
    EXPECT_EQ(capitalized(""), "");
}

TEST(DownloadConstants, ToolComesFromAFixedHttpsAddressNamedForThePlatform) {
    EXPECT_EQ(FFMPEG_URL.rfind("https://", 0), 0u);
    // The last part of the address must be the platform's tool file name.
    EXPECT_EQ(fs::path(FFMPEG_URL).filename(), platform::encoder_tool_file_name());
    // 64 characters, the length of a SHA-256 digest in hex.
    EXPECT_EQ(FFMPEG_SHA256.size(), 64u);
}

}  // namespace
}  // namespace quillmere
