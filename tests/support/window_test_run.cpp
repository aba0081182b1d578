#include "tests/support/window_test_run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/support/private_x_server.h"
#include "tests/support/pulse_fixture.h"  // run_quietly

namespace quillmere::test {

int run_window_tests(int argc, char** argv, const std::function<void()>& install_app) {
    testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests at build time, where there may be no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    std::optional<PrivateXServer> x_server;
    try {
        x_server.emplace();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    setenv("DISPLAY", x_server->display().c_str(), 1);
    // Services the session bus starts on demand (GTK's accessibility bus among them) must
    // belong to this X server too: an accessibility bus started for the display ctest runs
    // under is shared by every test process on it, and each one replaces the other's socket.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        run_quietly({"dbus-update-activation-environment", "DISPLAY=" + x_server->display()});
    }
    if (install_app) install_app();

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

}  // namespace quillmere::test
