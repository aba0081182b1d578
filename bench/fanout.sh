#!/usr/bin/env bash
# Runs bench/fanout_bench against the private sine device and the system's FFmpeg.
# Usage: bench/fanout.sh [build folder] [benchmark arguments...]
exec "$(dirname "$0")/with_sine_device.sh" fanout_bench "$@"
