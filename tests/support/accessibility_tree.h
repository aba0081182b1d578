#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/spawned_program.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {

// A program's accessibility tree as a screen reader reads it over AT-SPI, read by
// tests/support/atspi_probe.py in a process of its own.
struct AccessibleNode {
    std::string path;  // child indices from the application, e.g. "0/1/4"
    std::string role;
    std::string name;
    std::string description;
    std::set<std::string> states;
    std::map<std::string, std::vector<std::string>> relations;  // e.g. "labelled-by" -> target paths
    std::map<std::string, std::string> attributes;
    std::optional<std::string> text;  // labels only
    std::vector<std::string> actions;
    std::optional<std::pair<int, int>> cell;  // row and column of a table cell
    std::array<int, 4> extents{};              // x, y, width, height on the screen
    std::vector<AccessibleNode> children;

    bool has(const std::string& state) const { return states.count(state) != 0; }
    // Every node below (and including) this one that satisfies `test`, in tree order.
    std::vector<const AccessibleNode*> find_all(const std::function<bool(const AccessibleNode&)>& test) const;
    const AccessibleNode* find(const std::string& role, const std::string& name) const;
    const AccessibleNode* at(const std::string& path) const;
};

// The names of the nodes that label `node` (its labelled-by targets), looked up from `root`.
std::vector<std::string> label_names(const AccessibleNode& root, const AccessibleNode& node);
// What a screen reader speaks as the node's name: its own, else its labels'.
std::string spoken_name(const AccessibleNode& root, const AccessibleNode& node);
// The control that `label_name` labels (a labelled-by relation), or none.
const AccessibleNode* labelled_control(const AccessibleNode& root, const std::string& label_name);

// Waits until `done` holds or `timeout` passes. A test whose own windows are inspected must
// keep its event loop running meanwhile (they answer the inspector from it).
using WaitFn = std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds timeout)>;
bool sleep_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The accessibility bus of this process's D-Bus session, started as a desktop session does,
// so GTK programs started afterwards serve their accessibility tree. Stopped by PID.
class AccessibilityBus {
public:
    AccessibilityBus();  // throws when the bus does not come up
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

private:
    TempDir dir_{"quillmere-atspi"};
    std::unique_ptr<SpawnedProgram> launcher_;
};

// The whole tree of process `pid` once it shows a window (named `window_name`, when given).
// Throws when no such window shows within 20 s.
AccessibleNode read_accessible_tree(pid_t pid, const WaitFn& wait, const std::string& window_name = {});

// Clicks the middle of the first (or `nth`, from 0) showing node with that role and name, as
// the pointer would; without a window manager that is how a window gets the keyboard focus.
void click_accessible(pid_t pid, const std::string& role, const std::string& name, const WaitFn& wait, int nth = 0);

struct AccessibleEvent {
    std::string type;  // e.g. "object:state-changed:checked"
    int detail1 = 0;
    std::string role;
    std::string name;
    std::vector<std::string> labels;  // the names of the source's labels
    std::set<std::string> states;
    std::optional<std::pair<int, int>> cell;
    bool source_alive = false;  // the source could still be read when the event was handled

    // What a screen reader speaks as the source's name: its own, else its labels'.
    std::string spoken_name() const;
};

// Listens, as a screen reader does, for events of process `pid` from construction until
// finish() or finish_when(), at most for `duration`.
class AccessibleEventWatch {
public:
    AccessibleEventWatch(pid_t pid, const std::vector<std::string>& event_types, std::chrono::milliseconds duration,
                         const WaitFn& wait);
    AccessibleEventWatch(const AccessibleEventWatch&) = delete;
    AccessibleEventWatch& operator=(const AccessibleEventWatch&) = delete;

    // The events seen so far, while it listens.
    std::vector<AccessibleEvent> events() const;
    // Listens until `done` holds for the events seen so far, or the duration has passed;
    // then stops and gives every event seen.
    std::vector<AccessibleEvent> finish_when(const std::function<bool(const std::vector<AccessibleEvent>&)>& done,
                                             const WaitFn& wait);
    // Listens for the whole duration, for a test that counts what happens in it.
    std::vector<AccessibleEvent> finish(const WaitFn& wait);

private:
    void stop(const WaitFn& wait);

    TempDir dir_{"quillmere-atspi-watch"};
    // Declared after the folder it writes into, so a test that fails halfway stops and reaps it
    // (SpawnedProgram's SIGTERM, then SIGKILL) before the folder goes.
    std::unique_ptr<SpawnedProgram> probe_;
    std::chrono::milliseconds duration_;
    std::chrono::steady_clock::time_point listening_since_;
    // What events() has read of the file so far, so each call parses only the new lines.
    mutable std::size_t parsed_bytes_ = 0;
    mutable std::vector<AccessibleEvent> parsed_;
};

}  // namespace quillmere::test
