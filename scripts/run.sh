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

if pgrep -u "$(id -u)" -x Tarvo >/dev/null 2>&1; then
    fail "Tarvo is already running"
fi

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
