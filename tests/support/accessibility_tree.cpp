/*
 * Runs a Python AT-SPI probe as a child process and turns the JSON it writes into trees of
 * AccessibleNode and lists of AccessibleEvent. Tree reads and clicks run the probe to completion
 * through run_probe, under a WaitFn, so a caller can keep its own windows answering the probe
 * meanwhile. An event watch instead keeps the probe running and waits for a ".ready" marker file.
 * It then parses the JSON-lines file the probe appends to, reading only what is new on each call.
 * Node lookups walk the parsed tree in preorder, so the first match is the one nearest the root in
 * document order.
 */
#include "tests/support/accessibility_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace quillmere::test {
namespace {

// An absolute interpreter path makes the probe run under that interpreter, whatever python3 comes
// first on PATH.
constexpr const char* PYTHON = "/usr/bin/python3";  // Debian's, which has pyatspi
// This is the limit for a probe run, for a watch to start and for a watch to stop. finish() adds
// it to the watch's duration.
constexpr auto PROBE_DEADLINE = std::chrono::seconds(40);

// path, role, name, states, relations, attributes and children are required, and at() throws when
// one is absent. description, text, actions, cell and extents are optional. Only the path is kept
// from each relation target.
AccessibleNode parse_node(const nlohmann::json& json) {
    AccessibleNode node;
    node.path = json.at("path").get<std::string>();
    node.role = json.at("role").get<std::string>();
    node.name = json.at("name").get<std::string>();
    node.description = json.value("description", "");
    for (const auto& state : json.at("states")) node.states.insert(state.get<std::string>());
    for (const auto& [kind, targets] : json.at("relations").items()) {
        for (const auto& target : targets) node.relations[kind].push_back(target.at("path").get<std::string>());
    }
    for (const auto& [key, value] : json.at("attributes").items()) node.attributes[key] = value.get<std::string>();
    if (json.contains("text")) node.text = json.at("text").get<std::string>();
    if (json.contains("actions")) node.actions = json.at("actions").get<std::vector<std::string>>();
    // A cell that is null or absent leaves the node's cell empty.
    if (json.contains("cell") && !json.at("cell").is_null()) {
        node.cell = std::make_pair(json.at("cell").at(0).get<int>(), json.at("cell").at(1).get<int>());
    }
    // extents must have at least four integers, or at() throws.
    if (json.contains("extents")) {
        for (std::size_t i = 0; i < 4; ++i) node.extents[i] = json.at("extents").at(i).get<int>();
    }
    for (const auto& child : json.at("children")) node.children.push_back(parse_node(child));
    return node;
}

// An "error" member means the source could no longer be read. Then only the type is kept and the
// other fields stay at their defaults.
AccessibleEvent parse_event(const nlohmann::json& json) {
    AccessibleEvent event;
    event.type = json.at("type").get<std::string>();
    event.source_alive = !json.contains("error");
    if (event.source_alive) {
        event.detail1 = json.at("detail1").get<int>();
        event.role = json.at("role").get<std::string>();
        event.name = json.at("name").get<std::string>();
        event.labels = json.at("labels").get<std::vector<std::string>>();
        for (const auto& state : json.at("states")) event.states.insert(state.get<std::string>());
        if (!json.at("cell").is_null()) {
            event.cell = std::make_pair(json.at("cell").at(0).get<int>(), json.at("cell").at(1).get<int>());
        }
    }
    return event;
}

// The node is tested before its children, so the results come in preorder.
void collect(const AccessibleNode& node, const std::function<bool(const AccessibleNode&)>& test,
             std::vector<const AccessibleNode*>& found) {
    if (test(node)) found.push_back(&node);
    for (const auto& child : node.children) collect(child, test, found);
}

// Runs the probe to its end while `wait` keeps the caller's windows answering.
void run_probe(const std::vector<std::string>& arguments, const TempDir& dir, const WaitFn& wait) {
    std::vector<std::string> argv{PYTHON, QUILLMERE_ATSPI_PROBE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnedProgram probe(argv, dir / "probe.log");
    const bool ended = wait([&] { return probe.poll_exit().has_value(); }, PROBE_DEADLINE);
    // *poll_exit() is reached only when the wait saw the probe end, because || stops at !ended.
    if (!ended || *probe.poll_exit() != 0) {
        throw std::runtime_error("the AT-SPI probe failed (" + arguments.front() + "): " + probe.output());
    }
}

// The names are joined with single spaces and no leading space, so an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

}  // namespace

std::vector<const AccessibleNode*> AccessibleNode::find_all(
    const std::function<bool(const AccessibleNode&)>& test) const {
    std::vector<const AccessibleNode*> found;
    collect(*this, test, found);
    return found;
}

// Returns the first match in preorder, or nullptr.
const AccessibleNode* AccessibleNode::find(const std::string& wanted_role, const std::string& wanted_name) const {
    const auto found = find_all([&](const AccessibleNode& node) { return node.role == wanted_role && node.name == wanted_name; });
    return found.empty() ? nullptr : found.front();
}

// The whole path string must match, so "0/1" does not match "0/10".
const AccessibleNode* AccessibleNode::at(const std::string& wanted_path) const {
    const auto found = find_all([&](const AccessibleNode& node) { return node.path == wanted_path; });
    return found.empty() ? nullptr : found.front();
}

// Each labelled-by target is looked up from root, so a label anywhere in the tree is found.
// Targets with no node are skipped and the order is kept.
std::vector<std::string> label_names(const AccessibleNode& root, const AccessibleNode& node) {
    std::vector<std::string> names;
    const auto relation = node.relations.find("labelled-by");
    if (relation == node.relations.end()) return names;
    for (const auto& path : relation->second) {
        if (const AccessibleNode* label = root.at(path)) names.push_back(label->name);
    }
    return names;
}

// Labels are used only when the node's own name is empty. Labels "Port" and "number" give "Port
// number".
std::string spoken_name(const AccessibleNode& root, const AccessibleNode& node) {
    return node.name.empty() ? joined(label_names(root, node)) : node.name;
}

std::string AccessibleEvent::spoken_name() const { return name.empty() ? joined(labels) : name; }


// Label nodes are excluded, so a label that is itself labelled-by the same text is not returned in
// place of the control. The first control in preorder wins.
const AccessibleNode* labelled_control(const AccessibleNode& root, const std::string& label_name) {
    const auto found = root.find_all([&](const AccessibleNode& node) {
        const auto labels = label_names(root, node);
        return node.role != "label" && std::find(labels.begin(), labels.end(), label_name) != labels.end();
    });
    return found.empty() ? nullptr : found.front();
}

// done is checked before the first sleep, so a condition that already holds returns at once. After
// that it polls every 50 ms and gives up only once the deadline has passed. No event loop runs in
// the meantime.
bool sleep_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The bus counts as ready once dbus-send gets an answer to GetAddress. Each try may take 5 s, and
// the whole wait is capped at 20 s.
AccessibilityBus::AccessibilityBus() {
    launcher_ = std::make_unique<SpawnedProgram>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, dir_ / "launcher.log");
    // Ready once it answers on the session bus with the accessibility bus's address.
    const bool ready = sleep_until(
        [&] {
            return run_program({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"},
                               dir_ / "ready.log", std::chrono::seconds(5)) == 0;
        },
        std::chrono::seconds(20));
    if (!ready) throw std::runtime_error("the AT-SPI bus did not come up: " + launcher_->output());
}

// Members are destroyed in reverse order, so launcher_ goes before dir_, which holds its log.
AccessibilityBus::~AccessibilityBus() = default;

// Each call gets its own temporary folder for the probe's output and log.
AccessibleNode read_accessible_tree(pid_t pid, const WaitFn& wait, const std::string& window_name) {
    TempDir dir("quillmere-atspi-tree");
    const std::string out = (dir / "tree.json").string();
    std::vector<std::string> arguments{"tree", "--pid", std::to_string(pid), "--out", out};
    if (!window_name.empty()) arguments.insert(arguments.end(), {"--window-name", window_name});
    run_probe(arguments, dir, wait);
    return parse_node(nlohmann::json::parse(read_file(out)));
}

void click_accessible(pid_t pid, const std::string& role, const std::string& name, const WaitFn& wait, int nth) {
    TempDir dir("quillmere-atspi-click");
    run_probe({"click", "--pid", std::to_string(pid), "--role", role, "--name", name, "--nth", std::to_string(nth)}, dir,
              wait);
}

// The duration is passed in seconds as a double. 1500 ms becomes "1.500000" through
// std::to_string.
AccessibleEventWatch::AccessibleEventWatch(pid_t pid, const std::vector<std::string>& event_types,
                                           std::chrono::milliseconds duration, const WaitFn& wait)
    : duration_(duration) {
    std::vector<std::string> argv{PYTHON,  QUILLMERE_ATSPI_PROBE, "watch", "--pid", std::to_string(pid), "--out",
                                  (dir_ / "events.jsonl").string(), "--seconds", std::to_string(std::chrono::duration<double>(duration).count())};
    for (const auto& type : event_types) argv.insert(argv.end(), {"--event", type});
    probe_ = std::make_unique<SpawnedProgram>(argv, dir_ / "probe.log");
    // The wait also ends if the probe exits early. The second check for the marker then tells a
    // probe that started from one that died.
    const bool listening = wait(
        [&] { return std::filesystem::exists(dir_ / "events.jsonl.ready") || probe_->poll_exit().has_value(); },
        PROBE_DEADLINE);
    if (!listening || !std::filesystem::exists(dir_ / "events.jsonl.ready")) {
        throw std::runtime_error("the AT-SPI event probe did not start: " + probe_->output());
    }
    // This is taken once the probe is ready, so finish_when's deadline counts from when events
    // could first be seen.
    listening_since_ = std::chrono::steady_clock::now();
}

// The file is reopened on each call and read from parsed_bytes_ onward. Only complete lines are
// parsed, and the count advances past them alone. With "A\nB" unread, A is parsed, 2 bytes are
// counted and B waits. Without a file, the events parsed so far are returned.
std::vector<AccessibleEvent> AccessibleEventWatch::events() const {
    std::ifstream file(dir_ / "events.jsonl", std::ios::binary);
    if (!file) return parsed_;
    file.seekg(static_cast<std::streamoff>(parsed_bytes_));
    const std::string unread{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The probe may be halfway through a line; that one is read next time.
    std::size_t begin = 0;
    for (std::size_t end = unread.find('\n'); end != std::string::npos; end = unread.find('\n', begin)) {
        parsed_.push_back(parse_event(nlohmann::json::parse(unread.substr(begin, end - begin))));
        begin = end + 1;
    }
    parsed_bytes_ += begin;
    return parsed_;
}

std::vector<AccessibleEvent> AccessibleEventWatch::finish_when(
    const std::function<bool(const std::vector<AccessibleEvent>&)>& done, const WaitFn& wait) {
    // left is clamped at zero, so a deadline that has already passed gives the wait no time rather
    // than a negative one.
    const auto deadline = listening_since_ + duration_;
    const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 deadline - std::chrono::steady_clock::now()));
    // Each poll goes through events(), so done always sees every complete line written so far.
    wait([&] { return probe_->poll_exit().has_value() || done(events()); }, left);
    // The probe is stopped whether done held, the time ran out or the probe exited. stop() throws
    // unless the probe exits with status 0.
    stop(wait);
    return events();
}

std::vector<AccessibleEvent> AccessibleEventWatch::finish(const WaitFn& wait) {
    // The probe ends on its own after the duration, so it gets the duration plus PROBE_DEADLINE
    // before this counts as a failure.
    const bool ended = wait([&] { return probe_->poll_exit().has_value(); }, duration_ + PROBE_DEADLINE);
    if (!ended || *probe_->poll_exit() != 0) throw std::runtime_error("the AT-SPI event probe failed: " + probe_->output());
    return events();
}

void AccessibleEventWatch::stop(const WaitFn& wait) {
    // After terminate(), anything other than exit status 0 within PROBE_DEADLINE is treated as a
    // failure.
    probe_->terminate();
    const bool ended = wait([&] { return probe_->poll_exit().has_value(); }, PROBE_DEADLINE);
    if (!ended || *probe_->poll_exit() != 0) throw std::runtime_error("the AT-SPI event probe failed: " + probe_->output());
}

}  // namespace quillmere::test
