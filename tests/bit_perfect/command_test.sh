#!/usr/bin/env bash
# bit-perfect-check as a command: its whole line and exit status on recordings that Python writes
# from mpmath's sines (make_recording.py), in RIFF and RF64, with sizes never written or past the
# end, from standard input, and on files it cannot read.
# Usage: command_test.sh PYTHON EXE [RUNNER...]
set -uo pipefail
python=$1
exe=$2
shift 2
runner=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

# check STATUS STDOUT STDERR ARG [< INPUT]: the command's exit status and its whole output,
# standard output and standard error apart.
check() {
  local status=$1 out=$2 err=$3 arg=$4 got_out got_err got_status
  got_out=$("${runner[@]}" "$exe" "$arg" 2>err.txt | tr -d '\r')
  got_status=${PIPESTATUS[0]}
  got_err=$(tr -d '\r' <err.txt)
  if [ "$got_status" != "$status" ] || [ "$got_out" != "$out" ] || [ "$got_err" != "$err" ]; then
    echo "FAILED on $arg: status $got_status (expected $status)"
    echo "  standard output: $got_out"
    echo "  expected:        $out"
    echo "  standard error:  $got_err"
    echo "  expected:        $err"
    failures=$((failures + 1))
  fi
}

make() { "$python" "$here/make_recording.py" "$@" || exit 1; }
make clean.wav --silence 2400
make gain.wav --harm gain
make drop.wav --harm drop --silence 12000
make offset.wav --harm offset
make rf64.wav --header rf64 --odd-chunk --silence 2400
make unwritten.wav --header unwritten --silence 2400
make past-end.wav --header past-end --silence 2400
head -c 30 clean.wav >cut.wav
line='24-bit tone in 24-bit integer PCM, 2 channels'
yes="bit-perfect: yes, $line, 48001 frames from capture frame 2400 = tone frame 0"
check 0 "$yes" "" clean.wav
check 1 "bit-perfect: no, $line, 47999 frames from capture frame 1 (tone frame unknown: no stretch is exact): 47000 differ, the first at capture frame 1; constant gain -0.10 dB" "" gain.wav
check 1 "bit-perfect: no, $line, 47857 frames from capture frame 12000 = tone frame 0: 35109 differ, the first at capture frame 24001 = tone frame 12001; 144 frames missing at capture frames 24000-24001" "" drop.wav
check 1 "bit-perfect: no, $line, 48000 frames from capture frame 0 (tone frame unknown: no stretch is exact): 47500 differ, the first at capture frame 0; DC offset of +1 code" "" offset.wav
check 0 "$yes" "" rf64.wav
check 0 "$yes" "bit-perfect-check: unwritten.wav: the data chunk's size was never written: read to the end, whole frames only" unwritten.wav
check 0 "$yes" "bit-perfect-check: past-end.wav: the data chunk claims 322800 bytes, the file ends after 316800: read to the last whole frame" past-end.wav
check 2 "" "bit-perfect-check: cut.wav: fmt chunk runs past the end of the file" cut.wav
check 2 "" "bit-perfect-check: missing.wav: cannot open missing.wav" missing.wav
# Standard input: a stream of no sizes, piped.
"$python" "$here/make_recording.py" - --header unwritten --silence 2400 |
  "${runner[@]}" "$exe" - >out.txt 2>err.txt
status=${PIPESTATUS[1]}
got=$(tr -d '\r' <out.txt)
if [ "$status" != 0 ] || [ "$got" != "$yes" ] ||
   [ "$(tr -d '\r' <err.txt)" != "bit-perfect-check: -: the data chunk's size was never written: read to the end, whole frames only" ]; then
  echo "FAILED on standard input: status $status, output: $got; standard error: $(cat err.txt)"
  failures=$((failures + 1))
fi
# --help and --version: on standard output, exit 0.
for option in --help --version; do
  got=$("${runner[@]}" "$exe" $option 2>&1 | tr -d '\r')
  if [ "${PIPESTATUS[0]}" != 0 ] || ! grep -qE '^(usage: bit-perfect-check RECORDING.wav|bit-perfect-check [0-9]+\.[0-9]+\.[0-9]+)$' <<<"$got"; then
    echo "FAILED on $option: $got"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "bit-perfect-check: every command case passed"
exit $((failures > 0))
