#!/usr/bin/python3
"""Reads a running program's accessibility tree over AT-SPI, as a screen reader does.

Run with Debian's /usr/bin/python3 (python3-pyatspi) on the same D-Bus session bus as the
program, with the accessibility bus started (at-spi-bus-launcher).

  atspi_probe.py tree  --pid PID --out FILE [--timeout S] [--window-name NAME]
      Waits until the program shows a window (one named NAME, when given) and writes its
      whole tree as JSON: one object per node with role, name, description, states,
      relations (by target path), attributes, the text of labels, extents and children.
  atspi_probe.py watch --pid PID --out FILE --seconds S --event TYPE [--event TYPE ...]
      Listens for the given events (e.g. object:state-changed:checked) from the program,
      writes "ready" to FILE.ready once the program sends them, and writes each event to FILE
      as it comes, one JSON object a line: type, detail1, detail2, and the source's role, name,
      states, labels and table cell (or type and error, when the source could not be read).
      Ends after S seconds, or earlier on SIGTERM; either way with exit code 0.
  atspi_probe.py click --pid PID --role ROLE --name NAME [--nth N] [--timeout S]
      Clicks the middle of the first (or Nth, from 0) showing node with that role and name, as the pointer
      would (a window without a window manager gets the keyboard focus only that way).

Exit code 0 on success, 2 when the program or the node did not show up in time.
"""

import argparse
import json
import signal
import sys
import time

import pyatspi
from gi.repository import GLib


def find_application(pid, timeout, window_name=None):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is None or app.get_process_id() != pid:
                    continue
                windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
                showing = [w for w in windows if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]
                if window_name is None and showing:
                    return app
                if any(w.name == window_name for w in showing):
                    return app
            except Exception:  # the program is still starting or just went away
                continue
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def state_names(node):
    return sorted(pyatspi.stateToString(s) for s in node.getState().getStates())


def node_path(node, root):
    """The child indices from the application down to the node, e.g. "0/1/4"."""
    steps = []
    while node is not None and node != root:
        steps.append(str(node.getIndexInParent()))
        node = node.parent
    return "/".join(reversed(steps))


def label_names(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names.extend(relation.getTarget(i).name for i in range(relation.getNTargets()))
    return names


def relations(node, root):
    result = {}
    for relation in node.getRelationSet():
        kind = pyatspi.relationToString(relation.getRelationType()).lower().replace("_", "-").replace(" ", "-")
        targets = []
        for i in range(relation.getNTargets()):
            target = relation.getTarget(i)
            targets.append({"path": node_path(target, root), "role": target.getRoleName(), "name": target.name})
        result[kind] = targets
    return result


def text_of(node):
    # Only labels and read-only texts: the content of an editable field (a password) is
    # never copied into a test log.
    if node.getRoleName() not in ("label", "status bar"):
        return None
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def table_position(node):
    """[row, column] of a cell in a table (the rows of a list box), else None."""
    parent = node.parent
    if parent is None or node.getRoleName() != "table cell":
        return None
    try:
        table = parent.queryTable()
    except NotImplementedError:
        return None
    index = node.getIndexInParent()
    return [table.getRowAtIndex(index), table.getColumnAtIndex(index)]


def dump(node, root, path):
    states = state_names(node)
    entry = {
        "path": path,
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "states": states,
        "relations": relations(node, root),
        "attributes": dict(a.split(":", 1) for a in node.getAttributes() if ":" in a),
    }
    text = text_of(node)
    if text is not None:
        entry["text"] = text
    try:
        action = node.queryAction()
        entry["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    cell = table_position(node)
    if cell is not None:
        entry["cell"] = cell
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        entry["extents"] = [extents.x, extents.y, extents.width, extents.height]
    except NotImplementedError:
        pass
    children = []
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            children.append(dump(child, root, f"{path}/{index}" if path else str(index)))
    entry["children"] = children
    return entry


def command_tree(args):
    app = find_application(args.pid, args.timeout, args.window_name)
    if app is None:
        print(f"no window of process {args.pid} on the accessibility bus", file=sys.stderr)
        return 2
    tree = dump(app, app, "")
    with open(args.out, "w", encoding="utf-8") as out:
        json.dump(tree, out, ensure_ascii=False, indent=1)
    return 0


def settle(app):
    """Returns once the program has heard of the listeners registered so far.

    The registry passes the news of a listener on to the programs, and a program sends no
    event that nobody listens to: a key pressed right after "ready" could otherwise move the
    focus unheard. The registry answers a question only after it has sent that news, and the
    program, asked next (uncached, so it is really asked), after it has had it in hand.
    """
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    desktop.get_child_count()
    app.clear_cache()
    app.get_state_set()


def command_watch(args):
    loop = GLib.MainLoop()

    def stop():
        loop.quit()
        return GLib.SOURCE_REMOVE

    # Before anything else: a test stops the watch as soon as it has seen what it waits for.
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, stop)
    app = find_application(args.pid, args.timeout)
    if app is None:
        print(f"no window of process {args.pid} on the accessibility bus", file=sys.stderr)
        return 2

    with open(args.out, "w", encoding="utf-8") as out:
        def write(entry):
            # One line at a time, flushed: the test reads the file while we still listen.
            out.write(json.dumps(entry, ensure_ascii=False) + "\n")
            out.flush()

        def on_event(event):
            try:
                if event.host_application is None or event.host_application.get_process_id() != args.pid:
                    return
                source = event.source
                entry = {
                    "type": event.type,
                    "detail1": event.detail1,
                    "detail2": event.detail2,
                    "role": source.getRoleName(),
                    "name": source.name,
                    "states": state_names(source),
                    "labels": label_names(source),
                    "cell": table_position(source),
                }
            except Exception as error:  # a source that went away while we looked at it
                entry = {"type": event.type, "error": str(error)}
            write(entry)

        for event_type in args.event:
            pyatspi.Registry.registerEventListener(on_event, event_type)
        settle(app)
        with open(args.out + ".ready", "w", encoding="utf-8") as ready:
            ready.write("ready\n")

        GLib.timeout_add(int(args.seconds * 1000), stop)
        loop.run()
    return 0


def find_nodes(node, role, name, found):
    if node.getRoleName() == role and node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
        found.append(node)
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            find_nodes(child, role, name, found)
    return found


def command_click(args):
    deadline = time.monotonic() + args.timeout
    while True:
        app = find_application(args.pid, max(0.0, deadline - time.monotonic()))
        nodes = find_nodes(app, args.role, args.name, []) if app is not None else []
        if len(nodes) > args.nth:
            node = nodes[args.nth]
            break
        if time.monotonic() > deadline:
            print(f"no showing {args.role} named {args.name!r}", file=sys.stderr)
            return 2
        time.sleep(0.2)
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2, extents.y + extents.height // 2,
                                        pyatspi.MOUSE_B1C)
    return 0


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("tree", "watch", "click"):
        command = commands.add_parser(name)
        command.add_argument("--pid", type=int, required=True)
        command.add_argument("--timeout", type=float, default=20.0)
        if name in ("tree", "watch"):
            command.add_argument("--out", required=True)
        if name == "tree":
            command.add_argument("--window-name")
        if name == "watch":
            command.add_argument("--seconds", type=float, required=True)
            command.add_argument("--event", action="append", required=True)
        if name == "click":
            command.add_argument("--role", required=True)
            command.add_argument("--name", required=True)
            command.add_argument("--nth", type=int, default=0, help="which of the matching nodes, from 0")
    args = parser.parse_args()
    return {"tree": command_tree, "watch": command_watch, "click": command_click}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
