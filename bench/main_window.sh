#!/usr/bin/env bash
# The main window's benchmarks on a private X server with the sine device and the system's
# FFmpeg: start-up time and memory, idle and connected CPU (main_window_program), and how long
# the GUI thread is busy in Connect, Refresh and Disconnect (main_window_handlers). The engine on
# its own with the same eight encoders (engine_run) runs right after the window, so the window's
# own cost is the connected program's figure less the engine's, both taken under the same load.
# Usage: bench/main_window.sh [build folder] [seconds per CPU measurement, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
run() { xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$root/bench/with_sine_device.sh" "$@"; }
run main_window_program "$build" "$build/app/quillmere" "$seconds"
recordings=$(mktemp -d /tmp/quillmere-engine-run.XXXXXX)
trap 'rm -rf "$recordings"' EXIT
run engine_run "$build" --out "$recordings" --seconds $((seconds + 8))
run main_window_handlers "$build"
