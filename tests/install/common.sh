# Sourced by the install tests (. "$(dirname "$0")/common.sh"): the failure
# that says what went wrong, a scratch folder that goes with the test however
# it ends, and simulated couplers that end with it too.

fail() { echo "FAIL: $*" >&2; exit 1; }

sim_pid=""
sim_pids=""
cleanup() {
  for pid in $sim_pids; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}

# make_work NAME: a fresh folder in $work, removed when the script ends.
make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavcpl-$1.XXXXXX")
  trap cleanup EXIT
}

# start_sim PROGRAM [OPTION...]: a tavcpl-sim running in the background, its
# port in $port and its process in $sim_pid. Each call starts one more; all
# of them end with the script.
start_sims=0
start_sim() {
  start_sims=$((start_sims + 1))
  fifo=$work/sim$start_sims.out
  mkfifo "$fifo"
  "$@" >"$fifo" &
  sim_pid=$!
  sim_pids="$sim_pids $sim_pid"
  read -r port <"$fifo" || fail "tavcpl-sim $* printed no port"
}

# two_sims PROGRAM: two tavcpl-sim told apart by their version texts and by
# the card in their fields (ISO A, ISO B); their ports in $port1 and $port2.
two_sims() {
  start_sim "$1" --version "SIM COUPLER ONE" --card a
  port1=$port
  start_sim "$1" --version "SIM COUPLER TWO" --card b
  port2=$port
}

# check_two_couplers NAME OUTPUT-FILE: the two_couplers examples' lines, each
# coupler with the version and the card of its own simulator.
check_two_couplers() {
  for want in 'coupler 1 version  SIM COUPLER ONE' 'coupler 1 card     type 0x04' \
              'coupler 1 atr      3B 80 80 01 01' \
              'coupler 2 version  SIM COUPLER TWO' 'coupler 2 card     type 0x03'; do
    grep -qxF "$want" "$2" || { cat "$2"; fail "$1: no line \"$want\""; }
  done
  grep -q '^coupler 2 atr      [0-9A-F]' "$2" || { cat "$2"; fail "$1: no ATR of coupler 2"; }
}
