#!/usr/bin/env bash
# The shipped player through its real imports and COM activation, on the endpoint DLL's device
# profiles (tests/data/endpoint_profiles.tsv): its exact output and exit code, the tone it
# delivered, the underruns the device logged and the check of what it played, no reference to
# the endpoint left when the process ended, and a row for every
# profile the DLL knows; then a player that leaks its stream. Usage: endpoint_profiles_test.sh 32|64 BIN-FOLDER RUNNER
set -uo pipefail
arch=$1
bin=$(realpath "$2")
runner=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
source "$here/checks.sh"
source "$repo/scripts/wine-env.sh"

source "$here/test_prefix.sh"
use_test_prefix "$arch" "$bin" "$work"

# One row, played once by PLAYER; a row of the shipped player writes nothing on standard error.
play_row() {  # LABEL PLAYER (and the row's fields)
  local label=$1 player=$2 start output status tenths known known_profile played=()
  start=$(date +%s%N)
  [ "$underruns" = - ] || played=(--played "$work/played.wav")
  # shellcheck disable=SC2086  # options are words
  output=$("$repo/scripts/endpoint-play" --profile "$profile" --arch "$arch" $options --keep-session \
           --wav "$work/run.wav" "${played[@]}" --log "$work/run.log" "$bin/$player" \
           2>"$work/errors" 7>&-)
  status=$?
  tenths=$((($(date +%s%N) - start) / 100000000))
  echo "$label: $((tenths / 10)).$((tenths % 10)) s"
  check "$label: output" "$expected" "$output"
  check "$label: exit code" 0 "$status"
  [ "$status" = 0 ] || sed "s/^/  $label, standard error: /" "$work/errors"
  if [ "$references" != - ]; then
    check "$label: references left at exit" "outstanding references: $references" \
          "$(tail -n 1 "$work/run.log" 2>/dev/null)"
  fi
  if [ "$tone_seconds" != - ]; then
    check "$label: tone in WAV file" 0 \
          "$(cd "$work" && EXCLUSIVE_TONE_WINEPREFIX=$prefix EXCLUSIVE_TONE_WINEPREFIX32=$prefix \
               "$runner" "$bin/wav_tone_check.exe" run.wav "$tone_seconds" >/dev/null 7>&-; echo $?)"
  fi
  [ "$underruns" = - ] || check_underruns "$label"
  if [ "$profile" = studio-monitor ]; then
    # The DLL names the profiles it knows: each must have a row.
    known=$(sed -n 's/.*no device profile named "studio-monitor"; there are //p' "$work/errors" | tr -d '\r')
    check "$label: the DLL names its profiles" yes "$([ -n "$known" ] && echo yes || echo no)"
    for known_profile in ${known//,/ }; do
      check "profile $known_profile has a row" yes \
            "$([[ "$tested" == *" $known_profile "* ]] && echo yes || echo no)"
    done
  fi
}

# The log's underruns are the row's, and the bit-perfect check of the played capture finds the
# tone exact where there were none, else a repeat of one buffer whose range holds the first.
check_underruns() {  # LABEL
  local label=$1 logged verdict range
  logged=$(sed -n 's/^underrun at .* s, played frame \([0-9]*\), .*/\1/p' "$work/run.log" |
           tr -d '\r' | paste -sd ' ')
  check "$label: underruns logged" "$underruns" "${logged:-none}"
  verdict=$(cd "$work" && EXCLUSIVE_TONE_WINEPREFIX=$prefix EXCLUSIVE_TONE_WINEPREFIX32=$prefix \
              "$runner" "$bin/bit-perfect-check.exe" played.wav 2>&1 7>&- | tr -d '\r')
  if [ "$underruns" = none ]; then
    check "$label: played capture exact" yes "$([[ "$verdict" == "bit-perfect: yes, "* ]] && echo yes || echo "$verdict")"
    return
  fi
  range=$(sed -n 's/.*; 144 frames repeated at capture frames\{0,1\} \([0-9]*\)-\{0,1\}\([0-9]*\).*/\1 \2/p' <<<"$verdict")
  read -r first last <<<"$range"
  last=${last:-$first}
  check "$label: the check names the repeat at ${underruns%% *}" yes \
        "$([ -n "$first" ] && [ "$first" -le "${underruns%% *}" ] && [ "${underruns%% *}" -le "$last" ] && echo yes || echo "$verdict")"
}

tested=' '
while IFS=$'\t' read -r name profile options expected tone_seconds references underruns; do
  case "$name" in '#'* | '') continue ;; esac
  tested+="$profile "
  expected=${expected//\\n/$'\n'}
  play_row "$name" exclusive-tone.exe
  if [ "$tone_seconds" != - ]; then
    # The tone again from the test build with Dekker's products: the same bytes as the shipped
    # player's, which takes FMA wherever the processor has it.
    play_row "$name (Dekker's products, test build)" exclusive-tone-dekker-test-only.exe
  fi
done <"$repo/tests/data/endpoint_profiles.tsv"

# The shipped player reads no environment: with variables that once were, or might be, test
# hooks set to garbage, it prints exactly its two messages, nothing on standard error, and plays
# the exact tone.
name="shipped player in a hostile environment" profile=typical-hd options="--fast --seconds 0.2"
expected="Initialized with buffer of 0.003000sPlayExclusiveStream() returned 5b4"
tone_seconds=0.2 references=0 underruns=-
EXCLUSIVE_TONE_SINE_PRODUCTS=garbage EXCLUSIVE_TONE_SINE_PRODUCTS_=fused \
  EXCLUSIVE_TONE_PROFILE=garbage GTEST_FILTER=none play_row "$name" exclusive-tone.exe
check "$name: standard error" "" "$(cat "$work/errors")"

# A player that returns with its stream running and every reference held still ends normally
# (a time-out would show a hang at exit), and the log names what it left.
output=$(timeout 120 "$repo/scripts/endpoint-play" --profile typical-hd --arch "$arch" --seconds 5 \
         --keep-session --log "$work/run.log" "$bin/leaking_player.exe" 2>"$work/errors")
status=$?
check "leaking player: output" "" "$output"
check "leaking player: exit code" 0 "$status"
check "leaking player: references left at exit" \
      "outstanding references: 4 (IAudioClient 1, IAudioRenderClient 1, IMMDevice 1, IMMDeviceEnumerator 1)" \
      "$(tail -n 1 "$work/run.log" 2>/dev/null)"
# It owned the device as its process ended: the device is free for the next player.
check "after the leaking player: output" \
      "Initialized with buffer of 0.003000sPlayExclusiveStream() returned 5b4" \
      "$("$repo/scripts/endpoint-play" --profile typical-hd --arch "$arch" --fast --seconds 0.2 \
           --keep-session "$bin/exclusive-tone.exe" 2>"$work/errors" 7>&-)"

finish
