// GoogleTest main for the application object's own tests: the program's QuillmereApp (not a
// test stand-in) makes and shows the main window on a private X server, so every exception
// report takes the road it takes in the program.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "app/ui_main.h"
#include "tests/support/private_x_server.h"
#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    std::optional<quillmere::test::PrivateXServer> x_server;
    try {
        x_server.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    setenv("DISPLAY", x_server->display().c_str(), 1);
    const quillmere::test::TempDir appdata("quillmere-app-appdata");
    const quillmere::test::ScopedEnv appdata_env("APPDATA", appdata.path().string());
    const quillmere::test::ScopedEnv xdg_env("XDG_CONFIG_HOME", (appdata.path() / "xdg").string());

    quillmere::MainFrameEndpoints endpoints;
    endpoints.update_manifest_url = "http://127.0.0.1:1/manifest.json";
    endpoints.ffmpeg_url = "http://127.0.0.1:1/ffmpeg";
    wxApp::SetInstance(new quillmere::QuillmereApp(endpoints));
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start wxWidgets on display %s\n", x_server->display().c_str());
        return 1;
    }
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        result = RUN_ALL_TESTS();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return result;
}
