// What the settings can make FFmpeg send to a real Icecast server: the user and password
// reach it exactly and go nowhere else, and text with control characters is never sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/dependencies.h"
#include "engine/ffmpeg_backend.h"
#include "engine/icecast_fields.h"
#include "engine/recording_names.h"
#include "tests/support/encoder_run.h"
#include "tests/support/fake_encoder.h"
#include "tests/support/fake_encoder_harness.h"
#include "tests/support/http_server.h"
#include "tests/support/icecast_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

EncoderConfig remote_record(int port, const std::string& mount, const std::string& user, const std::string& password) {
    EncoderConfig record{.name = "Live", .encoder_type = "remote", .format = "mp3", .bitrate_mode = "CBR",
                         .bitrate_kbps = 64};
    record.sample_rate = 48000;
    record.server = "127.0.0.1";
    record.port = port;
    record.mount = mount;
    record.user = user;
    record.password = password;
    return record;
}

std::vector<std::string> built(const EncoderConfig& record) {
    const auto command = build_ffmpeg_command(record, test::RUN_SAMPLE_RATE, test::RUN_CHANNELS,
                                              [](const std::string& line) { ADD_FAILURE() << line; });
    return command.value_or(std::vector<std::string>{});
}

class IcecastCredentials : public ::testing::Test {
protected:
    IcecastCredentials() { test::install_real_encoder(per_user_ffmpeg_path()); }

    test::TempDir appdata_{"quillmere-appdata"};
    test::ScopedEnv appdata_env_{"APPDATA", appdata_.path().string()};
    // Anything that reaches this port went somewhere the settings did not name.
    test::RawResponseServer elsewhere_{""};
};

TEST_F(IcecastCredentials, EveryUserAndPasswordAuthenticatesAndNothingReachesAnotherPort) {
    const std::string other_port = std::to_string(elsewhere_.port());
    struct Case {
        std::string user;
        std::string password;
    };
    const std::vector<Case> cases = {
        {"source", "a:b@c/d e?f#g%20h"},
        {"source", "p\xc3\xa4sssw\xc3\xb6rd"},
        {"source", "Sec@ret-Part/2"},
        {"source", "pa%41ss"},
        {"source", "slash/hash#query?"},
        {"source", "x@127.0.0.1:" + other_port + "/y"},
        {"source", "&<>\"' +=;,!$*()[]"},
        {"source", " blanks around "},
        {"dj@home", "pw"},
        {"dj/2#x?y", "pw"},
        {"d\xc3\xbcsseldorf", "pw"},
        {"dj%41", "pw"},
        {"a b", "pw"},
    };
    std::vector<test::IcecastMount> mounts;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        mounts.push_back({"/case" + std::to_string(i), cases[i].user, cases[i].password});
    }
    const test::IcecastServer icecast(mounts);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("user '" + c.user + "', password '" + c.password + "'");
        const std::string mount = mounts[i].name;
        const test::EncoderRun run = test::run_encoder(
            built(remote_record(icecast.port(), mount, c.user, c.password)), [&] { return icecast.has_mount(mount); });
        EXPECT_TRUE(run.done) << "exit " << run.exit_code.value_or(-999) << ": " << run.error_output;
        EXPECT_THAT(run.error_output, Not(HasSubstr(c.password)));
    }

    // A user name that would have carried the Basic credentials to another server holds a
    // ':', which no Basic login can pass: it is refused before anything is sent.
    std::vector<std::string> refusals;
    const auto hostile = build_ffmpeg_command(
        remote_record(icecast.port(), "/hostile", "source@127.0.0.1:" + other_port + "/x?", "pw"),
        test::RUN_SAMPLE_RATE, test::RUN_CHANNELS, [&](const std::string& line) { refusals.push_back(line); });
    EXPECT_FALSE(hostile.has_value());
    EXPECT_EQ(refusals.size(), 1u);

    EXPECT_EQ(elsewhere_.connections(), 0);
}

// Mount names reach the server exactly as written: a '?', '#' or '%' is part of the name,
// not the start of a query, a fragment or an escape.
TEST_F(IcecastCredentials, MountsReachTheServerExactly) {
    const test::IcecastServer icecast;
    for (const std::string mount : {"/show?x=1", "/night#2", "/pct%41", "/two words", "/caf\xc3\xa9"}) {
        SCOPED_TRACE(mount);
        // status-json lists the mount as the server stores it; JSON writes a '/' as it is.
        const EncoderConfig record = remote_record(icecast.port(), mount, "source", test::IcecastServer::SOURCE_PASSWORD);
        const test::EncoderRun run = test::run_encoder(built(record), [&] { return icecast.has_mount(mount); });
        EXPECT_TRUE(run.done) << "exit " << run.exit_code.value_or(-999) << ": " << run.error_output << "\n"
                              << icecast.get("/status-json.xsl");
    }
}

// A whole connect through the manager, as the Connect button makes it: a record that cannot
// be started gets its own line and stays disconnected, the others stream; only when none
// starts does the connect end.
using OneBadRecord = test::ManagerTest;

TEST_F(OneBadRecord, StopsNobodyElseAndNothingOfItReachesTheServer) {
    test::install_real_encoder(tool_path());
    const test::IcecastServer icecast;
    test::TempDir recordings;
    const std::string password = test::IcecastServer::SOURCE_PASSWORD;
    struct Case {
        const char* what;
        std::function<EncoderConfigPtr()> make_bad;
        std::string line;
    };
    const auto bad_remote = [&](std::string EncoderConfig::*field, const std::string& value) {
        auto bad = std::make_shared<EncoderConfig>(remote_record(icecast.port(), "/bad", "source", password));
        bad->name = "Bad";
        (*bad).*field = value;
        return bad;
    };
    const std::vector<Case> cases = {
        {"a line break in the stream title",
         [&] { return bad_remote(&EncoderConfig::stream_title, "Legit\r\nIce-Description: INJECTED"); },
         "Bad: the stream title holds a control character such as a line break; remove it in the encoder's "
         "settings."},
        {"a line break in the mount", [&] { return bad_remote(&EncoderConfig::mount, "/bad\r\nINJECTED"); },
         "Bad: the mount path holds a control character such as a line break; remove it in the encoder's "
         "settings."},
        {"a ':' in the user name", [&] { return bad_remote(&EncoderConfig::user, "source:x"); },
         "Bad: the username holds a ':', which the server's login cannot take; choose a username without it in the "
         "encoder's settings."},
        {"a name pattern that cannot be filled",
         [&] {
             auto bad = std::make_shared<EncoderConfig>(EncoderConfig{
                 .name = "Bad", .encoder_type = "local", .format = "mp3", .bitrate_mode = "CBR", .bitrate_kbps = 64});
             bad->output_dir = recordings.path().string();
             bad->filename_pattern = "{nope}";
             return bad;
         },
         "Bad: file-name pattern uses the unknown token {nope}; use {ts}, {name}, {seq}, {format}, {sr} or {ch}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        auto good = std::make_shared<EncoderConfig>(remote_record(icecast.port(), "/good", "source", password));
        good->name = "Good";
        manager().start(device(), {c.make_bad(), good});
        ASSERT_TRUE(manager().is_running()) << log_.joined();
        ASSERT_TRUE(test::eventually([&] { return manager().blocks_captured() > 0; }));
        EXPECT_EQ(log_.count(c.line), 1u) << log_.joined();
        EXPECT_EQ(state(0), "Disconnected");
        EXPECT_EQ(state(1), "Connected");
        EXPECT_TRUE(test::eventually([&] { return icecast.has_mount("/good"); })) << log_.joined();
        EXPECT_FALSE(icecast.has_mount("/bad"));
        EXPECT_THAT(icecast.get("/status-json.xsl"), Not(HasSubstr("INJECTED")));
        EXPECT_GT(icecast.record("/good", std::chrono::milliseconds(1500), recordings.path() / "heard.mp3"), 0u);
        manager().stop();
        EXPECT_TRUE(test::eventually([&] { return !icecast.has_mount("/good"); }));
    }

    // Alone, a record whose error stops it ends the connect as before: nothing is left running.
    log_.clear();
    auto bad = cases.back().make_bad();
    EXPECT_THROW(manager().start(device(), {bad}), FilenamePatternError);
    EXPECT_FALSE(manager().is_running());
    EXPECT_EQ(log_.count(cases.back().line), 1u) << log_.joined();
    EXPECT_TRUE(log_.contains("All encoders stopped.")) << log_.joined();
}

}  // namespace
}  // namespace quillmere
