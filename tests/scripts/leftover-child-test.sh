#!/usr/bin/env bash
# The shared test main fails a test that leaves a child process running, naming the child, and ends
# it; a child the test ended, told to end, or that its suite keeps and ends fails nothing.
# Usage: tests/scripts/leftover-child-test.sh LEFTOVER_PROBE_BINARY
set -uo pipefail
probe=$1
out=$(mktemp); trap 'rm -f "$out"' EXIT
failures=0
fail() { echo "FAIL: $1"; cat "$out"; failures=$((failures + 1)); }

"$probe" > "$out" 2>&1; status=$?
[ "$status" != 0 ] || fail "a test that left a child running passed the run"
grep -q '^\[  FAILED  \] LeftoverProbe.LeavesAChildRunning' "$out" || fail "the test that left a child is not listed as failed"
grep -q 'left 1 child process(es) running' "$out" || fail "the failure does not say a child was left"
pid=$(sed -n 's/^ *\([0-9][0-9]*\) (sleep 3597)$/\1/p' "$out" | head -n 1)
if [ -z "$pid" ]; then
  fail "the failure does not name the child by its id and command line"
elif [ -r "/proc/$pid/cmdline" ] && [ "$(tr '\0' ' ' < "/proc/$pid/cmdline")" = "sleep 3597 " ]; then
  fail "the child left behind still runs"
  kill -KILL "$pid"
fi
for test in LeftoverProbe.EndsItsChild LeftoverProbe.TellsItsChildToEnd LeftoverProbeSuite.KeepsTheSuitesChild; do
  grep -q "^\[       OK \] $test" "$out" || fail "$test did not pass"
done

"$probe" --gtest_filter=-LeftoverProbe.LeavesAChildRunning > "$out" 2>&1 || fail "a binary whose tests end their children failed"

[ "$failures" = 0 ] && echo "ok: a child left running fails its test, named, and is ended"
exit "$failures"
