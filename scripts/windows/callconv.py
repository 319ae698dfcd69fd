"""Checks from the machine code of a 32-bit DLL that every export cleans the
stack as the header declares it: a stdcall function returns with `ret $N`,
N the bytes of its arguments; a cdecl one returns with a plain `ret`.

A function may leave through its out-of-line ".cold" part or by a jump into
another function (a tail call); their returns count as its own.
"""

import re

from api_header import CDECL, STDCALL

_RET = re.compile(r"^(?:repz?\s+|bnd\s+)?ret[lw]?(?:\s+\$0x([0-9a-f]+))?\s*$")
_JUMP = re.compile(r"^jmp\s+([0-9a-f]+)\s+<")


def _returns(functions, by_label, start, seen):
    """The stack bytes popped by every return reachable from the function at
    start, and the tail jumps that could not be followed."""
    if start in seen:
        return set(), []
    seen.add(start)
    fn = functions[start]
    parts = [fn] + [functions[a] for a in by_label.get(fn.label + ".cold", [])]
    inside = {addr for part in parts for addr, _ in part.instructions}
    pops, unknown = set(), []
    for part in parts:
        for addr, text in part.instructions:
            m = _RET.match(text)
            if m:
                pops.add(int(m.group(1) or "0", 16))
                continue
            m = _JUMP.match(text)
            if m:
                target = int(m.group(1), 16)
                if target in inside:
                    continue
                if target in functions:
                    more, lost = _returns(functions, by_label, target, seen)
                    pops |= more
                    unknown += lost
                else:
                    unknown.append(f"{addr:x}: {text}")
    return pops, unknown


def check(declared, exports, functions):
    """Problems found, one text each; an empty list when all is well.

    declared: {name: api_header.Export}; exports: pe_text.ExportTable;
    functions: {address: pe_text.Function}."""
    by_label = {}
    for address, fn in functions.items():
        by_label.setdefault(fn.label, []).append(address)
    problems = []
    for name in sorted(exports.rva_by_name):
        if name not in declared:
            problems.append(f"{name}: exported but not declared in the header")
            continue
        decl = declared[name]
        address = exports.image_base + exports.rva_by_name[name]
        if address not in functions:
            problems.append(f"{name}: no function starts at its export address {address:x}")
            continue
        pops, unknown = _returns(functions, by_label, address, set())
        label = functions[address].label
        if not pops:
            problems.append(f"{name}: {label} has no return to check" +
                            (f" (leaves by {unknown[0]})" if unknown else ""))
            continue
        want = decl.arg_bytes if decl.convention == STDCALL else 0
        wrong = sorted(p for p in pops if p != want)
        if wrong:
            shown = ", ".join(f"ret ${p}" if p else "ret" for p in sorted(pops))
            expected = f"ret ${want}" if decl.convention == STDCALL and want else "ret"
            problems.append(f"{name}: declared {decl.convention} with {decl.arg_bytes} bytes of arguments, "
                            f"so {label} must end in '{expected}', but it ends in '{shown}'")
        # the decoration the compiler gave the definition tells the same story
        m = re.search(r"@(\d+)$", label)
        if decl.convention == CDECL and m:
            problems.append(f"{name}: declared cdecl but defined as stdcall ({label})")
        elif decl.convention == STDCALL and m and int(m.group(1)) != decl.arg_bytes:
            problems.append(f"{name}: declared with {decl.arg_bytes} bytes of arguments but defined as {label}")
    return problems
