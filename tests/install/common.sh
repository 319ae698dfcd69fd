# Sourced by the install tests (. "$(dirname "$0")/common.sh"): the failure
# that says what went wrong, a scratch folder that goes with the test however
# it ends, and a simulated coupler that ends with it too.

fail() { echo "FAIL: $*" >&2; exit 1; }

sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}

# make_work NAME: a fresh folder in $work, removed when the script ends.
make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavcpl-$1.XXXXXX")
  trap cleanup EXIT
}

# start_sim PROGRAM: a tavcpl-sim running in the background, its port in $port.
start_sim() {
  mkfifo "$work/sim.out"
  "$1" >"$work/sim.out" &
  sim_pid=$!
  read -r port <"$work/sim.out" || fail "tavcpl-sim printed no port"
}
