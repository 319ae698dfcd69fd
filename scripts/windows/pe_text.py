"""What the binutils tools print about a DLL, read back: the export table of
`objdump -p` and the functions of `objdump -d`."""

import re
import subprocess
from dataclasses import dataclass, field

OBJDUMP = "x86_64-w64-mingw32-objdump"   # reads PE files of both widths
OBJDUMP_I686 = "i686-w64-mingw32-objdump"


class PeError(Exception):
    pass


@dataclass
class ExportTable:
    image_base: int
    rva_by_name: dict    # name -> RVA

    def names(self):
        return set(self.rva_by_name)


def parse_exports(text):
    """The export table of `objdump -p` output."""
    base = re.search(r"^ImageBase\s+([0-9a-fA-F]+)", text, re.M)
    if not base:
        raise PeError("no ImageBase in the objdump -p output")
    rvas, names = {}, {}
    section = None
    for line in text.splitlines():
        if line.startswith("Export Address Table --"):
            section = "addresses"
            continue
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "names"
            continue
        if section and not line.strip():
            if section == "names":
                break
            continue
        if section == "addresses":
            # "[   5] +base[   6] 4010 Export RVA": indexed like the ordinal table
            m = re.match(r"\s*\[\s*(\d+)\]\s+\+base\[\s*\d+\]\s+([0-9a-fA-F]+)\s+Export RVA", line)
            if m:
                rvas[int(m.group(1))] = int(m.group(2), 16)
        elif section == "names":
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
            if m:
                names[m.group(2)] = int(m.group(1))
    table = {}
    for name, index in names.items():
        if index not in rvas:
            raise PeError(f"the export {name} has no address")
        table[name] = rvas[index]
    return ExportTable(int(base.group(1), 16), table)


def read_exports(dll):
    out = subprocess.run([OBJDUMP, "-p", dll], check=True, capture_output=True, text=True).stdout
    return parse_exports(out)


@dataclass
class Function:
    label: str
    address: int
    instructions: list = field(default_factory=list)   # (address, text)


def parse_disassembly(text):
    """{address: Function} of `objdump -d --no-show-raw-insn` output; every
    label starts a function that runs to the next label."""
    functions = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"^([0-9a-f]+) <([^>]+)>:$", line)
        if m:
            current = Function(m.group(2), int(m.group(1), 16))
            functions[current.address] = current
            continue
        m = re.match(r"^\s*([0-9a-f]+):\s+(.*\S)\s*$", line)
        if m and current is not None:
            current.instructions.append((int(m.group(1), 16), m.group(2)))
    return functions


def read_disassembly(dll):
    out = subprocess.run([OBJDUMP_I686, "-d", "--no-show-raw-insn", dll], check=True, capture_output=True,
                         text=True).stdout
    return parse_disassembly(out)
