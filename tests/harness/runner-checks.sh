#!/bin/sh
# runner-checks.sh <wine-run.sh> <RunnerProbe.exe>
# The runner of the test programs ends a run when its program ends, with the program's verdict:
#  - a process the program leaves behind, holding the program's Unix standard error as every
#    process Wine starts for it does, must not hold the caller;
#  - the program reads the runner's standard input;
#  - a GoogleTest program that stops in the middle of its tests fails, even with exit code 0.
set -u
runner="$1" probe="$2"
failed=0

started=$(date +%s)
# Read through a pipe to its end, as ctest reads a test's output; given up after 60 s.
output=$(timeout 60 sh -c '"$0" "$1" leave-child 2>&1 </dev/null | cat' "$runner" "$probe")
code=$?
took=$(($(date +%s) - started))
if [ "$code" -ne 0 ] || [ "$took" -ge 30 ]; then
  echo "a program that left a child behind: exit code $code after $took s (the child lingers 120 s)"
  failed=1
fi
printf '%s\n' "$output"
child=$(printf '%s\n' "$output" | sed -n 's/^child \([0-9]*\) started.*/\1/p')
[ -n "$child" ] && "$runner" taskkill /f /pid "$child" >/dev/null 2>&1 </dev/null

output=$(echo "a line for the program" | "$runner" "$probe" echo-input 2>&1)
if ! printf '%s\n' "$output" | grep -q "^read: a line for the program"; then
  echo "the program did not read the runner's input: $output"
  failed=1
fi

if ! "$runner" "$probe" --gtest_filter=Probe.Finishes >/dev/null 2>&1 </dev/null; then
  echo "a program whose tests all ran did not pass"
  failed=1
fi

output=$("$runner" "$probe" --gtest_filter=Probe.EndsTheProcess 2>&1 </dev/null)
code=$?
if [ "$code" -eq 0 ] || ! printf '%s\n' "$output" | grep -q "ended before all its tests had run"; then
  echo "a program that ended in the middle of a test: exit code $code, output:"
  printf '%s\n' "$output" | sed 's/^/    /'
  failed=1
fi

[ "$failed" -eq 0 ] && echo "the runner ends with its program and keeps its verdict"
[ "$failed" -eq 0 ]
