#!/usr/bin/env bash
# The live check, bit-perfect-check.exe --listen, through its real imports and COM activation on
# the endpoint DLL's digital input, one run per row of tests/data/listen_cases.tsv (--list and
# --device too): its whole standard output, exit status and failure line, and no reference to the
# endpoint left when the process ended. Usage: listen_test.sh 32|64 BIN-FOLDER RUNNER PYTHON
set -uo pipefail
arch=$1
bin=$(realpath "$2")
runner=$3
python=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
source "$here/checks.sh"
source "$repo/scripts/wine-env.sh"
source "$here/test_prefix.sh"
use_test_prefix "$arch" "$bin" "$work"

while IFS=$'\t' read -r name recording profile arguments status expected error; do
  case "$name" in '#'* | '') continue ;; esac
  mapfile -t words < <(xargs printf '%s\n' <<<"$arguments")
  # shellcheck disable=SC2086  # options are words
  "$python" "$repo/tests/bit_perfect/make_recording.py" "$work/input.wav" $recording || exit 1
  output=$("$repo/scripts/endpoint-play" --arch "$arch" --input "$work/input.wav" \
           --capture-profile "$profile" --fast --keep-session --log "$work/run.log" \
           "$bin/bit-perfect-check.exe" "${words[@]}" </dev/null 2>"$work/errors" 7>&- |
           tr -d '\r')
  ended=$?  # endpoint-play's, through pipefail
  [ "$expected" != - ] || expected=''
  check "$name: output" "${expected//\\n/$'\n'}" "$output"
  check "$name: exit status" "$status" "$ended"
  if [ "$error" != - ]; then
    check "$name: on standard error" "$error" "$(tr -d '\r' <"$work/errors" | grep -Fx -- "$error")"
  fi
  check "$name: references left at exit" "outstanding references: 0" \
        "$(tail -n 1 "$work/run.log" 2>/dev/null | tr -d '\r')"
  [ "$ended" = "$status" ] || sed "s/^/  $name, standard error: /" "$work/errors"
done <"$repo/tests/data/listen_cases.tsv"
# Ctrl-C (Wine turns SIGINT into the console's CTRL_C_EVENT) ends an endless listening: the
# verdict on what was heard, exit status 0 for the exact tone, every reference released. The
# signal goes once the listener has saved more than the whole input (8 bytes a frame), so that
# the verdict covers all of it: sent as soon as the listening began, it came before the last
# frames now and then.
"$python" "$repo/tests/bit_perfect/make_recording.py" "$work/input.wav" --frames 52800 || exit 1
"$repo/scripts/endpoint-play" --arch "$arch" --input "$work/input.wav" \
  --capture-profile digital-input --fast --keep-session --log "$work/run.log" \
  "$bin/bit-perfect-check.exe" --listen --save "$work/heard.wav" \
  </dev/null >"$work/output" 2>"$work/errors" 7>&- &
listening=$!
for _ in $(seq 600); do
  [ "$(stat -c %s "$work/heard.wav" 2>/dev/null || echo 0)" -gt $((52801 * 8 + 4096)) ] && break
  sleep 0.1
done
pkill -INT -f "$bin/bit-perfect-check.exe --listen" || kill "$listening"
wait "$listening"
check "ctrl-c: exit status" 0 "$?"
check "ctrl-c: verdict" "bit-perfect: yes, 24-bit tone in 24 valid bits in 32-bit integer PCM, 2 channels, 52801 frames from capture frame 0 = tone frame 0" \
      "$(tr -d '\r' <"$work/output" | sed 's/; listened .*//')"
check "ctrl-c: references left at exit" "outstanding references: 0" \
      "$(tail -n 1 "$work/run.log" 2>/dev/null | tr -d '\r')"
finish
