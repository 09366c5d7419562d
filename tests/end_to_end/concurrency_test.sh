#!/usr/bin/env bash
# A make run and a test at once disturb neither: the player plays in real time in the endpoint's
# shared prefix, as make run does, while this test plays its own rows in its own prefix, Wine's
# own audio among them; then the shared prefix's capture must hold the exact tone and every row
# its expected output. Usage: concurrency_test.sh 32|64 BIN-FOLDER RUNNER
set -uo pipefail
arch=$1
bin=$(realpath "$2")
runner=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
source "$here/checks.sh"
source "$repo/scripts/wine-env.sh"
shared_endpoint_prefix=$EXCLUSIVE_TONE_ENDPOINT_WINEPREFIX
[ "$arch" = 64 ] || shared_endpoint_prefix=$EXCLUSIVE_TONE_ENDPOINT_WINEPREFIX32

# As make run plays: the shared prefixes, real time, its session left to end by itself.
(
  env -u WINEPREFIX "$repo/scripts/endpoint-play" --profile typical-hd --arch "$arch" --seconds 8 \
    --wav "$work/shared.wav" "$bin/exclusive-tone.exe" >"$work/shared.out" 2>"$work/shared.err"
  echo $? >"$work/shared.status"
) &
shared_play=$!

source "$here/test_prefix.sh"
use_test_prefix "$arch" "$bin" "$work"
tone='Initialized with buffer of 0.003000sPlayExclusiveStream() returned 5b4'
# Rows until the shared play has ended, two at the least.
rounds=0
while [ "$rounds" -lt 2 ] || kill -0 "$shared_play" 2>/dev/null; do
  rounds=$((rounds + 1))
  output=$("$repo/scripts/endpoint-play" --profile typical-hd --arch "$arch" --fast --seconds 0.5 \
           --keep-session --wav "$work/own.wav" "$bin/exclusive-tone.exe" 7>&-)
  check "round $rounds, own prefix, typical-hd: output" "$tone" "$output"
  check "round $rounds, own prefix, typical-hd: tone" 0 \
        "$(cd "$work" && EXCLUSIVE_TONE_WINEPREFIX=$prefix EXCLUSIVE_TONE_WINEPREFIX32=$prefix \
             "$runner" "$bin/wav_tone_check.exe" own.wav 0.5 >/dev/null 7>&-; echo $?)"
  output=$("$repo/scripts/endpoint-play" --profile none --arch "$arch" --fast --keep-session \
           "$bin/exclusive-tone.exe" 7>&-)
  check "round $rounds, own prefix, Wine's own audio: output" \
        'PlayExclusiveStream() returned 8889000a' "$output"
done
wait "$shared_play"

check "shared prefix: output" "$tone" "$(cat "$work/shared.out")"
check "shared prefix: exit code" 0 "$(cat "$work/shared.status")"
[ "$(cat "$work/shared.status")" = 0 ] || sed 's/^/  shared prefix, standard error: /' "$work/shared.err"
# Exact from its first frame, however many periods arrived in the wall time: the check as make
# run makes it.
verdict=$(cd "$work" && EXCLUSIVE_TONE_WINEPREFIX=$prefix EXCLUSIVE_TONE_WINEPREFIX32=$prefix \
            "$runner" "$bin/bit-perfect-check.exe" shared.wav 7>&- | tr -d '\r')
case $verdict in
  "bit-perfect: yes, "*" from capture frame 0 = tone frame 0"*) check "shared prefix: tone" yes yes ;;
  *) check "shared prefix: tone" "bit-perfect from capture frame 0 = tone frame 0" "$verdict" ;;
esac
echo "$rounds rounds in the test's own prefix beside the shared play"
finish
