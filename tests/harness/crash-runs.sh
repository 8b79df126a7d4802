#!/bin/sh
# crash-runs.sh <wine-run.sh> <probe.exe> <main|worker> <runs> <reported|unreported>
# Passes only when every run of the probe ends with a non-zero exit code, so no crashing test
# program can read as a pass; with "reported", each run must also name the exception, as the
# harness's crash filter does. A run in which the probe never started (Wine could not start a
# process on a very busy machine) proves nothing either way and is tried again.
set -u
runner="$1" probe="$2" thread="$3" runs="$4" report="$5"
failed=0 i=1 starts=0
while [ "$i" -le "$runs" ]; do
  output="$("$runner" "$probe" "$thread" 2>&1 </dev/null)"
  code=$?
  if ! printf '%s\n' "$output" | grep -q "^crashing on "; then
    starts=$((starts + 1))
    echo "run $i: the probe did not start (exit code $code)"
    if [ "$starts" -ge 5 ]; then
      echo "the probe failed to start 5 times"
      exit 1
    fi
    continue
  fi
  if [ "$code" -eq 0 ]; then
    echo "run $i: exit code 0 after a crash on the $thread thread"
    failed=$((failed + 1))
  elif [ "$report" = reported ] && ! printf '%s\n' "$output" | grep -q '^unhandled exception 0xC0000005 at '; then
    echo "run $i: exit code $code, but the exception was not reported:"
    printf '%s\n' "$output" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
  i=$((i + 1))
done
echo "$thread thread: $failed of $runs crashing runs misreported"
[ "$failed" -eq 0 ]
