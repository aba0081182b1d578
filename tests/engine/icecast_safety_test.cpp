// What the settings can make FFmpeg send to a real Icecast server: the user and password
// reach it exactly and go nowhere else, and text with control characters is never sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dependencies.h"
#include "engine/ffmpeg_backend.h"
#include "engine/icecast_fields.h"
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

    // A user name that would have carried the Basic credentials to another server: they
    // reach the server named, which refuses them, and the password is not echoed.
    const std::string password = test::IcecastServer::SOURCE_PASSWORD;
    const test::EncoderRun hostile = test::run_encoder(
        built(remote_record(icecast.port(), "/hostile", "source@127.0.0.1:" + other_port + "/x?", password)),
        [&] { return icecast.has_mount("/hostile"); });
    EXPECT_FALSE(hostile.done);
    EXPECT_EQ(hostile.exit_code, 1);
    EXPECT_THAT(hostile.error_output, HasSubstr("401"));
    EXPECT_THAT(hostile.error_output, Not(HasSubstr(password)));

    EXPECT_EQ(elsewhere_.connections(), 0);
}

// A whole connect through the manager, as the Connect button makes it: one record with a
// control character refuses the connect before anything is sent, and what had started is
// stopped again.
using IcecastControlCharacters = test::ManagerTest;

TEST_F(IcecastControlCharacters, RefuseTheConnectAndNothingReachesTheServer) {
    test::install_real_encoder(tool_path());
    const test::IcecastServer icecast;
    const std::string password = test::IcecastServer::SOURCE_PASSWORD;
    struct Case {
        std::string EncoderConfig::*field;
        std::string value;
        const char* label;
    };
    const Case cases[] = {
        {&EncoderConfig::stream_title, "Legit\r\nIce-Description: INJECTED", "stream title"},
        {&EncoderConfig::mount, "/bad\r\nINJECTED", "mount path"},
        {&EncoderConfig::stream_genre, "Sound\nIce-Url: INJECTED", "stream genre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto good = std::make_shared<EncoderConfig>(remote_record(icecast.port(), "/good", "source", password));
        good->name = "Good";
        auto bad = std::make_shared<EncoderConfig>(remote_record(icecast.port(), "/bad", "source", password));
        bad->name = "Bad";
        (*bad).*c.field = c.value;
        try {
            manager().start(device(), {good, bad});
            ADD_FAILURE() << "the connect went ahead";
        } catch (const UnsafeEncoderSetting& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Bad: the ") + c.label +
                                                     " holds a control character such as a line break; remove it "
                                                     "in the encoder's settings.");
        }
        EXPECT_FALSE(manager().is_running());
        EXPECT_TRUE(log_.contains("All encoders stopped.")) << log_.joined();
        EXPECT_TRUE(test::eventually([&] { return !icecast.has_mount("/good"); })) << "the good one was stopped";
        EXPECT_THAT(icecast.get("/status-json.xsl"), Not(HasSubstr("INJECTED")));
    }
}

}  // namespace
}  // namespace quillmere
