#!/bin/sh
# pip installs the Python package from a copy of the source tree (nothing is
# compiled, nothing is downloaded) into a folder and into a virtual
# environment, and the Python example, importing the installed package, runs
# against tavcpl-sim with the library found by the system's loader.
#   python_install_test.sh PYTHON SOURCE_DIR LIBRARY_DIR TAVCPL_SIM
set -eu
python=$1 source=$(cd "$2" && pwd) libdir=$(cd "$3" && pwd) sim=$4
. "$(dirname "$0")/common.sh"
make_work pip

# a copy: the build leaves build/ and *.egg-info beside the sources
cp -R "$source/python" "$work/src"
find "$work/src" -name __pycache__ -prune -exec rm -rf {} +
PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore \
  "$python" -m pip install --no-build-isolation --no-index --no-deps --target "$work/site" "$work/src" \
  >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; fail "pip install"; }
[ -f "$work/site/tavcpl/__init__.py" ] || fail "pip installed no tavcpl package"
ls "$work/site" | grep -q '^tavcpl-1.0.0.dist-info$' || fail "no tavcpl-1.0.0.dist-info"

start_sim "$sim"
cd "$work"  # away from the sources: the import must come from the installed copy
env -u TAVCPL_LIBRARY PYTHONPATH="$work/site" LD_LIBRARY_PATH="$libdir" PYTHONDONTWRITEBYTECODE=1 \
  "$python" "$source/examples/python/hunt.py" "$port" >"$work/run" 2>&1 || { cat "$work/run"; fail "hunt.py"; }
grep -qx 'version  SIM COUPLER V1.00' "$work/run" && grep -qx 'answer   90 00' "$work/run" \
  || { cat "$work/run"; fail "hunt.py: unexpected output"; }
env PYTHONPATH="$work/site" "$python" -c "import tavcpl, sys; sys.exit(not tavcpl.__file__.startswith('$work/site'))" \
  || fail "tavcpl was not imported from the installed copy"

# README's offline install into a virtual environment: setuptools and wheel
# from the system's packages, nothing from an index
"$python" -m venv --system-site-packages "$work/venv" >"$work/venv.log" 2>&1 || { cat "$work/venv.log"; fail "venv"; }
PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/pip" install --no-build-isolation --no-index "$work/src" \
  >"$work/venv-pip.log" 2>&1 || { cat "$work/venv-pip.log"; fail "pip install into the venv"; }
env -u TAVCPL_LIBRARY -u PYTHONPATH LD_LIBRARY_PATH="$libdir" PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" "$source/examples/python/hunt.py" "$port" >"$work/venv-run" 2>&1 \
  || { cat "$work/venv-run"; fail "hunt.py in the venv"; }
grep -qx 'answer   90 00' "$work/venv-run" || { cat "$work/venv-run"; fail "hunt.py in the venv: unexpected output"; }
env -u PYTHONPATH "$work/venv/bin/python" -c "import tavcpl, sys; sys.exit(not tavcpl.__file__.startswith('$work/venv/'))" \
  || fail "tavcpl was not imported from the venv"
echo "pip installed the package, and into a venv; the example ran against $port"
