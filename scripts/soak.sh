#!/usr/bin/env bash
# Soak: streams in real time on the virtual endpoint for the given minutes (default 10) and
# compares every frame the endpoint receives with the comparison tone of tests/support (its own
# loop over the sine, sharing no code with the player's generator); fails on any gap, repeat or
# corrupt frame, or on a reference left unreleased. The Wine session runs at real-time priority
# where the machine allows it, as MMCSS lifts the player's thread on Windows
# (scripts/realtime-wine). It streams after 35 s, once Wine's server has written what the new
# session changed in the registry: the server serves no one while it writes.
set -euo pipefail
minutes=${1:-10}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here/.."
scripts/quietly scripts/cmake-locked --preset win64
scripts/quietly scripts/cmake-locked --build --preset win64 --target stream_service_time
scripts/realtime-wine build/win64/bin/stream_service_time.exe --settle 35 --seconds $((minutes * 60))
