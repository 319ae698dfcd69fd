#!/bin/sh
# Installs the build into a fresh prefix as a user would, then uses only what
# the prefix holds: the C example built with pkg-config and with CMake, both
# run against the installed tavcpl-sim, against the installed stub library,
# and the installed tool.
#   install_test.sh BUILD_DIR SOURCE_DIR GENERATOR C_COMPILER
set -eu
build=$1 source=$(cd "$2" && pwd) generator=$3 cc=$4
. "$(dirname "$0")/common.sh"
make_work install
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# --- what the prefix holds
pc=$(find "$prefix" -name tavcpl.pc -path '*/pkgconfig/*')
[ -n "$pc" ] || fail "no tavcpl.pc installed"
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir=$(pkg-config --variable=libdir tavcpl)
[ "$(pkg-config --modversion tavcpl)" = 1.0.0 ] || fail "pkg-config version: $(pkg-config --modversion tavcpl)"
[ "$(pkg-config --variable=prefix tavcpl)" = "$prefix" ] || fail "tavcpl.pc names $(pkg-config --variable=prefix tavcpl), not the prefix"
[ -f "$libdir/libtavcpl.so.1.0.0" ] || fail "no libtavcpl.so.1.0.0 in $libdir"
[ "$(readlink "$libdir/libtavcpl.so.1")" = libtavcpl.so.1.0.0 ] || fail "libtavcpl.so.1 is no link to the versioned file"
[ "$(readlink "$libdir/libtavcpl.so")" = libtavcpl.so.1 ] || fail "libtavcpl.so is no link to the soname"
readelf -d "$libdir/libtavcpl.so.1" | grep -q 'Library soname: \[libtavcpl.so.1\]' || fail "SONAME is not libtavcpl.so.1"
readelf --dyn-syms -W "$libdir/libtavcpl.so.1" | grep -q ' CPL_Open@@TAVCPL_1$' || fail "CPL_Open is not under the version node TAVCPL_1"
[ -f "$prefix/include/tavcpl.h" ] || fail "no include/tavcpl.h"
for f in bin/tavcpl bin/tavcpl-sim share/man/man1/tavcpl.1 share/man/man1/tavcpl-sim.1; do
  [ -f "$prefix/$f" ] || fail "no $f"
done
# the stub takes every open once found: never on the default library path
[ -f "$libdir/tavcpl/stub/libcpl.so" ] || fail "no stub library in $libdir/tavcpl/stub"
[ ! -e "$libdir/libcpl.so" ] || fail "the stub library sits on the library path"
rule=$(find "$prefix" -name 70-tavcpl.rules)
[ -n "$rule" ] || fail "no udev rule"
for want in 'ATTRS{idVendor}=="7a5c"' 'ATTRS{idProduct}=="0108"' 'TAG+="uaccess"' 'GROUP="plugdev"' \
            'ENV{ID_MM_DEVICE_IGNORE}="1"'; do
  grep -qF "$want" "$rule" || fail "the udev rule lacks $want"
done
[ -f "$libdir/cmake/tavcpl/tavcplConfig.cmake" ] && [ -f "$libdir/cmake/tavcpl/tavcplConfigVersion.cmake" ] \
  || fail "no CMake package files"

# --- the example, built against the prefix only
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/hunt-pkgconfig" "$source/examples/c/hunt.c" \
  $(pkg-config --cflags --libs tavcpl) || fail "the example does not build with pkg-config"
cmake -S "$source/examples/c" -B "$work/example" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/example.log" 2>&1 || { cat "$work/example.log"; fail "find_package(tavcpl)"; }
cmake --build "$work/example" >>"$work/example.log" 2>&1 || { cat "$work/example.log"; fail "the CMake example build"; }

# --- run against the installed simulator
start_sim "$prefix/bin/tavcpl-sim"
check_run() {  # NAME OUTPUT-FILE: the example's four lines
  grep -qx 'version  SIM COUPLER V1.00' "$2" && grep -qx 'atr      3B 80 80 01 01' "$2" \
    && grep -qx 'answer   90 00' "$2" || { cat "$2"; fail "$1: unexpected output"; }
}
LD_LIBRARY_PATH=$libdir "$work/hunt-pkgconfig" "$port" >"$work/run1" 2>&1 || { cat "$work/run1"; fail "pkg-config example"; }
check_run "pkg-config example" "$work/run1"
# the CMake build finds the library through its run path
env -u LD_LIBRARY_PATH "$work/example/hunt" "$port" >"$work/run2" 2>&1 || { cat "$work/run2"; fail "CMake example"; }
check_run "CMake example" "$work/run2"
# the installed tool finds the installed library beside it
env -u LD_LIBRARY_PATH "$prefix/bin/tavcpl" --port "$port" version >"$work/run3" 2>&1 \
  || { cat "$work/run3"; fail "the installed tavcpl"; }
grep -q 'SIM COUPLER V1.00' "$work/run3" || { cat "$work/run3"; fail "the installed tavcpl: no version"; }

# --- the stub library on the search path takes any port name
LD_LIBRARY_PATH=$libdir/tavcpl/stub:$libdir "$work/hunt-pkgconfig" no-such-port >"$work/run4" 2>&1 \
  || { cat "$work/run4"; fail "the example through the stub"; }
check_run "stub" "$work/run4"
echo "installed, built and run from $prefix"
