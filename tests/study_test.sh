#!/usr/bin/env bash
# trailscope-study end to end on its real engines:
#   study_test.sh parallel BIN_DIR DEMO   GNU parallel on this machine
#   study_test.sh slurm BIN_DIR DEMO      a real single-node SLURM cluster, started and stopped here
# BIN_DIR holds trailscope-track and trailscope-study; DEMO is trailscope-demo.
#
# A study of four small demo recordings, one of them broken, in a folder whose name has a space:
# the three good ones must give the same bytes as trailscope-track run by hand, the broken one
# must be reported failed with trailscope-track's own error line, a second run must leave the
# finished ones alone, --retry-failed must run only the failed one, and a recording whose task
# died without a word must run again.
set -euo pipefail

mode=${1:-} bin=${2:-} demo=${3:-}
case "$mode" in parallel | slurm) ;; *) echo "usage: study_test.sh parallel|slurm BIN_DIR DEMO" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
track="$bin/trailscope-track"
study="$bin/trailscope-study"

if [ "$mode" = slurm ] && [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the SLURM test starts munged, slurmctld and slurmd, which needs root" >&2
  exit 77
fi

work=$(mktemp -d)
chmod 0755 "$work"  # the cluster's daemons run as the munge and slurm users
cluster=""
fifo=""
study_pid=""
cleanup() {
  local rc=$?
  # A tracker still waiting on the stand-in video below gets an empty file and ends.
  local i
  for i in 1 2 3 4 5; do
    [ -n "$fifo" ] && [ -p "$fifo" ] && timeout 1 bash -c ': >"$1"' _ "$fifo" 2>/dev/null || break
  done
  [ -n "$study_pid" ] && { wait "$study_pid" 2>/dev/null || true; }
  if [ -n "$cluster" ]; then
    # The cluster goes down even when a check failed; a daemon that had to be killed fails the test.
    "$here/slurm/cluster" stop "$cluster" || { echo "FAIL: the cluster did not stop cleanly" >&2; rc=1; }
  fi
  rm -rf "$work"
  exit $rc
}
trap cleanup EXIT

fail() {
  echo "FAIL ($mode): $*" >&2
  [ -f "$work/table" ] && cat "$work/table" >&2
  exit 1
}

# --- the study: three good recordings in the three forms a line can take, one broken ----------
root="$work/my study"
mkdir -p "$root/day 2" "$root/broken"
"$demo" "$root/colony 1" --ants 5 --frames 40 --width 320 --height 240 --seed 1 >/dev/null
"$demo" "$root/colony 2" --ants 5 --frames 40 --width 320 --height 240 --seed 2 >/dev/null
"$demo" "$work/scene3" --ants 5 --frames 40 --width 320 --height 240 --seed 3 >/dev/null
cp "$work/scene3"/*.png "$root/day 2/"
cp "$work/scene3/ants-colony2.avi" "$root/day 2/cam one.avi"
cp "$root/colony 1"/*.png "$root/broken/"
head -c 3000 "$root/colony 1/ants-colony2.avi" >"$root/broken/ants-colony2.avi"

list="$root/study.txt"
{
  printf '# recordings of the study\n'
  printf 'colony 1\n\n'                   # relative to the list's folder
  printf '%s/colony 2\r\n' "$root"        # absolute, Windows line end
  printf '  day 2/cam one.avi  \n'        # a video whose set-up files sit beside it
  printf 'broken'                         # no newline at the end
} >"$list"
results="$root/study-results"

# What trailscope-track gives when run by hand.
names=("" "colony 1" "colony 2" "day 2/cam one.avi" "broken")
direct() {
  local k=$1 out="$work/direct/$1"
  mkdir -p "$out"
  if [ "$k" -eq 3 ]; then
    "$track" --dir "$root/day 2" --video "$root/day 2/cam one.avi" --out "$out" --quiet
  else
    "$track" --dir "$root/${names[k]}" --out "$out" --quiet
  fi
}
for k in 1 2 3; do direct "$k"; done
expected_error=$(direct 4 2>&1) && fail "the broken recording tracked by hand did not fail"
[ -n "$expected_error" ] || fail "trailscope-track printed no error for the broken recording"

# --- checks -----------------------------------------------------------------------------------

folder() { # the results folder of recording k
  local dirs=("$results/$1-"*)
  [ ${#dirs[@]} -eq 1 ] && [ -d "${dirs[0]}" ] || fail "recording $1: expected one folder $1-*, found: ${dirs[*]}"
  echo "${dirs[0]}"
}

# Every report of a good recording equals the one made by hand; no report missing or extra.
check_good() {
  local k=$1 out
  out=$(folder "$k")
  diff <(cd "$work/direct/$k" && ls) <(cd "$out" && ls | grep -vxE 'status|log|queued') >/dev/null ||
    fail "recording $k: other files than a run by hand: $(ls "$out" | tr '\n' ' ')"
  for f in "$work/direct/$k"/*; do
    # run.json records the command line, the output folder and the wall time of its own run.
    [ "$(basename "$f")" = run.json ] && continue
    cmp -s "$f" "$out/$(basename "$f")" || fail "recording $k: $(basename "$f") differs from a run by hand"
  done
}

# The row of recording k in the table, and its state, frames and tracks.
shown=("" "colony 1" "$root/colony 2" "day 2/cam one.avi" "broken")
row() {
  grep -E "^ +$1  " "$work/table"
}
fields() {
  local r
  r=$(row "$1")
  [[ "$r" == *"  ${shown[$1]}  "* ]] || fail "recording $1: the row does not show '${shown[$1]}': $r"
  r=${r#*"  ${shown[$1]}  "}
  echo $r | cut -d' ' -f1-3
}

check_table() {
  "$study" --status "$list" >"$work/table" && fail "--status exited 0 with a failed recording"
  for k in 1 2 3; do
    [ "$(fields "$k")" = "done 40 5" ] || fail "recording $k is not shown done with 40 frames, 5 tracks"
  done
  [ "$(fields 4)" = "failed - -" ] || fail "the broken recording is not shown failed"
  [[ "$(row 4)" == *"  $expected_error" ]] || fail "the broken recording's row lacks the error line '$expected_error'"
  grep -qxF "4 recordings: 3 done, 1 failed, 0 running, 0 waiting; results in $results" "$work/table" ||
    fail "wrong summary line"
}

# How many times each recording was tracked, from the attempt headers in its log.
attempts() {
  local k counts=""
  for k in 1 2 3 4; do
    counts+="$(grep -c '^== [0-9]' "$(folder "$k")/log" || true) "
  done
  echo "${counts% }"
}

# Runs the study with the given options; with SLURM, waits (bounded) until nothing is queued or
# running any more. Leaves the command's exit status in $status, its messages in $work/said.
run_study() {
  status=0
  if [ "$mode" = parallel ]; then
    "$study" "$list" --jobs 2 "$@" >"$work/table" 2>"$work/said" || status=$?
    return
  fi
  "$study" "$list" --slurm --mem=300M "$@" >"$work/table" 2>"$work/said" || status=$?
  [ "$status" -ne 2 ] || fail "the submission failed: $(cat "$work/said")"
  local deadline=$((SECONDS + 60))
  while :; do
    status=0
    "$study" --status "$list" >"$work/table" || status=$?
    [ "$status" -eq 3 ] || break
    [ $SECONDS -lt $deadline ] || fail "the array did not finish within 60 s: $(squeue 2>&1)"
    sleep 0.5
  done
}

if [ "$mode" = slurm ]; then
  cluster="$work/cluster"
  "$here/slurm/cluster" start "$cluster"
  source "$cluster/env"
fi

# 1. The whole study.
run_study
[ "$status" -eq 1 ] || fail "exit status $status with one recording failed (expected 1)"
for k in 1 2 3; do check_good "$k"; done
check_table
[ "$(attempts)" = "1 1 1 1" ] || fail "attempts after the first run: $(attempts)"
first_job=""
if [ "$mode" = slurm ]; then
  grep -q 'array 1-4%' "$work/said" || fail "not one array of tasks 1-4: $(cat "$work/said")"
  first_job=$(sed -n 's/.*submitted job \([0-9]*\):.*/\1/p' "$work/said")
fi

# 2. Again: done ones and the failed one are left alone.
run_study
[ "$status" -eq 1 ] || fail "second run: exit status $status (expected 1)"
grep -q 'nothing to run' "$work/said" || fail "second run did not say there was nothing to run"
[ "$(attempts)" = "1 1 1 1" ] || fail "the second run tracked again: attempts $(attempts)"

# 3. --retry-failed: only the broken one runs again, and fails again the same way.
run_study --retry-failed
[ "$status" -eq 1 ] || fail "retry: exit status $status (expected 1)"
[ "$(attempts)" = "1 1 1 2" ] || fail "--retry-failed ran others than the failed one: attempts $(attempts)"
if [ "$mode" = slurm ]; then
  grep -q 'array 4%' "$work/said" || fail "--retry-failed did not submit task 4 alone: $(cat "$work/said")"
fi
check_table

# 4. A task that died without writing its end (killed, node lost): recording 2 is shown waiting
# and a plain run tracks it again.
out2=$(folder 2)
sleep 0 &
dead_pid=$!
wait "$dead_pid"
cat >"$out2/status" <<EOF
state=running
recording=$root/colony 2
host=$(hostname)
pid=$dead_pid
job=${first_job:+${first_job}_2}
EOF
rm "$out2/ximage.btf"
"$study" --status "$list" >"$work/table" || true
[ "$(fields 2)" = "waiting - -" ] || fail "a dead task's recording is not shown waiting"
run_study
[ "$(attempts)" = "1 2 1 2" ] || fail "resume did not rerun the dead task alone: attempts $(attempts)"
check_good 2
check_table

# 5. A task stopped by a signal while tracking (Ctrl-C, scancel, the time limit) is shown
# waiting with the reason, and the next run tracks it. For the interrupted runs the study starts
# trailscope-track through a script that first waits on a named pipe nobody writes to (the
# tracker itself refuses a pipe as its video), so the task is sure to be busy when the signal
# comes.
mkdir "$root/stuck"
cp "$root/colony 1"/*.png "$root/colony 1/ants-colony2.avi" "$root/stuck/"
fifo="$root/stuck-pipe"
mkfifo "$fifo"
stuck_track="$root/stuck-track"
printf '#!/bin/bash\nread -r _ <%q\nexec %q "$@"\n' "$fifo" "$track" >"$stuck_track"
chmod +x "$stuck_track"
echo stuck >"$root/stuck.txt"
stuck_status="$root/stuck-results/1-stuck/status"
if [ "$mode" = parallel ]; then
  TRAILSCOPE_TRACK=$stuck_track "$study" "$root/stuck.txt" >"$work/stuck-table" 2>&1 &
  study_pid=$!
else
  TRAILSCOPE_TRACK=$stuck_track "$study" "$root/stuck.txt" --slurm --mem=300M \
    >"$work/stuck-table" 2>"$work/said" || true
fi
deadline=$((SECONDS + 30))
until grep -qx 'state=running' "$stuck_status" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the stuck recording's task did not start within 30 s"
  sleep 0.2
done
shown[1]=stuck
status=0
"$study" --status "$root/stuck.txt" >"$work/table" || status=$?
[ "$status" -eq 3 ] || fail "--status of a study still running exited $status (expected 3)"
[ "$(fields 1)" = "running - -" ] || fail "a running recording is not shown running"
# Meanwhile nothing starts it a second time: a second workstation run of the study is refused,
# a second submission finds nothing to submit.
status=0
if [ "$mode" = parallel ]; then
  TRAILSCOPE_TRACK=$stuck_track "$study" "$root/stuck.txt" >/dev/null 2>"$work/said" ||
    status=$?
  [ "$status" -eq 2 ] && grep -q 'another trailscope-study' "$work/said" ||
    fail "a second run of a running study was not refused (exit $status)"
else
  TRAILSCOPE_TRACK=$stuck_track "$study" "$root/stuck.txt" --slurm >/dev/null 2>"$work/said" ||
    status=$?
  grep -q 'nothing to run' "$work/said" || fail "a running recording was submitted again"
fi
if [ "$mode" = parallel ]; then
  kill -TERM "$(sed -n 's/^pid=//p' "$stuck_status")"
  status=0
  wait "$study_pid" || status=$?
  [ "$status" -eq 3 ] || fail "a study with an interrupted task exited $status (expected 3)"
else
  stuck_job=$(sed -n 's/^job=//p' "$stuck_status")
  scancel "${stuck_job%_*}"
  deadline=$((SECONDS + 30))
  while [ -n "$(squeue -h -j "${stuck_job%_*}" 2>/dev/null)" ]; do
    [ $SECONDS -lt $deadline ] || fail "the cancelled job was still listed after 30 s"
    sleep 0.2
  done
fi
status=0
"$study" --status "$root/stuck.txt" >"$work/table" || status=$?
[ "$status" -eq 3 ] || fail "--status of an interrupted study exited $status (expected 3)"
[ "$(fields 1)" = "waiting - -" ] || fail "an interrupted recording is not shown waiting"
row 1 | grep -q 'interrupted by SIGTERM' || fail "an interrupted recording does not say so"
list="$root/stuck.txt" results="$root/stuck-results" run_study
[ "$status" -eq 0 ] || fail "the interrupted recording's next run exited $status (expected 0)"
[ "$(fields 1)" = "done 40 5" ] || fail "the interrupted recording did not run to the end the next time"

# 6. Names with control characters never reach GNU parallel or the array script: a newline in
# the list's name, its folder, --out or the job name, a tab or escape in a line, all refused
# before anything runs (exit 2), and nothing appears anywhere in the study's folder.
nl=$'\n'
mkdir "$root/in${nl}folder"
for f in "$root/list${nl}name.txt" "$root/in${nl}folder/list.txt" "$root/plain.txt"; do
  printf 'colony 1\n' >"$f"
done
printf 'colony 1\ncolony\t1\n' >"$root/tab.txt"
printf 'colony\0331\n' >"$root/escape.txt"
refused=(
  "list name|list${nl}name.txt"
  "list folder|in${nl}folder/list.txt"
  "--out|plain.txt|--out|out${nl}side"
  "--out=|plain.txt|--out=$root/out${nl}side"
  "tab in a line|tab.txt"
  "escape in a line|escape.txt"
)
if [ "$mode" = slurm ]; then
  refused+=("--job-name|plain.txt|--job-name=x${nl}touch ran-$RANDOM" "-J|plain.txt|-J|x${nl}y")
fi
before=$(cd "$root" && find . | sort)
for case in "${refused[@]}"; do
  IFS="|" read -r -d "" -a words < <(printf %s "$case") || true
  name=${words[0]} args=("${words[1]}")
  [ "$mode" = slurm ] && args+=(--slurm --mem=300M)
  args+=("${words[@]:2}")
  status=0
  (cd "$root" && "$study" "${args[@]}") >"$work/table" 2>"$work/said" || status=$?
  [ "$status" -eq 2 ] || fail "$name with a control character: exit status $status (expected 2)"
  grep -q 'control character' "$work/said" || fail "$name: no word of the control character: $(cat "$work/said")"
  [ "$(cd "$root" && find . | sort)" = "$before" ] || fail "$name: the refused study left files behind"
done
grep -q "^trailscope-study: tab.txt:2: " <(cd "$root" && "$study" tab.txt 2>&1) ||
  fail "a tab in a line is not reported with the list's name and line number"

# 7. A list saved with a byte-order mark: the mark is not part of the first path (the list names
# recording 1 of the first study, which is done).
printf '\xef\xbb\xbfcolony 1\n' >"$root/bom.txt"
shown[1]="colony 1"
"$study" --status "$root/bom.txt" --out "$results" >"$work/table" || true
[ "$(fields 1)" = "done 40 5" ] || fail "the first line of a list with a byte-order mark is not 'colony 1', done"

# 8. A path ending in '=' (the status file's separator): done, and left alone by the next run.
mkdir "$root/ends="
cp "$root/colony 1"/* "$root/ends=/"
printf 'ends=\n' >"$root/ends.txt"
shown[1]="ends="
list="$root/ends.txt" results="$root/ends-results" run_study
[ "$status" -eq 0 ] || fail "a recording ending in '=': exit status $status (expected 0)"
[ "$(fields 1)" = "done 40 5" ] || fail "a recording ending in '=' is not shown done"
list="$root/ends.txt" results="$root/ends-results" run_study
[ "$status" -eq 0 ] || fail "a recording ending in '=', second run: exit status $status (expected 0)"
[ "$(cat "$root/ends-results/1-"*/log | grep -c '^== [0-9]')" -eq 1 ] ||
  fail "a done recording ending in '=' was tracked again"

if [ "$mode" = parallel ]; then
  # 9. A workstation run stopped from outside while both its recordings are being tracked: TERM
  # to the study alone (kill, a batch system) and INT to its whole process group (Ctrl-C) stop it
  # at once; its tasks are interrupted, shown waiting, and it exits 3.
  cp -r "$root/stuck" "$root/stuck b"
  printf 'stuck\nstuck b\n' >"$root/stop.txt"
  shown[1]=stuck shown[2]="stuck b"
  for signal in TERM INT; do
    rm -rf "$root/stop-results"
    set -m  # its own process group, as a command typed at a terminal, with INT not ignored
    TRAILSCOPE_TRACK=$stuck_track "$study" "$root/stop.txt" --jobs 2 >"$work/table" 2>&1 &
    study_pid=$!
    set +m
    deadline=$((SECONDS + 30))
    until [ "$(cat "$root/stop-results/"*/status 2>/dev/null | grep -cx 'state=running')" = 2 ]; do
      [ $SECONDS -lt $deadline ] || fail "SIG$signal: the two tasks did not start within 30 s"
      sleep 0.2
    done
    if [ "$signal" = TERM ]; then kill -TERM "$study_pid"; else kill -INT -- "-$study_pid"; fi
    deadline=$((SECONDS + 20))
    while kill -0 "$study_pid" 2>/dev/null; do
      [ $SECONDS -lt $deadline ] || fail "SIG$signal did not stop the study within 20 s"
      sleep 0.2
    done
    status=0
    wait "$study_pid" || status=$?
    study_pid=""
    [ "$status" -eq 3 ] || fail "a study stopped by SIG$signal exited $status (expected 3)"
    "$study" --status "$root/stop.txt" >"$work/table" || true
    for k in 1 2; do
      [ "$(fields "$k")" = "waiting - -" ] || fail "SIG$signal: recording $k is not shown waiting"
      row "$k" | grep -q 'interrupted by SIG' || fail "SIG$signal: recording $k does not say it was interrupted"
    done
  done

  # The study's own cost per recording: the time of --status on 2,000 recordings never run.
  for i in $(seq 2000); do echo "missing/recording $i"; done >"$root/many.txt"
  TIMEFORMAT="study_test: --status on 2,000 recordings: %R s"
  time "$study" --status "$root/many.txt" >/dev/null || true
fi

echo "study_test ($mode): passed"
