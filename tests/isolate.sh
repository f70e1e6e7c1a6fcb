#!/bin/sh
# Runs one test program with a home, XDG folders and temporary folder of its own, a fixed locale and
# no display, and removes them afterwards.
#
# LeakSanitizer stops every thread from a tracer of its own when the program exits. Now and then
# that tracer faults while the Qt Quick scene's threads wind down; the leak check then never ran,
# so the program is run once more rather than failing a test that passed. Any other failure,
# a leak among them, is the program's own and stands.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/marlowen-test.XXXXXX") || exit 1
trap 'chmod -R u+rwX "$root" 2>/dev/null; rm -rf "$root"' EXIT INT TERM

run() {
    for folder in home config data state cache runtime tmp; do
        chmod -R u+rwX "$root/$folder" 2>/dev/null
        rm -rf "$root/$folder"
        mkdir -p "$root/$folder"
    done
    chmod 700 "$root/runtime"
    "$@" 2>"$root/stderr"
    status=$?
    cat "$root/stderr" >&2
    return $status
}

export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_STATE_HOME="$root/state"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 LANGUAGE=
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run "$@" && exit 0
status=$?
grep -q "LeakSanitizer has encountered a fatal error" "$root/stderr" || exit $status
echo "isolate.sh: LeakSanitizer's tracer failed; running the test again" >&2
run "$@"
