#include <cstdio>

#include "platform/paths.h"

int main() {
    // First thing: the executable may be replaced on disk while the program runs (an upgrade),
    // after which its folder can no longer be found.
    quillmere::platform::program_folder();
    std::fputs("Quillmere: the main window is not available in this build yet.\n", stderr);
    return 1;
}
