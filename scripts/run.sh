#!/usr/bin/env bash
# Builds the controller and the substitute plant, prepares the data folder,
# starts the plant in the background and runs Tarvo; the plant stops when
# Tarvo ends. Debian 12; installs the packages it misses.
#
#   scripts/run.sh                                         on a desktop
#   xvfb-run -a -s "-screen 0 1600x900x24" scripts/run.sh  without a display
#
# The data folder is $JT_HOME, else ~/Jt.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

say() { printf 'run.sh: %s\n' "$*"; }
fail() { printf 'run.sh: %s\n' "$*" >&2; exit 1; }

# Tarvo is a desktop program: without a display it could only fail later,
# and obscurely.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    cat >&2 <<'MSG'
run.sh: no display ($DISPLAY and $WAYLAND_DISPLAY are empty).
Run it on a desktop session, or under a virtual X server:
    xvfb-run -a -s "-screen 0 1600x900x24" scripts/run.sh
(xvfb-run comes with the Debian packages xvfb and xauth.)
MSG
    exit 2
fi

# One Tarvo per user, whatever its data folder or plant link: a second one
# would end at once. Tarvo holds an exclusive lock (flock) on this file for
# as long as it runs; asking for the same lock tells whether one runs, before
# any build. (A lock file that cannot be opened stops Tarvo no more than it
# stops this script: only a lock held elsewhere, exit code 75, refuses.)
INSTANCE_LOCK="${XDG_RUNTIME_DIR:-/tmp}/{A6637773-506D-4570-821A-251D2DBC866BZYZ}.lock"
refuse_if_running() {
    local rc=0
    [[ -f "$INSTANCE_LOCK" ]] || return 0
    flock -n -E 75 "$INSTANCE_LOCK" true 2>/dev/null || rc=$?
    if [[ $rc -eq 75 ]]; then
        fail "Tarvo is already running for $(id -un) (it holds $INSTANCE_LOCK); close it first"
    fi
}
refuse_if_running

# --- packages -----------------------------------------------------------------
# shellcheck source=scripts/packages.sh
source "$ROOT/scripts/packages.sh"
ensure_packages "${TARVO_RUN_PACKAGES[@]}"

# --- build ----------------------------------------------------------------------
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SANITIZE= \
    -DTARVO_WITH_TESTS=OFF -DTARVO_WITH_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" --target Tarvo tarvo-plant Pendrel
TARVO="$BUILD/controller/console/Tarvo"
PLANT="$BUILD/tools/tarvo-plant"

# --- data folder ------------------------------------------------------------------
# The controller creates no folders; they must exist before it starts.
export JT_HOME="${JT_HOME:-$HOME/Jt}"
mkdir -p "$JT_HOME/PLT" "$JT_HOME/MHE" "$JT_HOME/MPC"
if [[ ! -f "$JT_HOME/test.txt" ]]; then
    "$PLANT" --write-model "$JT_HOME/test.txt"
fi

# Once more: one may have started during the build.
refuse_if_running

# --- plant ------------------------------------------------------------------------
PLANT_LOG="$BUILD/tarvo-plant.log"
PLANT_PID=""
stop_plant() {
    if [[ -n "$PLANT_PID" ]] && kill -0 "$PLANT_PID" 2>/dev/null; then
        kill -TERM "$PLANT_PID" 2>/dev/null || true
        wait "$PLANT_PID" 2>/dev/null || true
        say "plant stopped"
    fi
}
trap stop_plant EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Line-buffered, so the log shows the plant's first line as soon as its
# blocks exist; Tarvo must not start before that, or it finds no plant.
stdbuf -oL "$PLANT" >"$PLANT_LOG" 2>&1 &
PLANT_PID=$!
for _ in $(seq 100); do
    grep -q '^tarvo-plant: blocks' "$PLANT_LOG" 2>/dev/null && break
    kill -0 "$PLANT_PID" 2>/dev/null || fail "the plant did not start: $(cat "$PLANT_LOG")"
    sleep 0.1
done
grep -q '^tarvo-plant: blocks' "$PLANT_LOG" || fail "the plant did not come up (see $PLANT_LOG)"
say "plant running (pid $PLANT_PID, output in $PLANT_LOG); data folder $JT_HOME"

# --- controller ------------------------------------------------------------------
status=0
"$TARVO" || status=$?
exit "$status"
