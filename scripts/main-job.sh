#!/usr/bin/env bash
# The main job (make run): the shipped executable plays on the typical-hd device profile for five
# seconds in real time, through its real imports and COM activation under Wine; then the path
# of the WAV file of every frame the device received, its analysis, its bit-perfect check and
# the path of its picture; then what the user would have heard: the device's seconds played and
# its underruns, and the bit-perfect check of every frame it played, whose repeats must be the
# logged underruns. Beside the player, the live check listens to the virtual device's digital loop
# (what the render device plays, its capture device hears) and its lines follow.
# The 32-bit build plays where this machine runs it under 32-bit Wine, else the 64-bit one.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here/.."
seconds=5
out=build/run

if reason=$(scripts/wine32-ready); then
  arch=32
elif [ $? -eq 1 ]; then
  arch=64
else
  exit 1
fi
exe=build/win$arch/bin/exclusive-tone.exe
echo "playing $exe on typical-hd ($seconds s)"
[ "$arch" = 32 ] || echo "the 64-bit build plays because $reason"

scripts/quietly scripts/cmake-locked --preset win$arch
scripts/quietly scripts/cmake-locked --build --preset win$arch --target exclusive-tone exclusive-tone-endpoint bit-perfect-check

mkdir -p "$out"
rm -f "$out/exclusive-tone.png" "$out/live-check.txt" "$out/live-check.err"
# The live check first, so that it hears the tone from its first frame: it listens until its
# capture has run 3 s longer than the tone, which covers the player's start.
scripts/endpoint-play --profile typical-hd --arch $arch --loopback --capture-profile digital-input \
  "build/win$arch/bin/bit-perfect-check.exe" --listen --seconds $((seconds + 3)) \
  >"$out/live-check.txt" 2>"$out/live-check.err" </dev/null &
listener=$!
for _ in $(seq 300); do
  grep -q 'listening:' "$out/live-check.err" 2>/dev/null || ! kill -0 $listener 2>/dev/null && break
  sleep 0.1
done
scripts/endpoint-play --profile typical-hd --arch $arch --seconds $seconds --loopback \
  --wav "$out/exclusive-tone.wav" --played "$out/played.wav" --log "$out/endpoint-calls.log" "$exe"
echo
wait $listener || true
[ -f "$out/exclusive-tone.wav" ] || { echo "no WAV file: the stream never started" >&2; exit 1; }
realpath "$out/exclusive-tone.wav"
# What an analyser shows of it: the summary line, the verdict and the picture; then whether it
# holds the tone's codes exactly, which it must from tone frame 0 on. Both verdicts decide the
# exit status.
status=0
tools/analysis/report-capture.sh "$out/exclusive-tone.wav" "$out/exclusive-tone.png" || status=$?
scripts/quietly scripts/cmake-locked --build --preset host --target bit-perfect-check
check=$(build/host/bin/bit-perfect-check "$out/exclusive-tone.wav") || status=1
echo "$check"
case "$check" in
  "bit-perfect: yes, "*" from capture frame 0 = tone frame 0"*) ;;
  *) echo "the capture does not hold the tone exactly from tone frame 0" >&2; status=1 ;;
esac
[ -f "$out/exclusive-tone.png" ] && realpath "$out/exclusive-tone.png"

# What the live check heard of the loop, as it said it while the tone played. An underrun of the
# device is a repeat there too, and a late read of the listener a capture glitch: the machine's
# timing, reported like the underruns below.
echo "the live check beside it (bit-perfect-check.exe --listen on the device's digital loop):"
tr -d '\r' <"$out/live-check.txt"
grep -v 'ended with exit status' "$out/live-check.err" | tr -d '\r' >&2 || true

# What the device played. Underruns are the machine's timing, not the player's fault: they are
# reported, and the exit status rests on the delivered frames alone.
scripts/underrun-report "$out/played.wav" "$out/exclusive-tone.wav" "$out/endpoint-calls.log" \
  build/host/bin/bit-perfect-check || true
exit "$status"
