#!/usr/bin/env bash
# Counts how often the settings store opens config.json and key.bin for the program's start-up
# load and for each save, with a settings file of ENCODERS remote encoders that all store a
# password (strace, openat calls).
# Usage: bench/settings_reads.sh [build folder] [encoders]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
encoders=${2:-2}
T=$(mktemp -d /tmp/quillmere-settings-reads.XXXXXX)
trap 'rm -rf "$T"' EXIT
export APPDATA=$T/appdata
mkdir -p "$APPDATA/Quillmere"
token=$("$build/tests/settings/config_store_probe" encrypt "Secret99")
python3 - "$encoders" "$token" >"$APPDATA/Quillmere/config.json" <<'PY'
import json, sys
count, token = int(sys.argv[1]), sys.argv[2]
print(json.dumps({"input_device": None, "meter_visible": True, "encoders": [
    {"name": f"Stream {i + 1}", "encoder_type": "remote", "server": "127.0.0.1", "password_enc": token}
    for i in range(count)]}, indent=2))
PY
opens() {
  strace -f -qq -e trace=openat -o "$T/trace" "$build/bench/settings_store_run" "$1" >/dev/null
  echo "config.json $(grep -c 'Quillmere/config.json"' "$T/trace" || true)" \
       "key.bin $(grep -c 'Quillmere/key.bin"' "$T/trace" || true)"
}
start=$(opens 0)
one=$(opens 1)
ten=$(opens 10)
echo "encoders with a stored password: $encoders"
echo "start-up (load and every password):  $start"
echo "start-up and one save:               $one"
echo "start-up and ten saves:              $ten"
