#include <cstdio>

int main() {
    std::fputs("Quillmere: the main window is not available in this build yet.\n", stderr);
    return 1;
}
