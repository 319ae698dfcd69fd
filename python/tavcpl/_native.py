"""The library's structures and prototypes, and how the library is found."""

import ctypes
import ctypes.util
import os
import sys
import types

u8, u16, u32, i32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32
P = ctypes.POINTER


class SearchExtRecord(ctypes.Structure):
    _fields_ = [("CONT", u8), ("ISOB", u8), ("ISOA", u8), ("TICK", u8), ("INNO", u8), ("MIFARE", u8),
                ("MV4k", u8), ("MV5k", u8), ("MONO", u8), ("SRX", u8)]


class AccessRecord(ctypes.Structure):
    _fields_ = [("AccMode", u8), ("SID", u8), ("LID", u16), ("NKEY", u8), ("RFU", u8)]


# name: (result type, argument types), as include/tavcpl.h declares them
PROTOTYPES = {
    # couplers: a handle of its own for each Coupler, and the calling thread's binding to it
    "tavcpl_coupler_new": (ctypes.c_void_p, []),
    "tavcpl_coupler_free": (None, [ctypes.c_void_p]),
    "tavcpl_use": (ctypes.c_void_p, [ctypes.c_void_p]),
    "CPL_Open": (u32, [ctypes.c_char_p]),
    "CPL_Close": (u32, []),
    "CPL_VersionCPL": (u32, [ctypes.c_char_p]),
    "CPL_VersionDLL": (u32, [ctypes.c_char_p]),
    "CPL_SetTimings": (u32, [i32, i32, i32]),
    "CPL_SearchCardExt": (u32, [P(SearchExtRecord), u32, u8, u8, P(u8), P(u32), P(u8)]),
    "CPL_CardEnd": (u32, []),
    "CPL_ISOCommand": (u32, [P(u8), u32, P(u8), P(u32)]),
    "CPL_ISOCommandExt": (u32, [u8, u8, P(u8), P(u8), P(u8), P(u8), P(u8)]),
    "CPL_SelectSAM": (u32, [u8, u8]),
    "CPL_ResetSAM": (u32, [P(u8), P(u32)]),
    "CPL_ISOCommandSAM": (u32, [P(u8), u32, P(u8), P(u32)]),
    # Calypso
    "SelectFile": (u32, [u8, P(u8), u8, P(u8), P(u8)]),
    "ReadRecord": (u32, [AccessRecord, u8, u8, P(u8), P(u8)]),
    "UpdateRecord": (u32, [AccessRecord, u8, u8, P(u8), P(u8)]),
    "Increase": (u32, [AccessRecord, u8, u32, P(u32), P(u8)]),
    "Decrease": (u32, [AccessRecord, u8, u32, P(u32), P(u8)]),
    "GetEPStatus_LQ62": (u32, [AccessRecord, u8, P(u32), P(u8), P(u8)]),
    "VerifyPIN": (u32, [AccessRecord, P(u8), P(u8)]),
    # MIFARE Classic
    "MIFARE_LoadReaderKeyIndex": (u32, [u8, P(u8), P(u8)]),
    "MIFARE_Authenticate": (u32, [u8, u8, u8, P(u8), P(u8), P(u8)]),
    "MIFARE_ReadBlock": (u32, [u8, P(u8), P(u8)]),
    "MIFARE_WriteBlock": (u32, [u8, P(u8), P(u8), P(u8)]),
    "MIFARE_ReadSector": (u32, [u8, u8, u8, P(u8), P(u8), P(u8), P(u8)]),
    "MIFARE_SAMNXP_Authenticate": (u32, [u8, u8, u8, u8, u8, u8, P(u8), P(u16)]),
    "MIFARE_SAMNXP_ReadBlock": (u32, [u8, P(u8), P(u16), P(u8)]),
    "MIFARE_SAMNXP_WriteBlock": (u32, [u8, P(u8), P(u8), P(u16), P(u8)]),
    # DESFire
    "DESFIRE_SelectApplication": (u32, [P(u8), P(u16)]),
    "DESFIRE_GetApplicationIDs": (u32, [u8, P(u8), P(u16), P(u8)]),
    "DESFIRE_GetFileID": (u32, [u8, P(u16), P(u8), P(u8)]),
    "DESFIRE_ReadData": (u32, [u8, u8, u16, u16, P(u16), P(u16), P(u8)]),
    # Ultralight
    "MFUL_Read": (u32, [u8, u8, P(u8), P(u8), P(u8)]),
    "MFUL_Write": (u32, [u8, u8, P(u8), P(u8), P(u8), P(u8)]),
    "MFULEV1_PasswordAuthenticate": (u32, [P(u8), P(u8), P(u8)]),
    "MFULEV1_ReadCounter": (u32, [u8, P(u8), P(u32)]),
    "MFULEV1_IncrementCounter": (u32, [u8, u32, P(u8)]),
    # memory tickets, SRx, EMVCo
    "VLT9B_List": (u32, [u8, P(u8), P(u8), P(u8)]),
    "VLT9B_Select": (u32, [P(u8), P(u8), P(u8)]),
    "VLT9B_Read": (u32, [u8, u8, P(u8), P(u8)]),
    "VLT9B_Update": (u32, [u8, u8, P(u8), P(u8), P(u8)]),
    "VLT9B_Halt": (u32, [u8, P(u8)]),
    "SRX_Active": (u32, [P(u8), P(u8), P(u8)]),
    "SRX_ReadBlock": (u32, [u8, u8, u8, P(u8), P(u8), P(u8)]),
    "SRX_WriteBlock": (u32, [u8, u8, P(u8), u8, P(u8), P(u8), P(u8)]),
    "SRX_Release": (u32, [u8, P(u8)]),
    "EMVCo_Contactless": (u32, [u8, P(u8), P(u8), P(u8), P(u8)]),
}

# The exports of the C calling convention (CPL_CDECL); the others are
# __stdcall on 32-bit Windows (CPL_API), the same convention elsewhere.
CDECL = {"MFUL_Read", "MFUL_Write", "MFULEV1_PasswordAuthenticate", "MFULEV1_ReadCounter",
         "MFULEV1_IncrementCounter"}

_DEFAULT_NAME = "tavcpl.dll" if sys.platform == "win32" else "libtavcpl.so.1"
_lib = None
_path = None


def load_library(path=None):
    """Loads the library once and gives its exports, each with the
    prototype and the calling convention of include/tavcpl.h.

    The first of: `path`, the file $TAVCPL_LIBRARY names, libtavcpl.so.1 as
    the system's loader finds it (LD_LIBRARY_PATH, the loader cache), what
    ctypes.util.find_library("tavcpl") finds. A second call with another
    path raises RuntimeError: a process holds one copy of the library."""
    global _lib, _path
    wanted = path or os.environ.get("TAVCPL_LIBRARY") or None
    if _lib is not None:
        if path and os.path.abspath(path) != _path:
            raise RuntimeError("the library is already loaded from %s" % _path)
        return _lib
    if wanted:
        lib = ctypes.CDLL(os.path.abspath(wanted))
        _path = os.path.abspath(wanted)
    else:
        try:
            lib = ctypes.CDLL(_DEFAULT_NAME)
            _path = _DEFAULT_NAME
        except OSError:
            found = ctypes.util.find_library("tavcpl")
            if not found:
                raise OSError("cannot find %s: install the library, put its folder on LD_LIBRARY_PATH "
                              "or name the file in $TAVCPL_LIBRARY" % _DEFAULT_NAME) from None
            lib = ctypes.CDLL(found)
            _path = found
    # on 32-bit Windows the same file again, for the __stdcall exports
    stdcall = ctypes.WinDLL(_path) if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4 else lib
    exports = {}
    for name, (restype, argtypes) in PROTOTYPES.items():
        fn = getattr(lib if name in CDECL else stdcall, name)
        fn.restype = restype
        fn.argtypes = argtypes
        exports[name] = fn
    # the prototyped exports only: a call the table lacks is an AttributeError, not a guess
    _lib = types.SimpleNamespace(**exports)
    return _lib


def library_path():
    """Where the loaded library came from (None before it is loaded)."""
    return _path
