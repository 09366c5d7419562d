#!/usr/bin/env bash
# The capture device through the endpoint DLL's real COM activation, as a listening program in
# a Wine process finds it through scripts/endpoint-play: a 16-bit input file read back
# unchanged, at fast pace and in real time, and each capture profile's end as the listener
# sees it. The reference is the input file's own bytes. Usage: capture_device_test.sh 32|64
# BIN-FOLDER
set -uo pipefail
arch=$1
bin=$(realpath "$2")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
source "$here/checks.sh"
source "$repo/scripts/wine-env.sh"
source "$here/test_prefix.sh"
use_test_prefix "$arch" "$bin" "$work"

# 100000 frames of 16-bit stereo noise, as a plain PCM WAV file: 400000 bytes of data.
input=$work/input.wav
head -c 400000 /dev/urandom >"$work/data"
{
  printf 'RIFF\xa4\x1a\x06\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00'
  printf '\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x10\x00data\x80\x1a\x06\x00'
  cat "$work/data"
} >"$input"
windows() { local path; path=$(realpath -m "$1"); printf 'Z:%s' "${path//\//\\}"; }

probe() {  # CAPTURE-PROFILE PACING FRAMES: the probe's lines (console line ends as Linux's), then
            # "status N"
  local pacing=() output status
  [ "$2" = fast ] && pacing=(--fast)
  output=$("$repo/scripts/endpoint-play" --arch "$arch" --keep-session --input "$input" \
           --capture-profile "$1" "${pacing[@]}" "$bin/capture_probe.exe" "$3" \
           "$(windows "$work/read.raw")" 16 2>"$work/errors" 7>&-)
  status=$?
  printf '%s\nstatus %s\n' "${output//$'\r'/}" "$status"
}
name='device: Digital Input (Virtual Exclusive-Mode Endpoint)'

check "fast: output" "$name
read 100080 frames
status 0" "$(probe digital-input fast 100000)"
check "fast: the input's frames, unchanged" 0 "$(cmp -n 400000 "$work/data" "$work/read.raw" >&2; echo $?)"
check "real time: output" "$name
read 48096 frames
status 0" "$(probe digital-input real-time 48000)"
check "real time: the input's frames, unchanged" 0 \
      "$(cmp -n 192000 "$work/data" "$work/read.raw" >&2; echo $?)"
check "discontinuity: output" "$name
discontinuity at position 48096 after 47952 frames
read 60048 frames
status 0" "$(probe discontinuity fast 60000)"
check "discontinuity: the frames before the lost period are the input's" 0 \
      "$(cmp -n $((47952 * 4)) "$work/data" "$work/read.raw" >&2; echo $?)"
check "discontinuity: the frames after the lost period are the input's from there" 0 \
      "$(cmp -n 40000 -i $((48096 * 4)):$((47952 * 4)) "$work/data" "$work/read.raw" >&2; echo $?)"
check "removed: output" "$name
GetBuffer failed after 95904 frames: 0x88890004
read 95904 frames
status 1" "$(probe removed fast 150000)"
check "no events: output" "$name
no event for 2 s after 96048 frames
read 96048 frames
status 1" "$(probe no-events fast 150000)"
check "shared only: output" "$name
Initialize failed: 0x8889000e
status 2" "$(probe shared-only fast 1000)"

# The loop: a listener's run and a player's run at once. After the silence before the tone, the
# listener hears every frame the player's device played (16-bit, so both files hold the same
# samples), then silence again.
leading_zeros() { od -An -v -tu1 "$1" | tr -s ' ' '\n' | grep -v '^$' | grep -n -m1 -v '^0$' | cut -d: -f1; }
rm -f "$work/listener.log"
"$repo/scripts/endpoint-play" --arch "$arch" --keep-session --loopback --capture-profile digital-input \
  --log "$work/listener.log" "$bin/capture_probe.exe" 384000 "$(windows "$work/read.raw")" 16 \
  >"$work/listener.out" 2>&1 7>&- &
listener=$!
# The log is rewritten as the listener takes references: the one it takes from GetService shows
# the calls before it; its Start follows at once.
until grep -q '^IAudioClient::SetEventHandle' "$work/listener.log" 2>/dev/null ||
      ! kill -0 "$listener" 2>/dev/null; do
  sleep 0.05
done
sleep 0.2
"$repo/scripts/endpoint-play" --arch "$arch" --keep-session --loopback --profile usb-16bit --seconds 1 \
  --played "$work/played.wav" "$bin/exclusive-tone.exe" >/dev/null 2>&1 7>&-
wait "$listener"
check "loop: the listener's end" "read 384048 frames" "$(tail -n 1 "$work/listener.out" | tr -d '\r')"
tail -c +69 "$work/played.wav" >"$work/played"  # the 40-byte format record: a 68-byte header
played_from=$(leading_zeros "$work/played")
heard_from=$(leading_zeros "$work/read.raw")
played_bytes=$(($(stat -c %s "$work/played") - played_from + 1))
check "loop: the player played a second" 192000 "$(stat -c %s "$work/played")"
check "loop: what was played, heard after silence" 0 \
      "$(cmp -n "$played_bytes" -i "$((played_from - 1)):$((heard_from - 1))" "$work/played" "$work/read.raw" >&2; echo $?)"
check "loop: silence after it" 0 \
      "$(tail -c +"$((heard_from + played_bytes))" "$work/read.raw" | tr -d '\0' | wc -c)"
finish
