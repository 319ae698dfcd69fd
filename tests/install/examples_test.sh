#!/bin/sh
# A two_couplers example of the build, run against two tavcpl-sim: each
# thread's coupler must answer with its own simulator's version and card.
#   examples_test.sh TAVCPL_SIM PROGRAM
set -eu
sim=$1 program=$2
. "$(dirname "$0")/common.sh"
make_work example
two_sims "$sim"
"$program" "$port1" "$port2" >"$work/run" 2>&1 || { cat "$work/run"; fail "$program"; }
check_two_couplers "$(basename "$program")" "$work/run"
echo "two couplers from two threads: $port1 and $port2"
