#!/bin/sh
# isolation-guard-check.sh <wine-run.sh> <IsolationGuardProbe.exe>
# A test program on the isolated test main whose tests all pass fails all the same when a stand-in
# it must not reach journaled a call from its process, and names that call; a record of an earlier
# process that had the same number is not charged to it.
set -u
runner="$1" probe="$2"
output=$("$runner" "$probe" 2>&1 </dev/null)
code=$?
printf '%s\n' "$output"
if [ "$code" -eq 0 ]; then
  echo "the probe's escaped call did not fail it"
  exit 1
fi
if ! printf '%s\n' "$output" | grep -q '^  GvsConfig: {.*"op":"IsolationGuardProbe".*"call":"an escaped call"'; then
  echo "the probe's failure does not name its escaped call"
  exit 1
fi
if ! printf '%s\n' "$output" | grep -q "journaled 1 calls from this process"; then
  echo "the probe was charged with a call of an earlier process"
  exit 1
fi
echo "the escaped call failed the probe and was named, and no other was"
