#pragma once

#include <string>

#include <sys/types.h>

namespace quillmere::test {

// An Xvfb of this test process's own. Real pointer and key input is global to an X server,
// so suites that ctest runs in parallel would otherwise type into each other's windows.
// Started by the constructor (which waits until it accepts clients), stopped by PID.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // The DISPLAY value, e.g. ":42".
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quillmere::test
