// The Linux capture backend: ALSA devices read in whole periods by ALSA itself, everything
// else (device list, device information, other host APIs) left to the library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/audio_alsa.h"
#include "engine/audio_capture.h"
#include "tests/support/audio_scripted_backend.h"
#include "tests/support/log_lines.h"

namespace quillmere {
namespace {

// Only a listed name that ends in a parenthesised hw:card,device pair is rewritten, to plughw with
// the same pair; a name with the pair in the middle, the plain PCM names and the empty string go
// through unchanged.
TEST(AlsaPcmNameTest, ACardDeviceOpensThroughThePlugLayerEveryOtherDeviceUnderItsName) {
    struct Case {
        const char* listed;
        const char* opened;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"HDA Intel PCH: ALC892 Analog (hw:0,0)", "plughw:0,0"},
             {"USB Audio: - (hw:2,1)", "plughw:2,1"},
             {"pulse_sine", "pulse_sine"},
             {"default", "default"},
             {"sysdefault", "sysdefault"},
             {"odd (hw:1,0) name", "odd (hw:1,0) name"},
             {"", ""},
         }) {
        EXPECT_EQ(alsa_pcm_name(c.listed), c.opened) << c.listed;
    }
}

using test::LogLines;

// A library whose enumeration is scripted: one device of another host API and one ALSA
// device whose PCM does not exist.
std::shared_ptr<ScriptedAudioBackend> scripted_library() {
    // Device 0, "system", sits under the JACK host API and device 1 under ALSA, so one test can
    // take each opening path.
    auto library = std::make_shared<ScriptedAudioBackend>();
    library->devices[0] = AudioDeviceInfo{"system", 48000.0, 2};
    library->devices[1] = AudioDeviceInfo{"quillmere_no_such_pcm", 48000.0, 2};
    library->enumeration.host_apis = {"ALSA", "JACK Audio Connection Kit"};
    library->enumeration.devices = {{"system", 1, 2}, {"quillmere_no_such_pcm", 0, 2}};
    return library;
}

TEST(AlsaBackendTest, DeviceListAndInformationAreTheLibrarysAndOtherHostApisAreOpenedByIt) {
    const auto library = scripted_library();
    // The backend reports the library's own name, list and device information; only the way a
    // device is opened differs.
    const auto backend = make_alsa_capture_backend(library);
    EXPECT_EQ(backend->name(), "ScriptedAudio");
    EXPECT_EQ(backend->enumerate().devices.size(), 2u);
    EXPECT_EQ(backend->device_info(1).name, "quillmere_no_such_pcm");

    LogLines log;
    AudioCapture capture(log.fn(), backend);
    // Device 0 is not under ALSA, so the library opens it, and its record of (rate, channels)
    // holds the one open.
    ASSERT_TRUE(capture.start(0, 48000, 2));
    EXPECT_EQ(library->opened, (std::vector<std::pair<int, int>>{{48000, 2}}));
    EXPECT_TRUE(library->running());
    capture.stop();
}

TEST(AlsaBackendTest, AnAlsaDeviceThatCannotBeOpenedFailsEveryCandidateWithAlsasText) {
    const auto library = scripted_library();
    LogLines log;
    AudioCapture capture(log.fn(), make_alsa_capture_backend(library));
    // Device 1 is under ALSA, so the backend opens the PCM itself; every candidate format fails
    // the same way and only the last failure, with ALSA's error text, is logged.
    EXPECT_FALSE(capture.start(1, 48000, 2));
    EXPECT_TRUE(library->opened.empty()) << "an ALSA device is never handed to the library";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Failed to start capture: Cannot open ALSA device quillmere_no_such_pcm: "
                              "No such file or directory");
    EXPECT_FALSE(capture.is_running());
}

TEST(AlsaBackendTest, AnIndexOutsideTheLibrarysListIsAnInvalidDevice) {
    LogLines log;
    AudioCapture capture(log.fn(), make_alsa_capture_backend(scripted_library()));
    // Index 7 is past both enumerated devices, so the start fails before any open is tried.
    EXPECT_FALSE(capture.start(7, 48000, 2));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Failed to start capture: Invalid device"});
}

}  // namespace
}  // namespace quillmere
