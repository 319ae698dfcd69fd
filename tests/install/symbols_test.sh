#!/bin/sh
# The Debian symbols file lists every export of the export definition, under
# the version node, and nothing else: an export missing from it would get no
# minimum version for the programs that use it, and the package build
# (dpkg-gensymbols -c4) refuses the difference.
#   symbols_test.sh SOURCE-DIR
set -eu
. "$(dirname "$0")/common.sh"
source=$1
exports=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*$/\1/p' "$source/api/tavcpl.def" \
          | grep -vx EXPORTS | sort)
listed=$(sed -n 's/^ \([A-Za-z_][A-Za-z0-9_]*\)@TAVCPL_1 .*/\1/p' "$source/debian/libtavcpl1.symbols" \
         | grep -vx TAVCPL_1 | sort)
[ -n "$exports" ] || fail "no export read from api/tavcpl.def"
missing=$(printf '%s\n' "$exports" | grep -vxF "$listed" || true)
extra=$(printf '%s\n' "$listed" | grep -vxF "$exports" || true)
[ -z "$missing" ] || fail "debian/libtavcpl1.symbols lacks (add \" NAME@TAVCPL_1 VERSION\", the version it comes in):" $missing
[ -z "$extra" ] || fail "debian/libtavcpl1.symbols lists what the library no longer exports:" $extra
grep -qx ' TAVCPL_1@TAVCPL_1 [0-9.]*' "$source/debian/libtavcpl1.symbols" || fail "no version node TAVCPL_1 in the symbols file"
echo "symbols: $(printf '%s\n' "$exports" | wc -l) exports"
