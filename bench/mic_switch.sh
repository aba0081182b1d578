#!/usr/bin/env bash
# Runs bench/mic_switch_bench against the private sine device and the system's FFmpeg.
# Usage: bench/mic_switch.sh [build folder] [benchmark arguments...]
exec "$(dirname "$0")/with_sine_device.sh" mic_switch_bench "$@"
