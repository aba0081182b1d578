// GoogleTest main for the application object's own tests: the program's QuillmereApp (not a
// test stand-in) makes and shows the main window on a private X server, so every exception
// report takes the road it takes in the program.

#include "app/ui_main.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_test_run.h"

int main(int argc, char** argv) {
    const quillmere::test::TempDir appdata("quillmere-app-appdata");
    const quillmere::test::ScopedEnv appdata_env("APPDATA", appdata.path().string());
    const quillmere::test::ScopedEnv xdg_env("XDG_CONFIG_HOME", (appdata.path() / "xdg").string());

    quillmere::MainFrameEndpoints endpoints;
    endpoints.update_manifest_url = "http://127.0.0.1:1/manifest.json";
    endpoints.ffmpeg_url = "http://127.0.0.1:1/ffmpeg";
    return quillmere::test::run_window_tests(
        argc, argv, [&] { wxApp::SetInstance(new quillmere::QuillmereApp(endpoints)); });
}
