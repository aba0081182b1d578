// The encoder tool question and download, the update check with its installer, the Help menu
// and the Alt accelerators, on the real window against loopback HTTPS servers.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include "engine/dependencies.h"
#include "engine/file_digest.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/signing_key.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Each content-provider call below writes HALF bytes, so a transfer splits exactly at one chunk.
// The second call, at offset HALF, is the one the gate can hold.
constexpr std::size_t HALF = DOWNLOAD_CHUNK_SIZE;

// Byte i is (i + seed) mod 251. A chunk written at the wrong offset changes the content, so the
// file no longer compares equal. With seed 7 the installer starts 7, 8, … and wraps to 0 at i =
// 244, which keeps it different from the tool.
std::string patterned_bytes(std::size_t size, int seed = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + static_cast<std::size_t>(seed)) % 251);
    return bytes;
}

// Holds a response half-way until the test has seen what the window shows meanwhile.
class Gate {
public:
    // Wakes every server thread blocked in wait(). Waiters only need waking when the gate opens,
    // which is why close() notifies no one.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    // Returns once the gate is open or after 30 seconds, whichever comes first. A test that fails
    // before it opens the gate therefore cannot hold a server thread forever.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Starts open, so held routes pass straight through until a test closes the gate.
    bool open_ = true;
};

// Two chunks: the first can be sent at once while the second waits, which puts a sized download at
// exactly 50% in between.
const std::string TOOL = patterned_bytes(2 * HALF);
// One chunk plus 1000 bytes, so an installer download also needs a second call that the gate can
// hold.
const std::string INSTALLER = patterned_bytes(HALF + 1000, 7);

// One HTTPS server for the whole program, with a certificate made for this run that only the
// window's test-only CA setting trusts.
struct Servers {
    TempDir temp{"quillmere-tls"};
    SigningKey release_key;
    Gate gate;
    std::unique_ptr<LoopbackHttpServer> tls;
    // The digest of the exact bytes served, handed to the window as the digest the tool must
    // match.
    std::string tool_sha256;
    // Made afresh by each test that crawls, so its counts are that test's own.
    std::shared_ptr<CrawlingBody> crawl = std::make_shared<CrawlingBody>(TOOL);

    // The certificate is written before the server that loads it is made. Every route is
    // registered before start().
    Servers() {
        write_self_signed_certificate(temp / "cert.pem", temp / "key.pem");
        write_file(temp / "tool", TOOL);
        tool_sha256 = sha256_hex_of_file(temp / "tool");
        tls = std::make_unique<LoopbackHttpServer>(temp / "cert.pem", temp / "key.pem");
        auto& routes = tls->server();
        // The length is announced up front, which lets the window show a percentage. The first
        // call sends the first half at once. The call at offset HALF waits for the gate, then
        // sends the second half.
        routes.Get("/tool-sized", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(TOOL.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset != 0) gate.wait();
                                              return sink.write(TOOL.data() + offset, HALF);
                                          });
        });
        // Chunked transfer with no announced length, so the window can show only a speed and its
        // gauge stays at 0. The second call sends the last half and then ends the body with
        // done().
        routes.Get("/tool-unsized", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [this](std::size_t offset, httplib::DataSink& sink) {
                                                      if (offset != 0) gate.wait();
                                                      sink.write(TOOL.data() + offset, HALF);
                                                      if (offset != 0) sink.done();
                                                      return true;
                                                  });
        });
        // "BASE" in a manifest stands for the server's own address, known once it listens. A held
        // manifest is sent once the gate opens.
        const auto manifest = [this](const std::string& path, const std::string& body, bool held = false) {
            // A held manifest blocks only its own request's server thread at the gate, before any
            // byte of the response is sent.
            tls->server().Get(path, [this, body, held](const httplib::Request&, httplib::Response& response) {
                if (held) gate.wait();
                // url("") is the server's base address. It is read at request time, after start()
                // has bound the port, so "BASE/installer.deb" becomes a full HTTPS address on this
                // server.
                response.set_content(std::regex_replace(body, std::regex("BASE"), url("")), "application/json");
            });
        };
        manifest("/newer.json",
                 R"({"latest": "0.2.0", "installer": "BASE/installer.deb", "notes": "Faster start.\nFewer clicks."})");
        manifest("/newer-no-notes.json", R"({"latest": "0.2.0", "installer": "BASE/installer.deb"})");
        manifest("/equal.json", R"({"latest": "0.1.3", "installer": "BASE/installer.deb"})");
        manifest("/array.json", R"(["0.2.0", "BASE/installer.deb"])");
        // A blank installer address and a plain-HTTP one are both expected to end as "invalid
        // manifest".
        manifest("/blank-installer.json", R"({"latest": "0.2.0", "installer": "  "})");
        manifest("/http-installer.json", R"({"latest": "0.2.0", "installer": "http://127.0.0.1:1/installer.deb"})");
        manifest("/not-json.json", "<html>Moved</html>");
        // The padding alone is 1048576 bytes, and the JSON around it pushes the body past the
        // 1048576-byte limit named in the expected message.
        manifest("/too-large.json", R"({"latest": "0.2.0", "pad": ")" + std::string(1048576, ' ') + R"("})");
        // Each name gets a manifest "/<name>.json" that offers version 0.2.0 with "/<name>" on
        // this server as its installer.
        for (const char* name : {"installer.deb", "bad-signature.deb", "no-signature.deb", "truncated.deb"}) {
            manifest(std::string("/") + name + ".json",
                     R"({"latest": "0.2.0", "installer": "BASE/)" + std::string(name) + R"("})");
        }
        const auto file = [this](const std::string& path, const std::string& body) {
            tls->server().Get(path, [body](const httplib::Request&, httplib::Response& response) {
                response.set_content(body, "application/octet-stream");
            });
        };
        // The real installer, with a signature made by the release key over exactly these bytes.
        file("/installer.deb", INSTALLER);
        file("/installer.deb.sig", release_key.sign(INSTALLER));
        file("/bad-signature.deb", INSTALLER);
        // A valid signature, but over different bytes (an extra "x"), so checking it against the
        // served installer fails.
        file("/bad-signature.deb.sig", release_key.sign(INSTALLER + "x"));
        // No ".sig" route exists for this one, so fetching its signature gets a 404.
        file("/no-signature.deb", INSTALLER);
        // Announces more than it sends, then hangs up.
        routes.Get("/truncated.deb", [](const httplib::Request&, httplib::Response& response) {
            // The full length is announced, but only 1000 bytes are sent. The next call returns
            // false, which drops the connection, so the client sees the body end early.
            response.set_content_provider(INSTALLER.size(), "application/octet-stream",
                                          [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset != 0) return false;
                                              return sink.write(INSTALLER.data(), 1000);
                                          });
        });
        // The signature matches the full installer, so the only fault in this case is the short
        // transfer.
        file("/truncated.deb.sig", release_key.sign(INSTALLER));
        // The tool and an installer at two bytes a second.
        routes.Get("/tool-crawl", [this](const httplib::Request&, httplib::Response& response) { crawl->serve(response); });
        routes.Get("/crawl.deb", [this](const httplib::Request&, httplib::Response& response) { crawl->serve(response); });
        manifest("/crawl.deb.json", R"({"latest": "0.2.0", "installer": "BASE/crawl.deb"})");
        // A check and an installer held back by the gate, so that the window is still busy with
        // them while the test acts.
        manifest("/held.json", R"({"latest": "0.2.0", "installer": "BASE/installer.deb"})", true);
        manifest("/held.deb.json", R"({"latest": "0.2.0", "installer": "BASE/held.deb"})");
        // The first call sends HALF bytes at once. The second waits for the gate, then sends the
        // remaining INSTALLER.size() − HALF = 1000 bytes.
        routes.Get("/held.deb", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(INSTALLER.size(), "application/octet-stream",
                                          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset != 0) gate.wait();
                                              const std::size_t size = offset == 0 ? HALF : INSTALLER.size() - HALF;
                                              return sink.write(INSTALLER.data() + offset, size);
                                          });
        });
        file("/held.deb.sig", release_key.sign(INSTALLER));
        // Started only after every route is in place, so no request can reach a route that is not
        // yet registered.
        tls->start();
    }

    std::string url(const std::string& path) const { return tls->url(path); }
};

// Made on the first call, so the certificate, key and server exist only in tests that ask for
// them. The object is never deleted, so no destructor stops the server at exit.
Servers& servers() {
    static Servers* instance = new Servers();  // kept to the end of the process, like the window's threads
    return *instance;
}

// Every endpoint is on the one loopback server. The CA file is that server's own self-signed
// certificate, and the public key is the one its signatures are made with.
MainFrameEndpoints endpoints(const std::string& manifest_path, const std::string& tool_path = "/tool-sized") {
    MainFrameEndpoints result;
    result.update_manifest_url = servers().url(manifest_path);
    result.ffmpeg_url = servers().url(tool_path);
    result.ffmpeg_sha256 = servers().tool_sha256;
    result.ca_file = (servers().temp / "cert.pem").string();
    result.update_public_key = servers().release_key.public_key_hex();
    return result;
}

// Nothing is served at port 1 of the loopback: a check there fails at once.
MainFrameEndpoints quiet_endpoints() {
    // Built from the full set, so the tool address, digest, CA and key stay as they are and only
    // the manifest moves. "/none" has no route, so a fetch of it gets a 404.
    MainFrameEndpoints result = endpoints("/none");
    result.update_manifest_url = "https://127.0.0.1:1/manifest.json";
    return result;
}

MainWindowOptions with(const MainFrameEndpoints& endpoints, bool tool_on_path = true) {
    MainWindowOptions options;
    options.tool_on_path = tool_on_path;
    options.endpoints = endpoints;
    return options;
}

// The two progress dialogs are found through the names given to their labels. The tool's label is
// tried first, so that dialog is returned when both are open. The result is null when neither
// label exists or its parent is not a wxDialog.
wxDialog* progress_dialog() {
    for (const char* name : {"download_label", "update_label"}) {
        if (wxWindow* label = wxWindow::FindWindowByName(name)) return dynamic_cast<wxDialog*>(label->GetParent());
    }
    return nullptr;
}

std::string dialog_label(const char* name) {
    auto* label = dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName(name));
    return label == nullptr ? std::string() : label->GetLabelText().utf8_string();
}

// −1 when no gauge has that name, so a missing gauge is never mistaken for a gauge at 0.
int gauge_value(const char* name) {
    auto* gauge = dynamic_cast<wxGauge*>(wxWindow::FindWindowByName(name));
    return gauge == nullptr ? -1 : gauge->GetValue();
}

std::size_t count_starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t count = 0;
    // rfind(prefix, 0) only looks for a match at position 0, so this counts the lines that start
    // with `prefix`.
    for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// Only the captions, which is enough to tell which boxes were shown and in what order.
std::vector<std::string> captions(const ModalAnswerer& answerer) {
    std::vector<std::string> result;
    for (const auto& question : answerer.questions) result.push_back(question.caption.utf8_string());
    return result;
}

// ---------------------------------------------------------------- the encoder tool

class ToolDownload : public MainWindowFixture {
protected:
    // The gate is opened first, so a gate left closed by an earlier test does not hold this test's
    // downloads.
    void SetUp() override {
        MainWindowFixture::SetUp();
        servers().gate.open();
    }
    // Opening the gate lets any held server thread send its response before the window is closed.
    void TearDown() override {
        servers().gate.open();
        MainWindowFixture::TearDown();
    }
};

TEST_F(ToolDownload, PresentToolAsksNothingAndEnablesConnect) {
    open_window(with(quiet_endpoints()));
    EXPECT_THAT(captions(answerer), IsEmpty());
    EXPECT_TRUE(frame->_ffmpeg_ready());
    // With the tool present, _ensure_ffmpeg enables Connect again without asking anything, so the
    // toggle being enabled afterwards is its doing.
    frame->start_toggle->Disable();
    frame->_ensure_ffmpeg();
    EXPECT_TRUE(frame->start_toggle->IsEnabled());
    EXPECT_THAT(captions(answerer), IsEmpty());

    // Anything at the tool's path counts, a folder included.
    const ScopedEnv no_system_tool("PATH", "/nonexistent");
    // A folder at the per-user tool path, with no tool on PATH, is enough for get_ffmpeg_path to
    // pick that path and for _ffmpeg_ready to count it.
    fs::create_directories(per_user_folder() / "bin" / "ffmpeg");
    EXPECT_EQ(get_ffmpeg_path(), per_user_folder() / "bin" / "ffmpeg");
    EXPECT_TRUE(frame->_ffmpeg_ready());
}

TEST_F(ToolDownload, DecliningIsLoggedOnceAndLeavesConnectDisabledAndTheWindowUsable) {
    answerer.yes_no_answer = wxID_NO;
    open_window(with(quiet_endpoints(), false));

    ASSERT_EQ(answerer.questions.size(), 1u);
    EXPECT_EQ(answerer.questions[0].caption, "Download dependencies");
    EXPECT_EQ(answerer.questions[0].text,
              "Quillmere requires external dependencies to stream or record audio.\n\nDownload and install them now?");
    // Only the Yes/No and question-icon bits are compared, so any other style flags the window
    // adds are allowed.
    EXPECT_EQ(answerer.questions[0].style & (wxYES_NO | wxICON_QUESTION), wxYES_NO | wxICON_QUESTION);
    ASSERT_TRUE(wait_for_log_line("Dependencies are missing. Streaming will fail until they are installed."));
    // Events are run once more after the first line appears, so that a second copy of the line
    // would be counted.
    pump_events();
    EXPECT_EQ(count_log_line("Dependencies are missing. Streaming will fail until they are installed."), 1u);
    EXPECT_FALSE(frame->start_toggle->IsEnabled());
    EXPECT_TRUE(takes_input());
    EXPECT_EQ(progress_dialog(), nullptr);
}

TEST_F(ToolDownload, YesDownloadsBehindTheProgressDialogAndEnablesConnect) {
    struct Case {
        const char* route;
        // What the label shows after the first half, and the gauge.
        std::regex label;
        int gauge;
    };
    const Case cases[] = {
        {"/tool-sized", std::regex(R"(Downloading\.\.\. 50% \(\d+\.\d KB/s\))"), 50},
        {"/tool-unsized", std::regex(R"(Downloading\.\.\. \d+\.\d KB/s)"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        // Each case starts with no installed tool and no recorded questions, so the download and
        // the question happen again.
        fs::remove_all(per_user_folder() / "bin");
        answerer.questions.clear();
        answerer.yes_no_answer = wxID_YES;
        // Closed before the window opens, so the second half of the tool is held from the start of
        // the download.
        servers().gate.close();
        open_window(with(endpoints("/none", c.route), false));

        // The window is disabled behind the dialog while the second half is held back.
        ASSERT_NE(progress_dialog(), nullptr);
        EXPECT_EQ(progress_dialog()->GetTitle(), "Downloading dependencies");
        EXPECT_FALSE(takes_input());
        EXPECT_TRUE(frame->ffmpeg_downloading());
        // The label is polled until the first speed report arrives. A sized transfer reads, for
        // example, "Downloading... 50% (12.3 KB/s)".
        ASSERT_TRUE(pump_until([&] { return std::regex_match(dialog_label("download_label"), c.label); }))
            << dialog_label("download_label");
        EXPECT_EQ(gauge_value("download_gauge"), c.gauge);
        {
            // The window runs with PATH pointing at an empty folder, so the screenshot's `import`
            // needs the system folders back for the duration of this block.
            const ScopedEnv with_screenshot_tool("PATH", "/usr/bin:/bin");
            save_screenshot(std::string("tool_download") + (c.gauge == 0 ? "_unsized" : "_sized") + ".png");
        }

        // With the gate open the second half is sent, and the download finishes, installs the tool
        // and enables Connect.
        servers().gate.open();
        ASSERT_TRUE(wait_for_log_line("Dependencies installed."));
        const std::string url = servers().url(c.route);
        EXPECT_THAT(log_lines(), testing::IsSupersetOf({"Downloading dependencies from " + url + "...",
                                                         std::string("Dependencies download complete.")}));
        EXPECT_EQ(progress_dialog(), nullptr);
        EXPECT_TRUE(takes_input());
        EXPECT_FALSE(frame->ffmpeg_downloading());
        EXPECT_TRUE(frame->start_toggle->IsEnabled());
        EXPECT_EQ(read_file(per_user_folder() / "bin" / "ffmpeg"), TOOL);
        EXPECT_EQ(get_ffmpeg_path(), per_user_folder() / "bin" / "ffmpeg");
        // Closed at the end of each case, so the next case opens a fresh window that asks the tool
        // question again.
        close_window();
    }
}

TEST_F(ToolDownload, AFailedDownloadIsLoggedOnceAndLeavesConnectDisabled) {
    struct Case {
        const char* name;
        MainFrameEndpoints endpoints;
        const char* text;
        bool fetches;
    };
    MainFrameEndpoints wrong_digest = endpoints("/none");
    // A well-formed 64-digit hex digest that does not match the served tool.
    wrong_digest.ffmpeg_sha256 = std::string(63, '0') + "1";
    MainFrameEndpoints no_digest = endpoints("/none");
    no_digest.ffmpeg_sha256 = std::string(64, '0');  // what a build given no digest holds
    // `fetches` is false only when the window refuses before any request is made, so no
    // "Downloading dependencies from" line is logged.
    const Case cases[] = {
        {"not served", endpoints("/none", "/no-such-tool"), "404", true},
        {"wrong digest", wrong_digest, "failed verification", true},
        {"no digest in this build", no_digest,
         "Encoder tool not downloaded: no SHA-256 digest for it is configured in this build.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerer.yes_no_answer = wxID_YES;
        open_window(with(c.endpoints, false));
        // The wait is for the first failure line. Further events are then run so that a second
        // failure line would be counted.
        ASSERT_TRUE(pump_until([&] { return count_starting_with(log_lines(), "Failed to install dependencies: ") > 0; }));
        pump_events();
        EXPECT_EQ(count_starting_with(log_lines(), "Failed to install dependencies: "), 1u);
        EXPECT_THAT(log_lines(), testing::Contains(HasSubstr(c.text)));
        EXPECT_EQ(count_log_line("Dependencies installed."), 0u);
        EXPECT_EQ(count_starting_with(log_lines(), "Downloading dependencies from "), c.fetches ? 1u : 0u);
        EXPECT_EQ(progress_dialog(), nullptr);
        EXPECT_TRUE(takes_input());
        EXPECT_FALSE(frame->ffmpeg_downloading());
        EXPECT_FALSE(frame->start_toggle->IsEnabled());
        // No file is left at the tool's path after any of the failures.
        EXPECT_FALSE(fs::exists(per_user_folder() / "bin" / "ffmpeg"));
        close_window();
    }
}

TEST_F(ToolDownload, ProgressUpdatesWriteThePercentUncappedAndSkipADestroyedDialog) {
    open_window(with(quiet_endpoints()));
    // Called directly with the update dialog's names, so this test needs no running download.
    DownloadDialog* dialog = frame->_show_download_dialog("Downloading update", "Starting update download...",
                                                          "update_label", "update_gauge");
    const wxSize fitted = dialog->GetSize();
    const DialogHandle handle = MainFrame::_dialog_handle(dialog);
    EXPECT_EQ(dialog_label("update_label"), "Starting update download...");

    // The label shows 150% as given, while the gauge stops at its maximum of 100. A speed of 2.04
    // KB/s is shown as 2.0.
    frame->_update_progress_dialog(*handle, 150, 2.04);
    EXPECT_EQ(dialog_label("update_label"), "Downloading... 150% (2.0 KB/s)");
    EXPECT_EQ(gauge_value("update_gauge"), 100);
    // Without a percentage the label shows only the speed, and the gauge keeps its last value of
    // 100.
    frame->_update_progress_dialog(*handle, std::nullopt, 12.5);
    EXPECT_EQ(dialog_label("update_label"), "Downloading... 12.5 KB/s");
    EXPECT_EQ(gauge_value("update_gauge"), 100);
    // Changing the label text does not resize the dialog, which keeps the size it was fitted to.
    EXPECT_EQ(dialog->GetSize(), fitted);

    // Queued through the progress callback, after the dialog has gone: nothing happens.
    const ProgressFn progress = frame->_progress_callback(handle);
    dialog->Destroy();
    pump_events();
    // After the dialog is destroyed and events have run, the handle reads empty. That empty handle
    // is what makes the queued update below do nothing.
    ASSERT_FALSE(*handle);
    progress(40, 1.0);
    pump_events();
    EXPECT_THAT(test_app().escaped_errors, IsEmpty());
}

// ---------------------------------------------------------------- the update check

class UpdateCheck : public MainWindowFixture {
protected:
    // Opening the gate frees any held server thread before the window goes.
    void TearDown() override {
        servers().gate.open();
        MainWindowFixture::TearDown();
    }

    // Members are made in declaration order, so the servers are created before `tmpdir_` points
    // TMPDIR at `temp_root_`.
    Servers& servers_ = servers();  // its own files stay out of the temporary folder below
    TempDir temp_root_{"quillmere-tmp"};
    TempDir opener_log_dir_{"quillmere-opener"};
    // The window downloads installers under TMPDIR, which puts them in `temp_root_`, the folder
    // temp_files() looks in.
    ScopedEnv tmpdir_{"TMPDIR", temp_root_.path().string()};
    // The recording opener writes what it was given to this file, and opened() reads it back.
    ScopedEnv opener_log_{"QUILLMERE_TEST_OPENER_LOG", (opener_log_dir_ / "opened.txt").string()};
    std::unique_ptr<ScopedEnv> path_;

    // The fixture opener is put ahead of the rest of PATH, so it is found before any system
    // opener. An unset PATH leaves only the fixture folder. `path_` keeps the setting until it is
    // reset or the test ends.
    void put_recording_opener_on_path() {
        const char* path = std::getenv("PATH");
        path_ = std::make_unique<ScopedEnv>(
            "PATH", (fs::path(QUILLMERE_TEST_FIXTURES) / "recording_opener").string() + ":" + (path ? path : ""));
    }
    // Empty when the opener never ran, because it has then written no file.
    std::string opened() const {
        const fs::path log = opener_log_dir_ / "opened.txt";
        return fs::exists(log) ? read_file(log) : std::string();
    }
    // The installer downloads in the temporary folder (the toolkit may keep files of its own there).
    std::vector<fs::path> temp_files() const {
        std::vector<fs::path> files;
        // Only entries named "quillmere-update-…" count. Anything else the toolkit leaves there is
        // ignored.
        for (const auto& entry : fs::directory_iterator(temp_root_.path())) {
            if (entry.path().filename().string().rfind("quillmere-update-", 0) == 0) files.push_back(entry.path());
        }
        return files;
    }
    // Opens the window and waits until its automatic check has ended.
    void open_and_settle(const MainFrameEndpoints& endpoints) {
        open_window(with(endpoints));
        // The check started automatically at start-up runs in the background. Waiting for it to
        // end keeps its outcome out of what the test does next.
        ASSERT_TRUE(pump_until([this] { return !frame->update_checking(); }));
        pump_events();
    }
    // Sends the menu event of the first Help item, Check for Updates, straight to the window, with
    // no pointer involved.
    void check_manually() {
        wxMenu* help = frame->GetMenuBar()->GetMenu(0);
        wxCommandEvent event(wxEVT_MENU, help->FindItemByPosition(0)->GetId());
        frame->ProcessWindowEvent(event);
    }
    bool wait_until_checked() { return pump_until([this] { return !frame->update_checking(); }); }
};

TEST_F(UpdateCheck, ManualChecksReportEveryOutcomeAndAutomaticOnesStaySilent) {
    struct Case {
        const char* manifest;
        std::string line;  // the start of what a manual check logs
    };
    const Case cases[] = {
        {"/equal.json", "You are on the latest version."},
        {"/array.json", "Update check failed: invalid manifest."},
        {"/blank-installer.json", "Update check failed: invalid manifest."},
        {"/http-installer.json", "Update check failed: invalid manifest."},
        {"/not-json.json", "Update check failed: [json.exception.parse_error"},
        {"/too-large.json", "Update check failed: The response is larger than 1048576 bytes"},
        {"/no-such-manifest.json", "Update check failed: The requested URL returned error: 404"},
        {"unreachable", "Update check failed: Failed to connect to 127.0.0.1 port 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        // "unreachable" is a marker rather than a route: that case uses the port-1 manifest, where
        // the connection is refused at once.
        const MainFrameEndpoints where =
            std::string(c.manifest) == "unreachable" ? quiet_endpoints() : endpoints(c.manifest);
        open_and_settle(where);
        // The automatic check has already ended with the same outcome, and it logged none of it.
        EXPECT_EQ(count_starting_with(log_lines(), "Update check failed"), 0u);
        EXPECT_EQ(count_log_line("You are on the latest version."), 0u);

        check_manually();
        // The wait is for the manual check's line, then for the check to end. The count afterwards
        // shows the outcome was logged exactly once.
        ASSERT_TRUE(pump_until([&] { return count_starting_with(log_lines(), c.line) > 0; })) << c.line;
        ASSERT_TRUE(wait_until_checked());
        pump_events();
        EXPECT_EQ(count_starting_with(log_lines(), c.line), 1u);
        // No outcome in this table shows a box.
        EXPECT_THAT(answerer.questions, IsEmpty());
        close_window();
    }
}

TEST_F(UpdateCheck, ANewerVersionIsOfferedWithItsNotesAndNoDownloadsNothing) {
    struct Case {
        const char* manifest;
        const char* question;
    };
    const Case cases[] = {
        {"/newer.json",
         "A new version of Quillmere is available (0.2.0).\n\nRelease notes:\nFaster start.\nFewer clicks.\n\n"
         "Download and install it now?"},
        {"/newer-no-notes.json", "A new version of Quillmere is available (0.2.0).\n\nDownload and install it now?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        answerer.questions.clear();
        // Answering No leaves the offer declined, so nothing may be downloaded afterwards.
        answerer.yes_no_answer = wxID_NO;
        open_and_settle(endpoints(c.manifest));
        ASSERT_EQ(answerer.questions.size(), 1u);
        EXPECT_EQ(answerer.questions[0].caption, "Update Available");
        EXPECT_EQ(answerer.questions[0].text, c.question);
        EXPECT_EQ(answerer.questions[0].style & (wxYES_NO | wxICON_INFORMATION), wxYES_NO | wxICON_INFORMATION);
        EXPECT_EQ(frame->update_prompt_version(), "0.2.0");
        EXPECT_FALSE(frame->update_downloading());
        EXPECT_EQ(progress_dialog(), nullptr);
        // Declining leaves nothing in the temporary folder and logs no download.
        EXPECT_THAT(temp_files(), IsEmpty());
        EXPECT_EQ(count_starting_with(log_lines(), "Downloading update"), 0u);

        // An automatic check of the version already offered asks nothing; a manual one asks again.
        frame->_check_updates(true);
        ASSERT_TRUE(wait_until_checked());
        // A pause long enough for a second question to appear if the automatic check were going to
        // ask one.
        pump_events(std::chrono::milliseconds(300));
        EXPECT_EQ(answerer.questions.size(), 1u);
        check_manually();
        // The manual check of the same version asks again, which makes two questions in all.
        ASSERT_TRUE(pump_until([&] { return answerer.questions.size() == 2; }));
        close_window();
    }
}

TEST_F(UpdateCheck, ASecondCheckWhileOneRunsIsRefused) {
    // The start-up check waits for the server until the gate opens.
    servers().gate.close();
    // Set now, so the question asked once the held check completes is answered No and starts no
    // download.
    answerer.yes_no_answer = wxID_NO;
    open_window(with(endpoints("/held.json")));
    // Waits until the start-up check is under way and held at the gate, so both calls below find
    // it running.
    ASSERT_TRUE(pump_until([this] { return frame->update_checking(); }));
    // The automatic request is refused without a line. Only the manual one logs "already in
    // progress", so the count below is 1 and not 2.
    frame->_check_updates(true);
    check_manually();
    ASSERT_TRUE(wait_for_log_line("Update check already in progress."));
    pump_events();
    EXPECT_EQ(count_log_line("Update check already in progress."), 1u);
    EXPECT_TRUE(frame->update_checking());

    // Released, the held check completes and asks about 0.2.0 once.
    servers().gate.open();
    ASSERT_TRUE(pump_until([&] { return answerer.questions.size() == 1; }));
    ASSERT_TRUE(wait_until_checked());
    EXPECT_EQ(frame->update_prompt_version(), "0.2.0");

    // The prompt clears the flag even when it asks nothing (the version was offered already).
    frame->_check_updates(true);
    // The checking flag is already set when the call returns, before any network result has
    // arrived.
    EXPECT_TRUE(frame->update_checking());
    ASSERT_TRUE(wait_until_checked());
    pump_events(std::chrono::milliseconds(300));
    EXPECT_EQ(answerer.questions.size(), 1u);
}

TEST_F(UpdateCheck, ASignedInstallerIsDownloadedVerifiedAndHandedToTheOpener) {
    put_recording_opener_on_path();
    answerer.yes_no_answer = wxID_YES;
    open_window(with(endpoints("/installer.deb.json")));
    ASSERT_TRUE(wait_for_log_line("Update 0.2.0 downloaded and launched."));
    // Two boxes: the offer, answered Yes, and then the notice that the installer was launched.
    ASSERT_TRUE(pump_until([&] { return answerer.questions.size() == 2; }));

    EXPECT_EQ(answerer.questions[1].caption, "Update Downloaded");
    EXPECT_EQ(answerer.questions[1].text, "The update installer has been launched.");
    EXPECT_EQ(answerer.questions[1].style & (wxOK | wxICON_INFORMATION), wxOK | wxICON_INFORMATION);
    const std::string url = servers().url("/installer.deb");
    EXPECT_THAT(log_lines(), testing::IsSupersetOf({"Downloading update from " + url + "...",
                                                     std::string("Update download complete.")}));
    // The file stays where it was downloaded; its name keeps the address's extension.
    const std::vector<fs::path> files = temp_files();
    // Exactly one download is in the temporary folder, with the installer's exact bytes.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".deb");
    EXPECT_EQ(read_file(files[0]), INSTALLER);
    ASSERT_TRUE(pump_until([&] { return !opened().empty(); }));
    // The opener's recorded line names the downloaded file itself.
    EXPECT_EQ(opened(), "present " + files[0].string() + "\n");
    EXPECT_TRUE(takes_input());
    EXPECT_FALSE(frame->update_downloading());
    EXPECT_EQ(progress_dialog(), nullptr);
}

TEST_F(UpdateCheck, AnInstallerThatIsNotShownToBeTheMakersIsRemovedAndNeverOpened) {
    put_recording_opener_on_path();
    struct Case {
        const char* manifest;
        std::string public_key;
        const char* text;
    };
    // The first three cases fault the served files. The last two fault the build's key: a key that
    // is not the release key, and no key at all.
    const Case cases[] = {
        {"/bad-signature.deb.json", servers().release_key.public_key_hex(),
         "Installer failed verification: its signature does not match."},
        {"/no-signature.deb.json", servers().release_key.public_key_hex(), "The requested URL returned error: 404"},
        {"/truncated.deb.json", servers().release_key.public_key_hex(), "transfer closed"},
        {"/installer.deb.json", SigningKey().public_key_hex(),
         "Installer failed verification: its signature does not match."},
        {"/installer.deb.json", "", "Installer not verified: no update key is configured in this build."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.manifest) + " " + c.text);
        answerer.questions.clear();
        answerer.yes_no_answer = wxID_YES;
        // The endpoints come from the manifest case, then the case's own public key replaces the
        // release key.
        MainFrameEndpoints where = endpoints(c.manifest);
        where.update_public_key = c.public_key;
        open_window(with(where));
        // The second box is the failure notice that follows the Yes to the offer.
        ASSERT_TRUE(pump_until([&] { return answerer.questions.size() == 2; }));
        pump_events();

        EXPECT_EQ(answerer.questions[1].caption, "Update Failed");
        EXPECT_THAT(answerer.questions[1].text.utf8_string(), StartsWith("Failed to download update 0.2.0.\n\n"));
        EXPECT_THAT(answerer.questions[1].text.utf8_string(), HasSubstr(c.text));
        EXPECT_EQ(answerer.questions[1].style & (wxOK | wxICON_ERROR), wxOK | wxICON_ERROR);
        EXPECT_EQ(count_starting_with(log_lines(), "Failed to download update 0.2.0: "), 1u);
        EXPECT_THAT(log_lines(), testing::Contains(HasSubstr(c.text)));
        EXPECT_EQ(count_starting_with(log_lines(), "Update 0.2.0 downloaded"), 0u);
        // A download that failed verification or transfer leaves no file behind, and the opener is
        // never run.
        EXPECT_THAT(temp_files(), IsEmpty());
        EXPECT_EQ(opened(), "");
        EXPECT_TRUE(takes_input());
        EXPECT_FALSE(frame->update_downloading());
        EXPECT_EQ(progress_dialog(), nullptr);
        close_window();
    }
}

// An opener that stays in the foreground while the installer runs is not waited for beyond a
// few seconds: the installer counts as launched while the opener still runs.
TEST_F(UpdateCheck, AnOpenerThatStaysRunningCountsAsLaunched) {
    put_recording_opener_on_path();
    // With the hold setting, the recording opener writes its process id to "<release>.pid" and
    // keeps running until the file `release` exists.
    const fs::path release = opener_log_dir_ / "release";
    const ScopedEnv hold("QUILLMERE_TEST_OPENER_HOLD", release.string());
    answerer.yes_no_answer = wxID_YES;
    open_window(with(endpoints("/installer.deb.json")));
    // The launch is reported while the opener is still running, so the window does not wait for it
    // to end.
    ASSERT_TRUE(wait_for_log_line("Update 0.2.0 downloaded and launched."));
    ASSERT_TRUE(pump_until([&] { return answerer.questions.size() == 2; }));
    EXPECT_EQ(answerer.questions[1].text, "The update installer has been launched.");
    EXPECT_TRUE(takes_input());

    const fs::path pid_file = release.string() + ".pid";
    ASSERT_TRUE(fs::exists(pid_file));
    const std::string pid = read_file(pid_file);
    // The first line of the pid file names the opener's process. Its /proc entry exists for as
    // long as the opener runs.
    const fs::path opener_entry = "/proc/" + pid.substr(0, pid.find('\n'));
    EXPECT_TRUE(fs::exists(opener_entry)) << "the opener had ended";
    // Creating `release` lets the opener end, and its /proc entry then disappears.
    write_file(release, "");
    EXPECT_TRUE(pump_until([&] { return !fs::exists(opener_entry); }));
}

// No opener at all, or one that answers that it found no application for the file: either way
// the user is told where the installer is, to start it by hand.
TEST_F(UpdateCheck, AnInstallerThatCannotBeOpenedIsLeftForTheUserWithItsPath) {
    struct Case {
        const char* name;
        bool opener_on_path;
        const char* reason;
    };
    const Case cases[] = {
        {"no opener", false, "cannot start xdg-open"},
        {"the opener finds no application", true, "xdg-open exited with code 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerer.questions.clear();
        // Only the system folders are on PATH, and the assert below checks they hold no opener.
        // The no-opener case therefore finds nothing to start.
        const ScopedEnv path("PATH", "/usr/bin:/bin");
        ASSERT_FALSE(fs::exists("/usr/bin/xdg-open")) << "this test needs a PATH without an opener";
        if (c.opener_on_path) put_recording_opener_on_path();
        // The recording opener exits with this code, which the window reports as "xdg-open exited
        // with code 3". In the no-opener case nothing reads it.
        const ScopedEnv exit_code("QUILLMERE_TEST_OPENER_EXIT", "3");
        answerer.yes_no_answer = wxID_YES;
        open_window(with(endpoints("/installer.deb.json")));
        ASSERT_TRUE(pump_until([&] { return answerer.questions.size() == 2; }));

        const std::vector<fs::path> files = temp_files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(answerer.questions[1].caption, "Update Downloaded");
        EXPECT_EQ(answerer.questions[1].text,
                  "The update was downloaded but could not be launched automatically.\n\nInstaller: " + files[0].string());
        EXPECT_EQ(answerer.questions[1].style & (wxOK | wxICON_WARNING), wxOK | wxICON_WARNING);
        ASSERT_TRUE(pump_until([&] { return count_starting_with(log_lines(), "Failed to launch installer: ") == 1; }));
        EXPECT_THAT(log_lines(), testing::Contains(StartsWith(std::string("Failed to launch installer: ") + c.reason)));
        EXPECT_EQ(count_starting_with(log_lines(), "Update 0.2.0 downloaded and launched."), 0u);
        // In the no-opener case nothing is recorded. With the opener present it was still handed
        // the file, even though it reported failure.
        EXPECT_EQ(opened(), c.opener_on_path ? "present " + files[0].string() + "\n" : std::string());
        EXPECT_EQ(read_file(files[0]), INSTALLER);
        // Per-case cleanup: the window, the opener on PATH, the installer and the opener's log all
        // go, so the next case's temp_files() and opened() start empty.
        close_window();
        path_.reset();
        fs::remove(files[0]);
        if (fs::exists(opener_log_dir_ / "opened.txt")) fs::remove(opener_log_dir_ / "opened.txt");
    }
}

TEST_F(UpdateCheck, ASecondDownloadWhileOneRunsIsRefused) {
    // The installer offered at start-up is accepted; its second half waits for the gate.
    servers().gate.close();
    put_recording_opener_on_path();
    answerer.yes_no_answer = wxID_YES;
    open_window(with(endpoints("/held.deb.json")));
    // Waits until the start-up download has sent its first half and is held, with its dialog
    // showing.
    ASSERT_TRUE(pump_until([&] { return frame->update_downloading() && progress_dialog() != nullptr; }));
    wxDialog* const running = progress_dialog();
    // Top-level windows are counted now, so a second progress dialog would show up as one more.
    const std::size_t windows = wxTopLevelWindows.size();

    // A second request, for a different address, while the first download is held.
    frame->_download_update("0.2.0", servers().url("/installer.deb"));
    ASSERT_TRUE(wait_for_log_line("Update download already in progress."));
    EXPECT_EQ(wxTopLevelWindows.size(), windows) << "a second progress dialog";
    EXPECT_EQ(progress_dialog(), running);
    EXPECT_TRUE(frame->update_downloading());

    // The first download ends as usual; the refused one left nothing behind.
    servers().gate.open();
    ASSERT_TRUE(wait_for_log_line("Update 0.2.0 downloaded and launched."));
    EXPECT_EQ(count_starting_with(log_lines(), "Downloading update from "), 1u);
    EXPECT_EQ(count_log_line("Update download already in progress."), 1u);
    // The refused request created no file: only the held download's installer is in the folder.
    EXPECT_EQ(temp_files().size(), 1u);
    EXPECT_EQ(progress_dialog(), nullptr);
    EXPECT_TRUE(takes_input());
    EXPECT_FALSE(frame->update_downloading());
}

// Both downloads at once: the first to finish gives the window back, the other goes on.
TEST_F(UpdateCheck, AnUpdateDuringTheToolDownloadShowsBothDialogsAndTheFirstToFinishEnablesTheWindow) {
    // The tool's second half is held, while the installer (an ungated route) downloads in full.
    servers().gate.close();
    answerer.yes_no_answer = wxID_YES;
    open_window(with(endpoints("/installer.deb.json"), false));

    // The launch fails because PATH holds only the empty folder, so there is no opener.
    ASSERT_TRUE(pump_until([&] { return answerer.questions.size() == 3; }));  // tool, update, launch failure
    EXPECT_EQ(answerer.questions[1].caption, "Update Available");
    EXPECT_EQ(answerer.questions[2].caption, "Update Downloaded");
    // The update has finished and given the window back, even though the tool download is still
    // held.
    EXPECT_TRUE(takes_input());
    EXPECT_FALSE(frame->update_downloading());
    EXPECT_TRUE(frame->ffmpeg_downloading());
    // The tool's progress dialog is still open, while the update's has closed.
    EXPECT_NE(wxWindow::FindWindowByName("download_label"), nullptr);
    EXPECT_EQ(wxWindow::FindWindowByName("update_label"), nullptr);

    servers().gate.open();
    // Released, the tool download finishes. Its dialog goes, and the window still takes input.
    ASSERT_TRUE(wait_for_log_line("Dependencies installed."));
    EXPECT_TRUE(takes_input());
    EXPECT_EQ(progress_dialog(), nullptr);
}

// ---------------------------------------------------------------- leaving a download

// A download that crawls (two bytes a second passes every stall limit) is left by closing its
// progress dialog, or by closing the window, which ends the program.
class LeavingADownload : public UpdateCheck {
protected:
    // What the downloads leave in the temporary folder (the toolkit may keep files of its own there).
    std::vector<fs::path> downloads_in_temp() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(temp_root_.path())) {
            // The prefix is wider than in temp_files(), so partial tool downloads are found as
            // well as update installers.
            if (entry.path().filename().string().rfind("quillmere-", 0) == 0) files.push_back(entry.path());
        }
        return files;
    }
};

TEST_F(LeavingADownload, ClosingTheDialogOrTheWindowStopsTheTransferAndRemovesThePartialFile) {
    enum class Leave { close_box_of_the_dialog, escape_in_the_dialog, close_box_of_the_window };
    struct Case {
        const char* name;
        bool tool;  // the encoder tool's download; otherwise an update installer's
        Leave leave;
        const char* dialog_title;
        const char* line;  // logged once when the dialog is closed
    };
    const char* tool_line = "Dependencies download cancelled. Streaming will fail until they are installed.";
    const char* update_line = "Update 0.2.0 download cancelled.";
    const Case cases[] = {
        {"tool, dialog closed", true, Leave::close_box_of_the_dialog, "Downloading dependencies", tool_line},
        {"update, dialog closed", false, Leave::close_box_of_the_dialog, "Downloading update", update_line},
        {"tool, Escape", true, Leave::escape_in_the_dialog, "Downloading dependencies", tool_line},
        {"tool, window closed", true, Leave::close_box_of_the_window, "Downloading dependencies", tool_line},
        {"update, window closed", false, Leave::close_box_of_the_window, "Downloading update", update_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh crawler per case, so bytes_sent() and hang_ups() count only this case's
        // transfer.
        servers().crawl = std::make_shared<CrawlingBody>(TOOL);
        // The reference stays valid because `servers().crawl` keeps this object alive until the
        // next case replaces it.
        const CrawlingBody& crawl = *servers().crawl;
        answerer.questions.clear();
        answerer.yes_no_answer = wxID_YES;
        open_window(c.tool ? with(endpoints("/none", "/tool-crawl"), false) : with(endpoints("/crawl.deb.json")));
        // At two bytes a second, two bytes sent means the transfer is under way.
        ASSERT_TRUE(pump_until([&] { return crawl.bytes_sent() >= 2; })) << "the download never started";

        ASSERT_NE(progress_dialog(), nullptr);
        EXPECT_EQ(progress_dialog()->GetTitle(), c.dialog_title);
        EXPECT_FALSE(downloads_in_temp().empty());
        EXPECT_FALSE(takes_input());
        // Connect's state before the download is kept, so it can be compared after an update
        // download is left.
        const bool connect_offered = frame->start_toggle->IsEnabled();
        const unsigned encoders = frame->encoder_list->GetCount();
        click(frame->add_btn);
        // A real click on Add while the dialog is up must not reach the window, so the encoder
        // list keeps its count.
        EXPECT_EQ(frame->encoder_list->GetCount(), encoders) << "a click reached the window";

        if (c.leave == Leave::close_box_of_the_window) {
            // The weak reference becomes null when the frame is destroyed, which the wait below
            // polls for.
            const wxWeakRef<MainFrame> window(frame);
            // The program's process ends as its window goes: what is left then stays.
            std::optional<std::vector<fs::path>> left_at_the_end;
            // The temporary folder is recorded at the frame's own destruction, the last moment the
            // program would see before ending. Skip() lets the frame's other destroy handlers run.
            frame->Bind(wxEVT_DESTROY, [&, destroyed = frame](wxWindowDestroyEvent& event) {
                if (event.GetEventObject() == destroyed) left_at_the_end = downloads_in_temp();
                event.Skip();
            });
            // The title is an anchored pattern for the window search, so its dots are escaped.
            ask_to_close("Quillmere 0\\.1\\.3");
            // The window goes once the download has stopped; with it the program's last window.
            ASSERT_TRUE(pump_until([&] { return !window; }, std::chrono::seconds(10)));
            // The frame is already gone, so close_window() and TearDown() must not destroy it
            // again.
            frame = nullptr;
            pump_events();
            EXPECT_TRUE(wxTopLevelWindows.empty());
            ASSERT_TRUE(left_at_the_end.has_value());
            EXPECT_THAT(*left_at_the_end, IsEmpty());
        } else {
            if (c.leave == Leave::close_box_of_the_dialog) {
                ask_to_close(c.dialog_title);
            } else {
                click(progress_dialog());  // no window manager: a click gives it the keyboard
                press_key(WXK_ESCAPE);
            }
            // The cancel line can arrive a while after the dialog is closed. The later count shows
            // it was logged only once.
            ASSERT_TRUE(pump_until([&] { return count_log_line(c.line) > 0; }, std::chrono::seconds(10)));
            pump_events(std::chrono::milliseconds(300));
            EXPECT_EQ(count_log_line(c.line), 1u);
            EXPECT_EQ(count_starting_with(log_lines(), "Failed to"), 0u);
            EXPECT_EQ(answerer.questions.size(), 1u);  // no box besides the question
            EXPECT_EQ(progress_dialog(), nullptr);
            EXPECT_TRUE(takes_input());
            EXPECT_FALSE(frame->ffmpeg_downloading());
            EXPECT_FALSE(frame->update_downloading());
            // Without the tool Connect stays refused, as after a failed download; an update
            // changes nothing there.
            EXPECT_EQ(frame->start_toggle->IsEnabled(), c.tool ? false : connect_offered);
        }
        // Each way of leaving removes the partial file from the temporary folder.
        EXPECT_THAT(downloads_in_temp(), IsEmpty());
        // One hang-up at the server shows that the transfer was dropped and not left running.
        EXPECT_TRUE(pump_until([&] { return crawl.hang_ups() == 1; }, std::chrono::seconds(10)))
            << "the transfer went on";
        // A download that was left never installs the tool.
        EXPECT_FALSE(fs::exists(per_user_folder() / "bin" / "ffmpeg"));
        close_window();
    }
}

// ---------------------------------------------------------------- Help menu and accelerators

using HelpMenu = UpdateCheck;

TEST_F(HelpMenu, HoldsCheckForUpdatesWebsiteAndAboutInThatOrder) {
    open_and_settle(quiet_endpoints());
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 1u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&Help");
    std::vector<std::string> labels;
    for (const wxMenuItem* item : bar->GetMenu(0)->GetMenuItems()) labels.push_back(item->GetItemLabel().utf8_string());
    EXPECT_THAT(labels, ElementsAre("Check for &Updates", "&Website", "&About"));
    // About carries the stock id, which is what the About test sends directly.
    EXPECT_EQ(bar->GetMenu(0)->FindItemByPosition(2)->GetId(), wxID_ABOUT);
}

TEST_F(HelpMenu, AboutNamesTheVersionTheToolItsPathAndWhereSettingsLive) {
    struct Case {
        bool tool_on_path;
        const char* status;
    };
    for (const Case& c : {Case{true, "Installed"}, Case{false, "Missing"}}) {
        SCOPED_TRACE(c.status);
        answerer.questions.clear();
        answerer.yes_no_answer = wxID_NO;  // the tool question, when it is missing
        open_window(with(quiet_endpoints(), c.tool_on_path));
        // Cleared after opening, so only the box shown by About is counted, not the tool question.
        answerer.questions.clear();
        wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
        frame->ProcessWindowEvent(about);
        ASSERT_EQ(answerer.questions.size(), 1u);
        // With the tool on PATH the box names the system tool at /usr/bin/ffmpeg. With it missing,
        // the box names the per-user path the tool would be installed to.
        const fs::path tool = c.tool_on_path ? fs::path("/usr/bin/ffmpeg") : per_user_folder() / "bin" / "ffmpeg";
        EXPECT_EQ(answerer.questions[0].caption, "About Quillmere");
        EXPECT_EQ(answerer.questions[0].text, "Quillmere 0.1.3\n\nDependencies: " + std::string(c.status) + "\nPath: " +
                                                  tool.string() +
                                                  "\nConfig: app folder config.json takes precedence over " +
                                                  per_user_folder().string() + ".");
        EXPECT_EQ(answerer.questions[0].style & (wxOK | wxICON_INFORMATION), wxOK | wxICON_INFORMATION);
        close_window();
    }
}

TEST_F(HelpMenu, WebsiteOpensTheMakersPageAndChangesNothing) {
    put_recording_opener_on_path();
    open_and_settle(quiet_endpoints());
    const std::vector<std::string> before = log_lines();
    wxMenu* help = frame->GetMenuBar()->GetMenu(0);
    // The second Help item, Website, is sent straight to the window as a menu event.
    wxCommandEvent website(wxEVT_MENU, help->FindItemByPosition(1)->GetId());
    frame->ProcessWindowEvent(website);
    ASSERT_TRUE(pump_until([&] { return !opened().empty(); }));
    // The opener receives the website address itself.
    EXPECT_EQ(opened(), std::string("missing ") + APP_WEBSITE + "\n");
    pump_events(std::chrono::milliseconds(300));
    // Opening the website adds no log line and shows no box.
    EXPECT_EQ(log_lines(), before);
    EXPECT_THAT(answerer.questions, IsEmpty());
}

TEST_F(HelpMenu, AltKeysMoveTheFocusAndPressNothing) {
    open_and_settle(quiet_endpoints());
    const std::vector<std::string> before = log_lines();
    struct Case {
        int key;
        wxWindow* target;
    };
    // Every letter is pressed twice, in a different order the second time, so each focus move
    // starts from a different control. Alt+M must reach the mute button even though the meter
    // toggle's label also marks M.
    const Case cases[] = {
        {'C', frame->start_toggle}, {'E', frame->encoder_list}, {'I', frame->mic_choice}, {'M', frame->mute_btn},
        {'E', frame->encoder_list}, {'M', frame->mute_btn},     {'C', frame->start_toggle}, {'I', frame->mic_choice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.key));
        press_key(c.key, wxMOD_ALT);
        EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == c.target; }, std::chrono::seconds(3)));
    }
    // Only the focus moved: Connect and mute are not pressed, and the meter still shows.
    EXPECT_FALSE(frame->start_toggle->GetValue());
    EXPECT_FALSE(frame->mute_btn->GetValue());
    EXPECT_EQ(frame->start_toggle->GetLabel(), "&Connect");
    EXPECT_EQ(frame->meter_toggle->GetLabel(), "Hide &Meter");
    EXPECT_TRUE(frame->meter->IsShown());
    pump_events(std::chrono::milliseconds(300));
    EXPECT_EQ(log_lines(), before);
}

}  // namespace
}  // namespace quillmere::test
