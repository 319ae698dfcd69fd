#!/bin/sh
# Installs the build into a fresh prefix as a user would, then uses only what
# the prefix holds: the C examples, the C++ example and the C++ consumer,
# each built with pkg-config and with CMake and run against the installed
# tavcpl-sim (two of them for the two-coupler programs), the C example
# against the installed stub library, and the installed tool.
#   install_test.sh BUILD_DIR SOURCE_DIR GENERATOR C_COMPILER CXX_COMPILER
set -eu
build=$1 source=$(cd "$2" && pwd) generator=$3 cc=$4 cxx=$5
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
[ -f "$prefix/include/tavcpl.hpp" ] || fail "no include/tavcpl.hpp"
for f in bin/tavcpl bin/tavcpl-sim share/man/man1/tavcpl.1 share/man/man1/tavcpl-sim.1; do
  [ -f "$prefix/$f" ] || fail "no $f"
done
[ -f "$libdir/wireshark/plugins/tavcpl.lua" ] || fail "no Wireshark dissector in $libdir/wireshark/plugins"
# the stub takes every open once found: never on the default library path
[ -f "$libdir/tavcpl/stub/libcpl.so" ] || fail "no stub library in $libdir/tavcpl/stub"
[ ! -e "$libdir/libcpl.so" ] || fail "the stub library sits on the library path"
rule=$(find "$prefix" -name 70-tavcpl.rules)
[ -n "$rule" ] || fail "no udev rule"
for want in 'ATTRS{idVendor}=="7a5c"' 'ATTRS{idProduct}=="0108"' 'TAG+="uaccess"' 'GROUP="plugdev"' \
            'ENV{ID_MM_DEVICE_IGNORE}="1"'; do
  grep -qF "$want" "$rule" || fail "the udev rule lacks $want"
done
# the rule gives out the coupler's serial port (and its hidraw node), never
# its input event nodes, whose keys every member of the group could read
grep -qF 'SUBSYSTEM=="tty"' "$rule" || fail "the udev rule is not limited to the coupler's tty"
# (continued lines joined first)
sed -e ':a' -e '/\\$/{N;s/\\\n//;ta}' "$rule" | grep -v '^#' | grep -v -e 'SUBSYSTEM=="tty"' -e 'SUBSYSTEM=="hidraw"' \
  | grep -q 'MODE=' \
  && fail "a udev rule line gives access to more than the tty and hidraw nodes"
# a private prefix: the programs find the library through their RUNPATH;
# under /usr there is none (the library is on the loader's path there)
readelf -d "$prefix/bin/tavcpl" | grep -q 'RUNPATH.*\$ORIGIN' || fail "the tool in $prefix has no RUNPATH to its library"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install-usr.log" \
  || { cat "$work/install-usr.log"; fail "cmake --install --prefix /usr"; }
for program in tavcpl tavcpl-sim; do
  ! readelf -d "$work/root/usr/bin/$program" | grep -q -e RUNPATH -e RPATH \
    || fail "/usr/bin/$program carries a RUNPATH: $(readelf -d "$work/root/usr/bin/$program" | grep PATH)"
done
[ -f "$libdir/cmake/tavcpl/tavcplConfig.cmake" ] && [ -f "$libdir/cmake/tavcpl/tavcplConfigVersion.cmake" ] \
  || fail "no CMake package files"

# --- the reader driver: pcsc-lite's serial drivers folder, the USB bundle, a sample reader.conf.d file
if pkg-config --exists libpcsclite; then
  usbdir=$(pkg-config --variable=usbdropdir libpcsclite)
  bundle="$prefix/${usbdir#/usr/}/ifd-tavcpl.bundle/Contents"
  [ -f "$bundle/Linux/libifd-tavcpl.so" ] || fail "no $bundle/Linux/libifd-tavcpl.so"
  for want in '<string>0x7A5C</string>' '<string>0x0108</string>' '<string>TAV Coupler</string>' \
              '<string>libifd-tavcpl.so</string>'; do
    grep -qF "$want" "$bundle/Info.plist" || fail "the bundle's Info.plist lacks $want"
  done
  serialdir=$(pkg-config --variable=serialdropdir libpcsclite)
  [ -n "$serialdir" ] || serialdir=$usbdir/serial
  [ -f "$prefix/${serialdir#/usr/}/libifd-tavcpl.so" ] || fail "no serial driver in ${serialdir#/usr/}"
  conf=$(find "$prefix" -path '*reader.conf.d/tavcpl.conf')
  [ -n "$conf" ] && grep -q '^#LIBPATH .*libifd-tavcpl.so' "$conf" && grep -q '^#FRIENDLYNAME "TAV' "$conf" \
    && ! grep -q '^DEVICENAME' "$conf" || fail "no commented sample reader.conf.d/tavcpl.conf naming the driver"
  readelf --dyn-syms -W "$bundle/Linux/libifd-tavcpl.so" | grep -q ' IFDHTransmitToICC' || fail "the driver exports no IFDH entry points"
fi

# --- the example, built against the prefix only
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/hunt-pkgconfig" "$source/examples/c/hunt.c" \
  $(pkg-config --cflags --libs tavcpl) || fail "the example does not build with pkg-config"
cmake -S "$source/examples/c" -B "$work/example" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/example.log" 2>&1 || { cat "$work/example.log"; fail "find_package(tavcpl)"; }
cmake --build "$work/example" >>"$work/example.log" 2>&1 || { cat "$work/example.log"; fail "the CMake example build"; }
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/two_couplers-pkgconfig" "$source/examples/c/two_couplers.c" \
  $(pkg-config --cflags --libs tavcpl) -pthread || fail "the C two-coupler example does not build with pkg-config"

# --- the C++ header, built against the prefix only: C++23, every warning an
# error, optimised (GCC sees some warnings only then)
cxxflags="-std=c++23 -O2 -Wall -Wextra -Werror"
# shellcheck disable=SC2046,SC2086
"$cxx" $cxxflags -o "$work/two_couplers_cpp-pkgconfig" "$source/examples/cpp/two_couplers.cpp" \
  $(pkg-config --cflags --libs tavcpl) -pthread || fail "the C++ example does not build with pkg-config"
# shellcheck disable=SC2046,SC2086
"$cxx" $cxxflags -o "$work/cpp_consumer-pkgconfig" "$source/tests/install/consumer/cpp_consumer.cpp" \
  $(pkg-config --cflags --libs tavcpl) -pthread || fail "the C++ consumer does not build with pkg-config"
cmake -S "$source/examples/cpp" -B "$work/example-cpp" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" -DCMAKE_PREFIX_PATH="$prefix" >"$work/example-cpp.log" 2>&1 \
  || { cat "$work/example-cpp.log"; fail "find_package(tavcpl) for C++"; }
cmake --build "$work/example-cpp" >>"$work/example-cpp.log" 2>&1 \
  || { cat "$work/example-cpp.log"; fail "the CMake C++ example build"; }
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONSUMER_PACKAGE=ON -DTAVCPL_SOURCE="$source" \
  -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "the consumer through find_package(tavcpl)"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "the CMake consumer build"; }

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
env -u LD_LIBRARY_PATH "$work/consumer/consumer_hunt" "$port" >"$work/run2b" 2>&1 \
  || { cat "$work/run2b"; fail "the consumer through the CMake package"; }
check_run "the consumer through the CMake package" "$work/run2b"
# the installed tool finds the installed library beside it
env -u LD_LIBRARY_PATH "$prefix/bin/tavcpl" --port "$port" version >"$work/run3" 2>&1 \
  || { cat "$work/run3"; fail "the installed tavcpl"; }
grep -q 'SIM COUPLER V1.00' "$work/run3" || { cat "$work/run3"; fail "the installed tavcpl: no version"; }

# --- the stub library on the search path takes any port name
LD_LIBRARY_PATH=$libdir/tavcpl/stub:$libdir "$work/hunt-pkgconfig" no-such-port >"$work/run4" 2>&1 \
  || { cat "$work/run4"; fail "the example through the stub"; }
check_run "stub" "$work/run4"

# --- two couplers from two threads, against two installed simulators
two_sims "$prefix/bin/tavcpl-sim"
run_two() {  # NAME PROGRAM
  LD_LIBRARY_PATH=$libdir "$2" "$port1" "$port2" >"$work/$1.run" 2>&1 \
    || { cat "$work/$1.run"; fail "$1"; }
  check_two_couplers "$1" "$work/$1.run"
}
run_two "C two couplers, pkg-config" "$work/two_couplers-pkgconfig"
run_two "C two couplers, CMake" "$work/example/two_couplers"
run_two "C++ two couplers, pkg-config" "$work/two_couplers_cpp-pkgconfig"
run_two "C++ two couplers, CMake" "$work/example-cpp/two_couplers_cpp"

# --- the C++ consumer: a fresh simulator with the cards, and one to tell apart
run_consumer() {  # NAME PROGRAM [ENV...]
  name=$1 program=$2
  shift 2
  start_sim "$prefix/bin/tavcpl-sim"
  cards=$port
  start_sim "$prefix/bin/tavcpl-sim" --version "SIM COUPLER B"
  env -u LD_LIBRARY_PATH "$@" "$program" "$cards" "$port" >"$work/consumer.run" 2>&1 \
    || { cat "$work/consumer.run"; fail "$name"; }
}
run_consumer "C++ consumer, pkg-config" "$work/cpp_consumer-pkgconfig" LD_LIBRARY_PATH="$libdir"
# the CMake build finds the library through its run path
run_consumer "C++ consumer, CMake" "$work/consumer/consumer_cpp"
echo "installed, built and run from $prefix"
