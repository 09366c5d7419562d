#!/usr/bin/env bash
# The live check on Wine's own WASAPI, a third party's: Wine refuses exclusive event-driven
# streams, so the listener captures in shared mode, here from an ALSA default device that reads
# a recording (ALSA's file plugin with an `infile`). Usage: wine_capture_test.sh PYTHON RUNNER BIN
set -uo pipefail
python=$1
runner=$2
bin=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/checks.sh"

# Wine's engine captures in its mix format, 32-bit float stereo at 48 kHz, and opens ALSA in
# that format, so the plugin's file holds raw float samples. Wine reads one ALSA buffer (1920
# frames) before the first packet, and once the file has ended the plugin hands over again the
# last buffers it read: a second of silence on either side of the tone keeps both out of it.
"$python" "$repo/tests/bit_perfect/make_recording.py" "$work/tone.wav" --container float \
  --bits 24 --frames 52800 --silence 48000 || exit 1
# make_recording.py writes a plain 44-byte header before the samples.
tail -c +45 "$work/tone.wav" >"$work/tone.raw"
cat >"$work/alsa.conf" <<CONF
pcm.!default { type file slave.pcm "null" file "/dev/null" infile "$work/tone.raw" format "raw" }
CONF

# Three seconds of the 3.1 s file: the whole tone, between silences.
EXCLUSIVE_TONE_ALSA_CONFIG="$work/alsa.conf" "$runner" "$bin/bit-perfect-check.exe" \
  --listen --seconds 3 >"$work/out" 2>"$work/err" </dev/null
status=$?
tr -d '\r' <"$work/out" >"$work/out.txt"
tr -d '\r' <"$work/err" >"$work/err.txt"
echo "standard output:"; sed 's/^/  /' "$work/out.txt"
echo "standard error:"; sed 's/^/  /' "$work/err.txt"
check "exit status" 0 "$status"
# The whole tone, exactly, from the frame after Wine's first buffer and the second of silence.
check "verdict" "bit-perfect: yes, 24-bit tone in 32-bit float, 2 channels, 52801 frames from \
capture frame 46080 = tone frame 0; listened 00:00:03.000" "$(cat "$work/out.txt")"
check "shared-mode warning" 1 \
  "$(grep -c "shared capture passes through the system's processing" "$work/err.txt")"
finish
