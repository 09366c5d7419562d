# Sourced by the end-to-end tests that play on the endpoint DLL under Wine, after wine-env.sh:
# the test's own Wine prefixes, one pair per build folder, so that a test never disturbs a session
# it did not start (a make run, or a test of another clone), and no session disturbs it. Tests of
# the same build take turns. Sets `prefix`, the endpoint's prefix for ARCH, as WINEPREFIX, and
# ends that prefix's Wine session, which only this test uses, when the test exits. The lock is
# file descriptor 7, which Wine's processes must not inherit (7>&-).
use_test_prefix() {  # ARCH BIN-FOLDER WORK-FOLDER
  local id old
  id=$(printf '%s' "$(realpath "$2")" | sha256sum | cut -c1-16)
  export EXCLUSIVE_TONE_WINEPREFIX=$EXCLUSIVE_TONE_CACHE/test-$id/wine
  export EXCLUSIVE_TONE_WINEPREFIX32=$EXCLUSIVE_TONE_CACHE/test-$id/wine32
  mkdir -p "$EXCLUSIVE_TONE_CACHE/test-$id"
  exec 7>"$EXCLUSIVE_TONE_CACHE/test-$id/lock"
  flock 7
  touch "$EXCLUSIVE_TONE_CACHE/test-$id/lock"
  # A prefix takes about 700 MB: those of builds not tested for two weeks go, unless in use.
  for old in "$EXCLUSIVE_TONE_CACHE"/test-*/lock; do
    [ -n "$(find "$old" -mtime +14 2>/dev/null)" ] || continue
    (flock -n 6 && rm -rf "$(dirname "$old")") 6>>"$old"
  done
  if [ "$1" = 32 ]; then
    prefix=$EXCLUSIVE_TONE_WINEPREFIX32-endpoint
  else
    prefix=$EXCLUSIVE_TONE_WINEPREFIX-endpoint
  fi
  # Each new Wine session boots its services first: a few seconds natively, minutes under an
  # emulator. So one session of the prefix serves the whole test and ends with it. A server left
  # from an earlier run of this test would keep its own time-out: wait until it has gone, or end
  # it if it stays (a test killed before it could end it). Either is this test's own.
  export WINEPREFIX=$prefix
  timeout 60 "$WINESERVER64" -w 7>&- || "$WINESERVER64" -k
  test_work=$3
  trap '"$WINESERVER64" -k 2>/dev/null; rm -rf "$test_work"' EXIT
}
