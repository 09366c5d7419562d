#!/usr/bin/env bash
# bit-perfect-check beside the field's own tools, in one run on one file: a generated recording
# of the tone (24-bit stereo, SECONDS long, build/host/bin/tone_recording) checked by the host
# build and by the 32-bit Windows exe under 32-bit Wine (where it runs), read by `sox FILE -n
# stat` and by sha256sum. Prints each time and peak resident memory, and the ratios; the goals:
# host no slower than sox (ratio <= 1.0), the exe within 2x of the host, both under 64 MB. The
# tools take turns for ROUNDS rounds, and each keeps its fastest time (other work on a shared
# machine only adds time), its least processor time (user and system) and its largest memory.
# Usage: check-beside-sox.sh SECONDS [ROUNDS]
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-3600}
rounds=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/tone.wav
"$root/build/host/bin/tone_recording" "$file" "$seconds" || exit 1
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(nproc) cores;" \
     "recording: $seconds s, 24-bit stereo, $(($(stat -c %s "$file") / 1000000)) MB;" \
     "$rounds rounds, fastest time kept"
cat "$file" >/dev/null  # every run reads it from the page cache
measure() {  # NAME COMMAND...: prints "NAME seconds peak-KB processor-seconds"
  local name=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  # A check is timed only when it judged the clean recording right.
  if [[ $name == check* ]] && { ((status != 0)) || ! grep -q '^bit-perfect: yes' "$work/out"; }; then
    echo "$name exited with $status:" >&2
    cat "$work/out" "$work/err" >&2
    return 1
  fi
  echo "$name $(tail -1 "$work/time" | awk '{ print $1, $2, $3 + $4 }')"
}
results=$(
  for ((round = 0; round < rounds; round++)); do
    measure check "$root/build/host/bin/bit-perfect-check" "$file" || exit 1
    measure sox sox "$file" -n stat
    measure sha256sum sha256sum "$file"
    if "$root/scripts/wine32-ready" >/dev/null 2>&1; then
      measure check.exe "$root/scripts/wine32-run" "$root/build/win32/bin/bit-perfect-check.exe" \
        "$file" || exit 1
    fi
  done
) || exit 1
awk '{ if (!($1 in t)) order[n++] = $1
       if (!($1 in t) || $2 < t[$1]) t[$1] = $2
       if (!($1 in c) || $4 < c[$1]) c[$1] = $4
       if ($3 / 1024 > m[$1]) m[$1] = $3 / 1024 }
  END {
    for (i = 0; i < n; i++) {
      k = order[i]
      printf "%-10s %7.2f s %8.1f MB %7.2f s of processor\n", k, t[k], m[k], c[k]
    }
    printf "host check / sox stat: %.2f (goal <= 1.0); in processor time %.2f\n", t["check"] / t["sox"], c["check"] / c["sox"]
    printf "host check / sha256sum: %.2f\n", t["check"] / t["sha256sum"]
    if ("check.exe" in t) printf "32-bit exe under Wine / host check: %.2f (goal <= 2.0); in processor time %.2f\n", t["check.exe"] / t["check"], c["check.exe"] / c["check"]
  }' <<<"$results"
