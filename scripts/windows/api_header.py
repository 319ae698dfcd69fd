"""The exported functions of the public header, as a 32-bit Windows caller
sees them: the calling convention each one is declared with, and the bytes
its arguments take on the stack.

On i686 every argument takes a 4-byte slot, except a struct passed by value,
which takes its size rounded up to 4, and the 8-byte scalars, which take 8.
Whatever the reader cannot size is an error, never a guess.
"""

import re
from dataclasses import dataclass

STDCALL = "stdcall"
CDECL = "cdecl"

# Scalar sizes (and so alignments) on i686.
_SCALARS = {
    "char": 1, "signed char": 1, "unsigned char": 1, "int8_t": 1, "uint8_t": 1, "bool": 1, "_Bool": 1,
    "short": 2, "unsigned short": 2, "int16_t": 2, "uint16_t": 2,
    "int": 4, "unsigned": 4, "unsigned int": 4, "long": 4, "unsigned long": 4, "int32_t": 4, "uint32_t": 4,
    "float": 4, "size_t": 4, "intptr_t": 4, "uintptr_t": 4,
    "long long": 8, "unsigned long long": 8, "int64_t": 8, "uint64_t": 8, "double": 8,
}
_QUALIFIERS = {"const", "volatile", "struct", "signed"}
_POINTER = 4


class HeaderError(Exception):
    pass


@dataclass(frozen=True)
class Export:
    name: str
    convention: str   # STDCALL or CDECL
    arg_bytes: int    # what a stdcall function pops on return


@dataclass(frozen=True)
class _Layout:
    size: int
    align: int


def _strip(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return text


def _constants(text):
    found = {}
    for name, value in re.findall(r"^\s*#\s*define\s+(\w+)\s+(0[xX][0-9a-fA-F]+|\d+)[uUlL]*\s*$", text, re.M):
        found[name] = int(value, 0)
    return found


def _without_preprocessor(text):
    return "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))


class _Types:
    def __init__(self, text, constants):
        self.aliases = {}    # typedef name -> type text
        self.structs = {}    # struct or typedef name -> field text
        self.constants = constants
        for tag, body, name in re.findall(r"typedef\s+struct\s*(\w*)\s*\{(.*?)\}\s*(\w+)\s*;", text, re.S):
            self.structs[name] = body
            if tag:
                self.structs[tag] = body
        for tag, body in re.findall(r"(?<!typedef)\s+struct\s+(\w+)\s*\{(.*?)\}\s*;", text, re.S):
            self.structs.setdefault(tag, body)
        body_free = re.sub(r"\{.*?\}", "{}", text, flags=re.S)
        for target, name in re.findall(r"typedef\s+([\w\s]+?)\s+(\w+)\s*;", body_free):
            if not target.strip().startswith("struct"):
                self.aliases[name] = " ".join(target.split())

    def layout(self, type_text, seen=()):
        words = [w for w in type_text.split() if w not in _QUALIFIERS]
        name = " ".join(words)
        if name in _SCALARS:
            size = _SCALARS[name]
            return _Layout(size, size)
        if name in seen:
            raise HeaderError(f"the type {name} contains itself")
        if name in self.aliases:
            return self.layout(self.aliases[name], seen + (name,))
        if name in self.structs:
            return self._struct(name, self.structs[name], seen + (name,))
        raise HeaderError(f"cannot size the type '{type_text.strip()}'")

    def _struct(self, name, body, seen):
        offset, align = 0, 1
        for member in (m.strip() for m in body.split(";")):
            if not member:
                continue
            base, declarators = _split_member(member, name)
            for declarator in declarators:
                field = self._declarator(base, declarator, seen)
                offset = (offset + field.align - 1) // field.align * field.align + field.size
                align = max(align, field.align)
        return _Layout((offset + align - 1) // align * align, align)

    def _declarator(self, base, declarator, seen):
        if "*" in declarator:
            return _Layout(_POINTER, _POINTER)
        element = self.layout(base, seen)
        count = 1
        for dim in re.findall(r"\[([^\]]*)\]", declarator):
            dim = dim.strip()
            if dim in self.constants:
                count *= self.constants[dim]
            elif re.fullmatch(r"0[xX][0-9a-fA-F]+|\d+", dim):
                count *= int(dim, 0)
            else:
                raise HeaderError(f"cannot size the array [{dim}]")
        return _Layout(element.size * count, element.align)


def _split_member(member, struct_name):
    """'uint8_t a, b[4]' -> ('uint8_t', ['a', 'b[4]'])"""
    m = re.match(r"^((?:\w+\s+)*?\w+)\s*(\**\s*\w+.*)$", member, re.S)
    if not m:
        raise HeaderError(f"cannot read the member '{member}' of {struct_name}")
    return m.group(1), [d.strip() for d in m.group(2).split(",")]


def _argument_bytes(types, arg, function):
    arg = " ".join(arg.split())
    if "(" in arg:
        raise HeaderError(f"{function}: cannot read the argument '{arg}'")
    if "*" in arg or "[" in arg:
        return _POINTER
    words = [w for w in arg.split() if w not in _QUALIFIERS]
    # the last word is the argument's name unless the words without it are
    # not a type (an unnamed argument such as "uint32_t")
    candidates = [" ".join(words[:-1]), " ".join(words)] if len(words) > 1 else [" ".join(words)]
    for type_text in candidates:
        try:
            size = types.layout(type_text).size
        except HeaderError:
            continue
        return (size + 3) // 4 * 4
    raise HeaderError(f"{function}: cannot size the argument '{arg}'")


def read_exports(text):
    """{name: Export} for every function declared with CPL_EXPORT."""
    constants = _constants(text)
    clean = _without_preprocessor(_strip(text))
    types = _Types(clean, constants)
    exports = {}
    for decl in re.findall(r"\bCPL_EXPORT\b([^;]*);", clean):
        m = re.match(r"^(.*?)\b(\w+)\s*\((.*)\)\s*$", decl, re.S)
        if not m:
            raise HeaderError(f"cannot read the declaration '{' '.join(decl.split())}'")
        prefix, name, args = m.groups()
        words = prefix.split()
        if "CPL_API" in words:
            convention = STDCALL
        elif "CPL_CDECL" in words:
            convention = CDECL
        else:
            raise HeaderError(f"{name} is declared with neither CPL_API nor CPL_CDECL")
        args = args.strip()
        total = 0
        if args and args != "void":
            total = sum(_argument_bytes(types, a, name) for a in args.split(","))
        if name in exports:
            raise HeaderError(f"{name} is declared twice")
        exports[name] = Export(name, convention, total)
    return exports


def read_exports_file(path):
    with open(path, encoding="utf-8") as f:
        return read_exports(f.read())
