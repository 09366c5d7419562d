#!/usr/bin/env bash
# bit-perfect-check --listen on Linux, through ALSA, fed by ALSA's `file` plugin: a capture PCM
# whose `infile` supplies the frames, on recordings that Python writes from mpmath's sines
# (make_recording.py). alsa-lib reads this test's own configuration (ALSA_CONFIG_PATH is
# alsa-lib's variable; the command itself reads none).
#
# How the plugin behaves, as seen here (alsa-lib 1.2.8):
# - its slave is the `null` PCM, which is not paced by any clock: every read returns at once,
#   so a second of frames passes in a few milliseconds, and only --seconds ends the listening;
# - infile is raw samples in the format the command negotiates (null takes every format, so
#   the widest, S32_LE: 24-bit codes at the top of 32 bits), read in place of the slave's frames;
# - when infile runs out the plugin does not fail or fall silent: it goes on delivering what its
#   buffer last held. So every case ends with --seconds before its infile does.
# Usage: alsa_listen_test.sh PYTHON EXE
set -uo pipefail
python=$1
exe=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

cat >asound.conf <<CONF
pcm.tone {
  type file
  slave.pcm { type null }
  file "/dev/null"
  infile "$work/infile.raw"
  format "raw"
  hint { show on description "The tone from a file" }
}
CONF
export ALSA_CONFIG_PATH=$work/asound.conf

# feed ARGS...: a recording made by make_recording.py with ARGS, as infile's raw samples.
feed() {
  "$python" "$here/make_recording.py" rec.wav --container 32 "$@" || exit 1
  tail -c +45 rec.wav >infile.raw  # after the 44-byte header
}

# check STATUS STDOUT STDERR ARGS...: the command's exit status and its whole output.
check() {
  local status=$1 out=$2 err=$3 got_out got_err got_status
  shift 3
  got_out=$("$exe" "$@" 2>err.txt)
  got_status=$?
  got_err=$(cat err.txt)
  if [ "$got_status" != "$status" ] || [ "$got_out" != "$out" ] || [ "$got_err" != "$err" ]; then
    echo "FAILED on $*: status $got_status (expected $status)"
    echo "  standard output: $got_out"
    echo "  expected:        $out"
    echo "  standard error:  $got_err"
    echo "  expected:        $err"
    failures=$((failures + 1))
  fi
}

plugin='bit-perfect-check: warning: tone is not a hw: device: an ALSA plugin may convert the samples, so a "no" may be the capture'"'"'s fault'
opened="$plugin
bit-perfect-check: listening: ALSA tone, S32_LE, 2 channels, 48000 Hz, 480-frame periods"
line='24-bit tone in 32-bit integer PCM, 2 channels'

# A bit-perfect input says yes; --seconds ends it after exactly that many frames.
feed --silence 2400
check 0 "bit-perfect: yes, $line, 45600 frames from capture frame 2400 = tone frame 0; listened 00:00:01.000" \
  "$opened" --listen --device tone --seconds 1

# A dropped stretch (144 frames at tone frame 12000) named at its capture frame, as it is found,
# and saved: the file mode finds the same in the saved file.
feed --harm drop --silence 12000
drop="bit-perfect: no, $line, 36000 frames from capture frame 12000 = tone frame 0: 23500 differ, the first at capture frame 24001 = tone frame 12001; 144 frames missing at capture frames 24000-24001"
check 1 "00:00:00.500  capture frame 24000  tone frame 12000  144 tone frames missing (somewhere up to capture frame 24001)
$drop; listened 00:00:01.000" "$opened" --listen --device tone --seconds 1 --save saved.wav
check 1 "$drop" "" saved.wav

# Ctrl-C (SIGINT), or SIGTERM, ends it, with the verdict and a saved file whose sizes are
# written. The infile ends in more silence than the plugin's buffer holds (0.5 s), so what it
# repeats after that is silence.
feed --silence 24000
yes="bit-perfect: yes, $line, 48001 frames from capture frame 24000 = tone frame 0"
for signal in INT TERM; do
  rm -f interrupted.wav
  "$exe" --listen --device tone --save interrupted.wav >out.txt 2>err.txt &
  listener=$!
  for _ in $(seq 100); do  # until the tone and its trailing silence are saved, 10 s at most
    [ "$(stat -c %s interrupted.wav 2>/dev/null || echo 0)" -gt 800000 ] && break
    sleep 0.1
  done
  kill -"$signal" "$listener"
  wait "$listener"
  status=$?
  if [ "$status" != 0 ] || ! grep -qxE "$yes; listened 00:00:[0-9]{2}\\.[0-9]{3}" out.txt ||
     [ "$(cat err.txt)" != "$opened" ]; then
    echo "FAILED on SIG$signal: status $status; standard output: $(cat out.txt); standard error: $(cat err.txt)"
    failures=$((failures + 1))
  fi
  check 0 "$yes" "" interrupted.wav
done

# On a terminal (script's pseudo-terminal), the status line on standard error, cleared at the
# end; standard output holds the verdict alone.
if command -v script >/dev/null; then
  script -qec "'$exe' --listen --device tone --seconds 2 >out.txt" /dev/null >terminal.txt
  if ! grep -qaE $'\r[0-9]{2}:[0-9]{2}:[0-9]{2} listened  [0-9]+ frames checked  tone frame ([0-9]+|\\?)  [0-9]+ errors?  \r\e\\[K' terminal.txt ||
     ! grep -qxE "$yes; listened 00:00:02\\.000" out.txt; then
    echo "FAILED on the status line: $(od -c terminal.txt | head -20); standard output: $(cat out.txt)"
    failures=$((failures + 1))
  fi
fi

# The capture PCMs, with their descriptions.
got=$("$exe" --list 2>&1)
if [ $? != 0 ] || ! grep -qx 'tone  The tone from a file' <<<"$got"; then
  echo "FAILED on --list: $got"
  failures=$((failures + 1))
fi

# A device that does not exist: capture cannot start.
check 2 "" "bit-perfect-check: warning: nothing is not a hw: device: an ALSA plugin may convert the samples, so a \"no\" may be the capture's fault
bit-perfect-check: cannot open nothing for capture: No such file or directory" --listen --device nothing --seconds 1

[ "$failures" -eq 0 ] && echo "bit-perfect-check --listen through ALSA: every case passed"
exit $((failures > 0))
