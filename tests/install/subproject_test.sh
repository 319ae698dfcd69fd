#!/bin/sh
# tavcpl inside another project's build: through add_subdirectory the
# library builds with the parent's settings, adds no tests, tools, examples
# or install rules of its own, and the parent's programs, C and C++, run
# against tavcpl-sim; through FetchContent the same project configures.
#   subproject_test.sh SOURCE_DIR GENERATOR C_COMPILER CXX_COMPILER TAVCPL_SIM
set -eu
source=$(cd "$1" && pwd) generator=$2 cc=$3 cxx=$4 sim=$5
. "$(dirname "$0")/common.sh"
make_work subproject
consumer=$source/tests/install/consumer

configure() {  # BUILD_DIR [OPTIONS...]
  dir=$1
  shift
  cmake -S "$consumer" -B "$dir" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DTAVCPL_SOURCE="$source" "$@" >"$dir.log" 2>&1 || { cat "$dir.log"; fail "configure $*"; }
}

configure "$work/sub"
# the target names alone: Makefiles list "... NAME" (and each source's
# NAME.o), Ninja "NAME: RULE"
cmake --build "$work/sub" --target help 2>&1 | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p; s/^\([^ :]*\): .*/\1/p' >"$work/targets"
grep -q 'tavcpl' "$work/targets" || fail "no tavcpl target in the parent's build"
for target in tavcpl-sim tavcpl-cli cpl link_tests hunt two_couplers two_couplers_cpp; do
  grep -qx "$target" "$work/targets" && fail "the subproject adds its own target $target"
done
[ "$(ctest --test-dir "$work/sub" -N | grep -c 'Test *#')" = 1 ] || { ctest --test-dir "$work/sub" -N; fail "the subproject adds tests"; }
grep -q 'file(INSTALL' "$work/sub/tavcpl/cmake_install.cmake" && fail "the subproject adds install rules"
cmake --build "$work/sub" -j4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the parent's build"; }

start_sim "$sim"
"$work/sub/consumer_hunt" "$port" >"$work/run" 2>&1 || { cat "$work/run"; fail "the parent's program"; }
grep -qx 'answer   90 00' "$work/run" || { cat "$work/run"; fail "the parent's program: unexpected output"; }
# the C++ program gets fresh simulators: the cards' state is part of its checks
start_sim "$sim"
cards=$port
start_sim "$sim" --version "SIM COUPLER B"
"$work/sub/consumer_cpp" "$cards" "$port" >"$work/run-cpp" 2>&1 || { cat "$work/run-cpp"; fail "the parent's C++ program"; }

configure "$work/fetch" -DCONSUMER_FETCH=ON
cmake --build "$work/fetch" --target help 2>&1 | grep -q 'tavcpl' || fail "FetchContent gives no tavcpl target"
echo "add_subdirectory: C and C++ built and run against tavcpl-sim; FetchContent: configured"
