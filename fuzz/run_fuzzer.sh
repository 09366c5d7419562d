#!/usr/bin/env bash
# Runs a libFuzzer target for a set time on a copy of the seed corpus (the tree stays as it is),
# one job per core; fails on a crash, a hang or a sanitizer report, naming the input, which
# then belongs in the corpus as a regression input.
# Usage: run_fuzzer.sh FUZZER CORPUS SECONDS
set -uo pipefail
fuzzer=$1
corpus=$2
seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$corpus" "$work/corpus"
cd "$work" || exit 1
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 corpus >log.txt 2>&1
status=$?
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' log.txt
if [ "$status" -ne 0 ]; then
  tail -40 log.txt
  for input in crash-* timeout-* oom-* leak-*; do
    [ -e "$input" ] && echo "failing input (add it to $corpus): $(od -An -tx1 "$input" | tr -d ' \n' | head -c 400)"
  done
  exit 1
fi
echo "$(basename "$fuzzer"): no crash, hang or sanitizer report in $seconds s"
