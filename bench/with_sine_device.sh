#!/usr/bin/env bash
# Runs one benchmark program of bench/ against a private PulseAudio sine source (device
# "pulse_sine") and the system's FFmpeg placed at a temporary $APPDATA/Quillmere/bin/ffmpeg.
# Usage: bench/with_sine_device.sh PROGRAM [build folder] [benchmark arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$1
shift
build=${1:-$root/build}
shift || true
T=$(mktemp -d /tmp/quillmere-fanout.XXXXXX)
pulse_pid=
cleanup() {
  if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; fi
  rm -rf "$T"
}
trap cleanup EXIT
mkdir -p "$T/home" "$T/run" "$T/state" "$T/appdata/Quillmere/bin"
ln -s /usr/bin/ffmpeg "$T/appdata/Quillmere/bin/ffmpeg"
cat >"$T/test.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$T/native
load-module module-null-sink sink_name=nullsink rate=48000 channels=2
load-module module-sine sink=nullsink frequency=1000
set-default-source nullsink.monitor
set-default-sink nullsink
PA
echo "pcm.pulse_sine { type pulse  server \"unix:$T/native\"  device \"nullsink.monitor\" }" >"$T/asound.conf"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run PULSE_RUNTIME_PATH=$T/run PULSE_STATE_PATH=$T/state \
       PULSE_SERVER=unix:$T/native ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$T/asound.conf APPDATA=$T/appdata
pulseaudio -n -F "$T/test.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$T/pulse.log" &
pulse_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
"$build/bench/$program" "$@" 2>&1 | grep -v -e "^ALSA lib" -e "[Jj]ack" -e "^Cannot connect"
