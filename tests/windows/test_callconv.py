"""The calling-convention check, shown to fail when a function is declared
otherwise than it is defined.

Run: python3 -m unittest discover -s tests/windows
The fixture DLL needs i686-w64-mingw32-gcc-posix; the disassembly cases do
not."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "windows"))

import api_header  # noqa: E402
import callconv  # noqa: E402
import pe_text  # noqa: E402

FIXTURE = os.path.join(HERE, "fixture")
CC = "i686-w64-mingw32-gcc-posix"

with open(os.path.join(FIXTURE, "fixture.h"), encoding="utf-8") as f:
    RIGHT_HEADER = f.read()

# (what is wrong, the declaration as defined, the wrong one, the function the
# check must name)
WRONG_DECLARATIONS = [
    ("stdcall declared cdecl", "int CPL_API Two(int a, int b)", "int CPL_CDECL Two(int a, int b)", "Two"),
    ("cdecl declared stdcall", "int CPL_CDECL Plain(int a)", "int CPL_API Plain(int a)", "Plain"),
    ("argument missing", "int CPL_API Two(int a, int b)", "int CPL_API Two(int a)", "Two"),
    ("argument too many", "int CPL_API NoArgs(void)", "int CPL_API NoArgs(int a)", "NoArgs"),
    ("struct by value declared as a pointer", "ByValue(Record r,", "ByValue(const Record* r,", "ByValue"),
    ("struct of 6 bytes counted as 4", "uint8_t key;\n    uint8_t rfu;", "", "ByValue"),
]


@unittest.skipUnless(shutil.which(CC), f"{CC} is not installed")
class FixtureDll(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        dll = os.path.join(cls.tmp, "fixture.dll")
        subprocess.run([CC, "-O2", "-shared", "-Wl,--enable-stdcall-fixup", os.path.join(FIXTURE, "fixture.c"),
                        os.path.join(FIXTURE, "fixture.def"), "-o", dll], check=True)
        cls.exports = pe_text.read_exports(dll)
        cls.functions = pe_text.read_disassembly(dll)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def problems(self, header):
        return callconv.check(api_header.read_exports(header), self.exports, self.functions)

    def test_the_declarations_as_defined_pass(self):
        self.assertEqual(self.problems(RIGHT_HEADER), [])
        self.assertEqual(self.exports.names(), {"Two", "Plain", "ByValue", "NoArgs"})

    def test_a_wrong_declaration_fails(self):
        for what, right, wrong, name in WRONG_DECLARATIONS:
            with self.subTest(what):
                self.assertIn(right, RIGHT_HEADER)
                problems = self.problems(RIGHT_HEADER.replace(right, wrong))
                self.assertTrue(problems, "the check passed")
                self.assertTrue(all(p.startswith(name + ":") for p in problems), problems)

    def test_an_export_the_header_lacks_fails(self):
        problems = self.problems(RIGHT_HEADER.replace("CPL_EXPORT int CPL_CDECL Plain(int a);", ""))
        self.assertEqual(problems, ["Plain: exported but not declared in the header"])


def disassembly(*functions):
    """objdump -d text of (address, label, [instruction…]) functions, each
    instruction 4 bytes on."""
    lines = []
    for address, label, instructions in functions:
        lines += ["", f"{address:08x} <{label}>:"]
        lines += [f"{address + 4 * i:8x}:\t{text}" for i, text in enumerate(instructions)]
    return pe_text.parse_disassembly("\n".join(lines))


HEADER = "CPL_EXPORT int CPL_API F(int a, int b);"
EXPORTS = pe_text.ExportTable(0x10000000, {"F": 0x1000})

# Ways a function leaves, and whether F declared stdcall with 8 bytes passes.
LEAVING = [
    ("ret $8", True, [(0x10001000, "_F@8", ["mov 0x4(%esp),%eax", "ret    $0x8"])]),
    ("plain ret", False, [(0x10001000, "_F@8", ["ret"])]),
    ("one of two returns wrong", False, [(0x10001000, "_F@8", ["je 10001008 <_F@8+0x8>", "ret    $0x8", "ret"])]),
    ("through its cold part", True, [(0x10001000, "_F@8", ["jmp    10009000 <_F@8.cold>"]),
                                    (0x10009000, "_F@8.cold", ["ret    $0x8"])]),
    ("wrongly through its cold part", False, [(0x10001000, "_F@8", ["ret    $0x8"]),
                                              (0x10009000, "_F@8.cold", ["ret    $0x4"])]),
    ("by a tail call", True, [(0x10001000, "_F@8", ["jmp    10002000 <_G@8>"]),
                             (0x10002000, "_G@8", ["repz ret $0x8"])]),
    ("by a tail call that pops less", False, [(0x10001000, "_F@8", ["jmp    10002000 <_G@4>"]),
                                             (0x10002000, "_G@4", ["ret    $0x4"])]),
    ("never: nothing to check", False, [(0x10001000, "_F@8", ["jmp    *0x10005000"])]),
]


class Disassembly(unittest.TestCase):
    def test_every_way_out_counts(self):
        declared = api_header.read_exports(HEADER)
        for what, passes, functions in LEAVING:
            with self.subTest(what):
                problems = callconv.check(declared, EXPORTS, disassembly(*functions))
                self.assertEqual(problems == [], passes, problems)


class Header(unittest.TestCase):
    def test_argument_bytes(self):
        text = """
            #define KEY_SIZE 6
            typedef uint32_t Code;
            typedef struct Five { uint8_t a, b, c, d, e; } Five;
            typedef struct Padded { uint8_t a; uint32_t b; } Padded;
            typedef struct Keyed { uint8_t key[KEY_SIZE]; uint8_t n; } Keyed;
            CPL_EXPORT Code CPL_API A(Five f, uint8_t b);
            CPL_EXPORT Code CPL_API B(Padded p);
            CPL_EXPORT Code CPL_API C(Keyed k, const uint8_t data[16], uint64_t wide);
            CPL_EXPORT void CPL_CDECL D(uint32_t, char*);
        """
        got = {n: (e.convention, e.arg_bytes) for n, e in api_header.read_exports(text).items()}
        self.assertEqual(got, {"A": ("stdcall", 12), "B": ("stdcall", 8), "C": ("stdcall", 20),
                               "D": ("cdecl", 8)})

    def test_what_cannot_be_sized_is_an_error(self):
        for text in ["CPL_EXPORT int CPL_API A(Unknown u);",
                     "CPL_EXPORT int A(int a);",  # neither convention
                     "CPL_EXPORT int CPL_API A(void (*callback)(int));"]:
            with self.subTest(text):
                with self.assertRaises(api_header.HeaderError):
                    api_header.read_exports(text)


if __name__ == "__main__":
    unittest.main()
