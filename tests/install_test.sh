#!/usr/bin/env bash
# The install rules: `cmake --install BUILD_DIR --prefix P` puts every program into P/bin, and the
# installed trailscope-study tracks with the trailscope-track installed beside it.
#   install_test.sh BUILD_DIR DEMO [CMAKE]
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR DEMO [CMAKE]} demo=${2:?usage: install_test.sh BUILD_DIR DEMO [CMAKE]}
cmake=${3:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix="$work/pre fix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for program in trailscope-track trailscope-study trailscope-demo; do
  [ -x "$prefix/bin/$program" ] || fail "$program not installed into $prefix/bin"
done
"$prefix/bin/trailscope-track" --help >/dev/null || fail "the installed trailscope-track does not run"

"$demo" "$work/rec" --ants 3 --frames 20 --width 160 --height 120 >/dev/null
echo rec >"$work/list.txt"
# Nothing on PATH or in the environment points elsewhere: it must find its own neighbour.
env -u TRAILSCOPE_TRACK PATH=/usr/bin:/bin "$prefix/bin/trailscope-study" "$work/list.txt" >/dev/null 2>&1 ||
  fail "the installed trailscope-study did not track the recording"
head -n 1 "$work/list-results/1-rec/log" | grep -qF "$(printf %q "$prefix/bin/trailscope-track")" ||
  fail "the installed trailscope-study ran another trailscope-track: $(head -n 1 "$work/list-results/1-rec/log")"
grep -qx 'state=done' "$work/list-results/1-rec/status" || fail "the recording is not done"
echo "install_test: passed"
