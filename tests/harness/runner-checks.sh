#!/bin/sh
# runner-checks.sh <wine-run.sh> <RunnerProbe.exe>
# The runner of the test programs ends a run when its program ends, with the program's verdict:
#  - a process the program leaves behind, holding the program's Unix standard error as every
#    process Wine starts for it does, must not hold the caller;
#  - the program reads the runner's standard input, and closed input as empty input;
#  - a GoogleTest program that stops in the middle of its tests fails, even with exit code 0;
#  - TERM, INT or HUP to the runner end the program and the follower of its output, remove the
#    runner's folder, and end the runner by that signal.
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

output=$("$runner" "$probe" echo-input 2>&1 <&-)
code=$?
if [ "$code" -ne 0 ] || ! printf '%s\n' "$output" | grep -q "^read nothing"; then
  echo "with its input closed: exit code $code, output: $output"
  failed=1
fi

# The processes whose parent is $1. (Read by the shell itself: a loaded machine makes a process
# started for each of hundreds of entries slow.)
children_of() {
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    pid=${line%% *}
    rest=${line##*) }
    rest=${rest#* }
    [ "${rest%% *}" = "$1" ] && echo "$pid"
  done
}

# Whether any of the processes is still there (a zombie counts as gone).
any_running() {
  for pid in "$@"; do
    { read -r line <"/proc/$pid/stat"; } 2>/dev/null || continue
    line=${line##*) }
    [ "${line%% *}" != Z ] && return 0
  done
  return 1
}

for case in "TERM 143" "INT 130" "HUP 129"; do
  signal=${case% *} expected=${case#* }
  # INT reaches a job started with & only when it is given back its default.
  said=$(mktemp)
  env --default-signal=INT "$runner" "$probe" linger >"$said" 2>&1 </dev/null &
  run=$!
  # The program is signalled once it runs, as a test is when it takes too long.
  tries=600
  until grep -q "^lingering" "$said" || [ "$tries" -eq 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  jobs=$(children_of "$run") folder=
  for pid in $jobs; do
    # The follower: tail ... <folder>/output
    command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
    case "$command" in tail*/output\ ) folder=${command% } folder=${folder##* } folder=${folder%/output} ;; esac
  done
  kill -s "$signal" "$run"
  wait "$run" 2>/dev/null
  code=$?
  tries=100
  while any_running $jobs && [ "$tries" -gt 0 ]; do
    sleep 0.1
    tries=$((tries - 1))
  done
  if [ -z "$folder" ] || [ "$code" -ne "$expected" ] || any_running $jobs || [ -e "$folder" ]; then
    echo "$signal to the runner: exit code $code (not $expected); still running of its program and follower:" \
      "$(for pid in $jobs; do any_running "$pid" && tr '\0' ' ' <"/proc/$pid/cmdline"; done);" \
      "its folder ${folder:-(not seen)} $([ -e "$folder" ] && echo "left behind" || echo "removed")"
    failed=1
  fi
  for pid in $jobs; do kill -KILL "$pid" 2>/dev/null; done
  [ -n "$folder" ] && rm -rf "$folder"
  rm -f "$said"
done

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

[ "$failed" -eq 0 ] && echo "the runner ends with its program and keeps its verdict, and takes it along when it is ended"
[ "$failed" -eq 0 ]
