// GoogleTest main for suites that need wxWidgets on a real X server, with the test stand-in
// for the application object.

#include "tests/support/gui_test_support.h"
#include "tests/support/window_test_run.h"

wxIMPLEMENT_APP_NO_MAIN(quillmere::test::GuiTestApp);

int main(int argc, char** argv) { return quillmere::test::run_window_tests(argc, argv); }
