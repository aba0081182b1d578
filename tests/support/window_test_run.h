#pragma once

#include <functional>

namespace quillmere::test {

// Runs the GoogleTest suites of a window test program: on a private Xvfb of its own (so real
// pointer and key input never crosses between test programs run in parallel), with
// wxWidgets started before the tests and cleaned up after them, the X server stopped last.
// `install_app` runs once the display is set and before wxWidgets starts: a program that tests
// its own application object installs it there. Listing the tests needs no display.
int run_window_tests(int argc, char** argv, const std::function<void()>& install_app = {});

}  // namespace quillmere::test
