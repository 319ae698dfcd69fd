"""The package against the library's header, and how it finds the library."""

import ctypes
import os
import re
import subprocess
import sys
import unittest

import tavcpl
from tavcpl import _native

HEADER = os.environ.get("TAVCPL_HEADER") or os.path.join(os.path.dirname(__file__), "..", "..", "include",
                                                           "tavcpl.h")


def header_text():
    if not os.path.exists(HEADER):
        raise unittest.SkipTest("include/tavcpl.h not found: set TAVCPL_HEADER")
    with open(HEADER) as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


SCALARS = {"uint8_t": _native.u8, "uint16_t": _native.u16, "uint32_t": _native.u32, "int32_t": _native.i32,
           "ResultCode": _native.u32, "AccessRecord": _native.AccessRecord}
STRUCTS = {"SearchExtRecord": _native.SearchExtRecord, "AccessRecord": _native.AccessRecord}
HANDLES = {"tavcpl_coupler"}  # opaque: a pointer to one is a ctypes.c_void_p


def ctype_of(declaration):
    """The ctypes type of a C parameter or field declaration (its name dropped)."""
    decl = re.sub(r"\bconst\b", " ", declaration)
    pointer = "*" in decl
    words = decl.replace("*", " ").split()
    base = words[0]
    if base == "char" and pointer:
        return ctypes.c_char_p
    if base in STRUCTS and pointer:
        return ctypes.POINTER(STRUCTS[base])
    if base in HANDLES and pointer:
        return ctypes.c_void_p
    if base == "void" and not pointer:
        return None
    t = SCALARS[base]
    return ctypes.POINTER(t) if pointer else t


def header_prototypes():
    """name: (result type, parameter declarations, calling convention) of every export."""
    found = {}
    for m in re.finditer(r"CPL_EXPORT\s+(\w+\s*\**)\s*CPL_(API|CDECL)\s+(\w+)\s*\(([^)]*)\)", header_text()):
        restype, convention, name, params = m.groups()
        params = params.strip()
        found[name] = (restype, [] if params in ("", "void") else params.split(","), convention)
    return found


class HeaderTest(unittest.TestCase):
    def test_every_prototype_matches_the_header(self):
        declared = header_prototypes()
        for name, (restype, argtypes) in _native.PROTOTYPES.items():
            with self.subTest(name=name):
                self.assertIn(name, declared)
                c_restype, c_params, convention = declared[name]
                self.assertEqual((ctype_of(c_restype), [ctype_of(p) for p in c_params]), (restype, argtypes))
                self.assertEqual(convention == "CDECL", name in _native.CDECL, "the calling convention")

    def test_every_export_the_package_calls_has_its_prototype(self):
        package = os.path.dirname(tavcpl.__file__)
        called = set()
        for source in os.listdir(package):
            if source.endswith(".py"):
                with open(os.path.join(package, source)) as f:
                    text = f.read()
                called |= set(re.findall(r'(?:_call|_counter)\(\s*"(\w+)"', text))
                called |= set(re.findall(r'_run\([^"\n]*"(\w+)"', text))
                called |= set(re.findall(r"\blib\.(\w+)\(", text))
                called |= set(re.findall(r"load_library\(\)\.(\w+)\(", text))
        self.assertTrue(called)
        self.assertLessEqual(called, set(_native.PROTOTYPES))

    def test_the_c_convention_is_named_only_for_prototyped_exports(self):
        self.assertLessEqual(_native.CDECL, set(_native.PROTOTYPES))

    def test_only_prototyped_exports_can_be_called(self):
        with self.assertRaises(AttributeError):
            tavcpl.load_library().CPL_AntennaOFF

    def test_structures_match_the_header(self):
        text = header_text()
        for name, struct in STRUCTS.items():
            with self.subTest(name=name):
                body = re.search(r"typedef struct %s \{(.*?)\}" % name, text, re.S).group(1)
                fields = [f.split() for f in body.split(";") if f.strip()]
                self.assertEqual([(f[1], SCALARS[f[0]]) for f in fields], list(struct._fields_))

    def test_result_codes_match_the_header(self):
        codes = {n: int(v, 16) for n, v in re.findall(r"#define (RCPL_\w+)\s+0x([0-9A-Fa-f]+)u", header_text())}
        self.assertEqual(codes, {r.name: r.value for r in tavcpl.Result})


class VersionTest(unittest.TestCase):
    def test_the_package_the_project_and_the_library_share_one_version(self):
        pyproject = os.path.join(os.path.dirname(__file__), "..", "pyproject.toml")
        with open(pyproject) as f:
            declared = re.search(r'^version = "([^"]+)"', f.read(), re.M).group(1)
        self.assertEqual(declared, tavcpl.__version__)
        self.assertEqual(tavcpl.library_version().split()[:2], ["tavcpl", tavcpl.__version__])


class ErrorTest(unittest.TestCase):
    def test_an_error_carries_the_call_and_the_result_name(self):
        e = tavcpl.TavcplError("CPL_ISOCommand", 0x8008)
        self.assertIs(e.result, tavcpl.Result.RCPL_Timeout)
        self.assertEqual((e.call, e.name), ("CPL_ISOCommand", "RCPL_Timeout"))
        self.assertEqual(str(e), "CPL_ISOCommand: RCPL_Timeout")

    def test_a_code_outside_the_table_keeps_its_number(self):
        e = tavcpl.TavcplError("CPL_Open", 0x8042)
        self.assertEqual((e.result, e.name), (0x8042, "0x8042"))

    def test_opening_a_missing_port_raises_with_the_result_name(self):
        with self.assertRaises(tavcpl.TavcplError) as caught:
            tavcpl.Coupler("/dev/tavcpl-no-such-port")
        self.assertEqual(caught.exception.call, "CPL_Open")
        self.assertIs(caught.exception.result, tavcpl.Result.RCPL_OpenCOMError)
        self.assertIn("RCPL_OpenCOMError", str(caught.exception))
        self.assertIsInstance(caught.exception, tavcpl.OpenError)
        self.assertEqual((caught.exception.port, caught.exception.cause), ("/dev/tavcpl-no-such-port", "missing"))
        self.assertIn("/dev/tavcpl-no-such-port: no such device", str(caught.exception))

    def test_a_call_with_no_coupler_open_raises(self):
        coupler = tavcpl.Coupler.__new__(tavcpl.Coupler)  # never opened
        with self.assertRaises(tavcpl.TavcplError) as caught:
            coupler.version()
        self.assertEqual(caught.exception.name, "RCPL_OpenCOMError")


# Each lookup runs in a fresh interpreter: a process loads the library once.
PROBE = "import tavcpl, sys; tavcpl.load_library(*sys.argv[1:]); print(tavcpl.library_path()); " \
        "print(tavcpl.library_version())"


class LookupTest(unittest.TestCase):
    def setUp(self):
        self.library = os.environ.get("TAVCPL_LIBRARY")
        if not self.library:
            raise unittest.SkipTest("set TAVCPL_LIBRARY to the built library")
        self.library = os.path.abspath(self.library)
        self.folder = os.path.dirname(self.library)
        if not os.path.exists(os.path.join(self.folder, "libtavcpl.so.1")):
            raise unittest.SkipTest("no libtavcpl.so.1 beside " + self.library)
        self.package = os.path.dirname(os.path.dirname(os.path.abspath(tavcpl.__file__)))

    def probe(self, env, *args):
        env = dict(env, PYTHONPATH=self.package)
        return subprocess.run([sys.executable, "-c", PROBE, *args], env=env, capture_output=True, text=True,
                              timeout=30)

    def clean_env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("TAVCPL_LIBRARY", "LD_LIBRARY_PATH")}
        return env

    def test_the_variable_names_the_file(self):
        run = self.probe(dict(self.clean_env(), TAVCPL_LIBRARY=self.library))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[0], self.library)
        self.assertTrue(run.stdout.splitlines()[1].startswith("tavcpl "))

    def test_an_explicit_path_comes_before_the_variable(self):
        run = self.probe(dict(self.clean_env(), TAVCPL_LIBRARY="/nonexistent/libtavcpl.so"), self.library)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[0], self.library)

    def test_a_variable_naming_a_missing_file_fails(self):
        run = self.probe(dict(self.clean_env(), TAVCPL_LIBRARY="/nonexistent/libtavcpl.so"))
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("OSError", run.stderr)

    def test_without_a_path_the_system_loader_finds_the_soname(self):
        run = self.probe(dict(self.clean_env(), LD_LIBRARY_PATH=self.folder))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[0], "libtavcpl.so.1")


if __name__ == "__main__":
    unittest.main()
