#!/bin/sh
# The project's version (CMakeLists.txt) is the one every part shows: the
# copies that CMake cannot write (python/, installed by pip alone, and
# debian/changelog) and what the build made from it (the manual pages, the
# tool's --version, the library's banner).
#   version_test.sh VERSION SOURCE-DIR MAN-DIR TAVCPL
set -eu
. "$(dirname "$0")/common.sh"
version=$1 source=$2 man=$3 tool=$4

changelog=$(sed -n '1s/^tavcpl (\([^)]*\)).*/\1/p' "$source/debian/changelog")
init=$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' "$source/python/tavcpl/__init__.py")
pyproject=$(sed -n 's/^version = "\(.*\)"$/\1/p' "$source/python/pyproject.toml")
th_tool=$(sed -n '1s/^\.TH TAVCPL 1 [0-9]* "tavcpl \([^"]*\)".*/\1/p' "$man/tavcpl.1")
th_sim=$(sed -n '1s/^\.TH TAVCPL-SIM 1 [0-9]* "tavcpl \([^"]*\)".*/\1/p' "$man/tavcpl-sim.1")
tool_line=$("$tool" --version | sed -n '1s/^tavcpl //p')
banner=$("$tool" --version | sed -n '2s/^tavcpl \(.*\) contactless coupler library$/\1/p')

# what | the version it shows (the changelog's without a Debian revision)
while IFS='|' read -r what shown; do
  [ "$shown" = "$version" ] || fail "$what says \"$shown\", the project is $version"
done <<TABLE
debian/changelog|${changelog%-*}
python/tavcpl/__init__.py __version__|$init
python/pyproject.toml|$pyproject
tavcpl.1 .TH|$th_tool
tavcpl-sim.1 .TH|$th_sim
tavcpl --version|$tool_line
the library's banner (CPL_VersionDLL)|$banner
TABLE
echo "one version: $version"
