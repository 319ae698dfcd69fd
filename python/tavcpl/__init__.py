"""The contactless card coupler from Python: ctypes over libtavcpl.

Every call takes and gives bytes; a result other than RCPL_Ok raises
TavcplError, which carries the result (a Result) and its name. Card, ticket
and SAM statuses are data: the calls hand them back beside what they read.

    with tavcpl.Coupler("/dev/ttyACM0") as coupler:
        print(coupler.version())
        card = coupler.hunt()
        answer = coupler.apdu(bytes.fromhex("00A40000023F00"))

The library keeps one open coupler per process: open one Coupler at a time.
TAVCPL_LIBRARY names the library file to load (default: libtavcpl.so.1 from
the library search path).
"""

import ctypes
import ctypes.util
import enum
import os
from collections import namedtuple

__all__ = [
    "Result", "TavcplError", "Coupler", "Card", "Reply", "library_version", "load_library",
]
__version__ = "1.0.0"

u8, u16, u32, i32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32
P = ctypes.POINTER


class Result(enum.IntEnum):
    """The result codes of every call."""
    RCPL_Ok = 0x8001
    RCPL_OpenCOMError = 0x8002
    RCPL_NoAnswer = 0x8003
    RCPL_CheckSum = 0x8004
    RCPL_Fail = 0x8005
    RCPL_CardNotFound = 0x8006
    RCPL_Timeout = 0x8008
    RCPL_DataWrong = 0x8009
    RCPL_Overflow = 0x800A
    RCPL_ErrorSAM = 0x800B
    RCPL_CPLNotFound = 0x800C
    RCPL_BadATR = 0x800D
    RCPL_TXError = 0x800E
    RCPL_SAMNotSelected = 0x8010
    RCPL_UnknowClassCommand = 0x8011
    RCPL_InvalidParameter = 0x8012


class TavcplError(Exception):
    """A call that did not return RCPL_Ok: .call, .result, .name."""

    def __init__(self, call, code):
        try:
            self.result = Result(code)
            self.name = self.result.name
        except ValueError:
            self.result = code
            self.name = "0x%04X" % code
        self.call = call
        super().__init__("%s: %s" % (call, self.name))


class SearchRecord(ctypes.Structure):
    _fields_ = [("CONT", u8), ("ISOB", u8), ("ISOA", u8), ("TICK", u8), ("INNO", u8)]


class SearchExtRecord(ctypes.Structure):
    _fields_ = [("CONT", u8), ("ISOB", u8), ("ISOA", u8), ("TICK", u8), ("INNO", u8), ("MIFARE", u8),
                ("MV4k", u8), ("MV5k", u8), ("MONO", u8), ("SRX", u8)]


class AccessRecord(ctypes.Structure):
    _fields_ = [("AccMode", u8), ("SID", u8), ("LID", u16), ("NKEY", u8), ("RFU", u8)]


# hunt protocol: (SearchExtRecord field, mask bit)
_HUNT = {
    "cont": ("CONT", 0x0001), "iso_b": ("ISOB", 0x0002), "iso_a": ("ISOA", 0x0004), "tick": ("TICK", 0x0008),
    "inno": ("INNO", 0x0010), "mifare": ("MIFARE", 0x0020), "mv4k": ("MV4k", 0x0040), "mv5k": ("MV5k", 0x0080),
    "mono": ("MONO", 0x0100), "srx": ("SRX", 0x0200),
}
NO_CARD = 0x6F

Card = namedtuple("Card", "type atr")
Card.__doc__ = "A card the hunt found: its type byte and its answer to reset (bytes)."
Reply = namedtuple("Reply", "data status")
Reply.__doc__ = "What a card command read and the card's (or ticket's, SAM's) status."

# name: (result type, argument types)
_PROTOTYPES = {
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
    "SelectFile": (u32, [u8, P(u8), u8, P(u8), P(u8)]),
    "ReadRecord": (u32, [AccessRecord, u8, u8, P(u8), P(u8)]),
    "UpdateRecord": (u32, [AccessRecord, u8, u8, P(u8), P(u8)]),
    "MIFARE_LoadReaderKeyIndex": (u32, [u8, P(u8), P(u8)]),
    "MIFARE_Authenticate": (u32, [u8, u8, u8, P(u8), P(u8), P(u8)]),
    "MIFARE_ReadBlock": (u32, [u8, P(u8), P(u8)]),
    "MIFARE_WriteBlock": (u32, [u8, P(u8), P(u8), P(u8)]),
    "DESFIRE_SelectApplication": (u32, [P(u8), P(u16)]),
    "DESFIRE_GetApplicationIDs": (u32, [u8, P(u8), P(u16), P(u8)]),
    "DESFIRE_GetFileID": (u32, [u8, P(u16), P(u8), P(u8)]),
    "DESFIRE_ReadData": (u32, [u8, u8, u16, u16, P(u16), P(u16), P(u8)]),
    "MFUL_Read": (u32, [u8, u8, P(u8), P(u8), P(u8)]),
    "MFUL_Write": (u32, [u8, u8, P(u8), P(u8), P(u8), P(u8)]),
    "VLT9B_List": (u32, [u8, P(u8), P(u8), P(u8)]),
    "SRX_Active": (u32, [P(u8), P(u8), P(u8)]),
    "SRX_ReadBlock": (u32, [u8, u8, u8, P(u8), P(u8), P(u8)]),
    "EMVCo_Contactless": (u32, [u8, P(u8), P(u8), P(u8), P(u8)]),
}

_lib = None


def load_library(path=None):
    """Loads the library once (path, else $TAVCPL_LIBRARY, else libtavcpl.so.1)."""
    global _lib
    if _lib is not None:
        return _lib
    path = path or os.environ.get("TAVCPL_LIBRARY")
    if not path:
        path = "libtavcpl.so.1"
        try:
            ctypes.CDLL(path)
        except OSError:
            path = ctypes.util.find_library("tavcpl") or path
    lib = ctypes.CDLL(path)
    for name, (restype, argtypes) in _PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    _lib = lib
    return lib


def _call(name, *args):
    rc = getattr(load_library(), name)(*args)
    if rc != Result.RCPL_Ok:
        raise TavcplError(name, rc)


def _in(data):
    data = bytes(data)
    return (u8 * max(len(data), 1)).from_buffer_copy(data or b"\0"), len(data)


def _out(size):
    return (u8 * size)()


def library_version():
    """The library's banner."""
    text = ctypes.create_string_buffer(41)
    load_library().CPL_VersionDLL(text)
    return text.value.decode("latin-1")


class Coupler:
    """The open coupler. A context manager: the coupler is closed at the end."""

    def __init__(self, port):
        _call("CPL_Open", os.fsencode(port))
        self._open = True

    def close(self):
        if self._open:
            self._open = False
            _call("CPL_Close")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # ---------------------------------------------------------- coupler
    def version(self):
        text = ctypes.create_string_buffer(256)
        _call("CPL_VersionCPL", text)
        return text.value.decode("latin-1")

    def set_timings(self, command_ms, search_ms):
        _call("CPL_SetTimings", command_ms, search_ms, 0)

    # ------------------------------------------------------ hunt and ISO
    def hunt(self, *protocols):
        """One hunt of the protocols named ("iso_a", "iso_b", "mifare", "srx",
        "tick", "inno", …; default ISO A, ISO B and MIFARE). None: no card."""
        record = SearchExtRecord()
        mask = 0
        for p in protocols or ("iso_a", "iso_b", "mifare"):
            field, bit = _HUNT[p]
            setattr(record, field, 1)
            mask |= bit
        com, length, atr = u8(NO_CARD), u32(0), _out(256)
        try:
            _call("CPL_SearchCardExt", ctypes.byref(record), mask, 0, 0, ctypes.byref(com), ctypes.byref(length), atr)
        except TavcplError as e:
            if e.result == Result.RCPL_CardNotFound:
                return None
            raise
        if com.value == NO_CARD:
            return None
        return Card(com.value, bytes(atr[:min(length.value, 255)]))

    def card_end(self):
        _call("CPL_CardEnd")

    def apdu(self, command):
        """One APDU to the card; the answer with its status word."""
        buf, n = _in(command)
        if n <= 250:
            answer, length = _out(256), u32(0)
            _call("CPL_ISOCommand", buf, n, answer, ctypes.byref(length))
            return bytes(answer[:min(length.value, 255)])
        status, low, high, answer = u8(), u8(), u8(), _out(600)
        _call("CPL_ISOCommandExt", n & 0xFF, n >> 8, buf, ctypes.byref(status), ctypes.byref(low),
              ctypes.byref(high), answer)
        return bytes(answer[:min(low.value | high.value << 8, 589)])

    # -------------------------------------------------------------- SAM
    def sam_reset(self, slot=1):
        """Selects SAM slot `slot`, resets the SAM, returns its ATR."""
        _call("CPL_SelectSAM", slot, 0)
        atr, length = _out(256), u32(0)
        _call("CPL_ResetSAM", atr, ctypes.byref(length))
        return bytes(atr[:min(length.value, 255)])

    def sam_apdu(self, command):
        buf, n = _in(command)
        answer, length = _out(256), u32(0)
        _call("CPL_ISOCommandSAM", buf, n, answer, ctypes.byref(length))
        return bytes(answer[:min(length.value, 255)])

    # ---------------------------------------------------------- Calypso
    def calypso_select(self, path, mode=0x08):
        """Selects a file by path (mode 0x08); data: the 250 response bytes
        (the coupler does not say how many the card gave)."""
        buf, n = _in(path)
        response, status = _out(250), _out(3)
        _call("SelectFile", mode, buf, n, response, status)
        return Reply(bytes(response), bytes(status))

    def calypso_read_record(self, sid, record, length=29):
        data, status = _out(250), _out(3)
        _call("ReadRecord", AccessRecord(SID=sid), record, 0, data, status)
        return Reply(bytes(data[:length]), bytes(status))

    def calypso_update_record(self, sid, record, data):
        buf, n = _in(data)
        status = _out(3)
        _call("UpdateRecord", AccessRecord(SID=sid), record, n, buf, status)
        return bytes(status)

    # ---------------------------------------------------- MIFARE Classic
    def mifare_load_key(self, slot, key):
        """Writes a 6-byte key into the coupler's key store slot; the card status."""
        buf, n = _in(key)
        if n != 6:
            raise ValueError("a MIFARE key has 6 bytes")
        status = u8()
        _call("MIFARE_LoadReaderKeyIndex", slot, buf, ctypes.byref(status))
        return status.value

    def mifare_authenticate(self, sector, slot, key_b=False):
        """The card status of the authentication (0: done) and its serial."""
        card_type, serial, status = u8(), _out(4), u8()
        _call("MIFARE_Authenticate", sector, 0x0B if key_b else 0x0A, slot, ctypes.byref(card_type), serial,
              ctypes.byref(status))
        return Reply(bytes(serial), status.value)

    def mifare_read_block(self, block):
        data, status = _out(16), u8()
        _call("MIFARE_ReadBlock", block, data, ctypes.byref(status))
        return Reply(bytes(data), status.value)

    def mifare_write_block(self, block, data):
        buf, n = _in(data)
        if n != 16:
            raise ValueError("a MIFARE block has 16 bytes")
        echoed, status = _out(16), u8()
        _call("MIFARE_WriteBlock", block, buf, echoed, ctypes.byref(status))
        return Reply(bytes(echoed), status.value)

    # ---------------------------------------------------------- DESFire
    def desfire_select_application(self, aid):
        buf, n = _in(aid)
        if n != 3:
            raise ValueError("a DESFire application identifier has 3 bytes")
        status = u16()
        _call("DESFIRE_SelectApplication", buf, ctypes.byref(status))
        return status.value

    def desfire_application_ids(self):
        """The card's application identifiers (3 bytes each) and its status."""
        length, status, ids = u8(), u16(), _out(256)
        _call("DESFIRE_GetApplicationIDs", 0, ctypes.byref(length), ctypes.byref(status), ids)
        # the answer length counts two status bytes and a count ahead of the identifiers
        count = min(max(length.value - 3, 0) // 3, 84)
        return Reply([bytes(ids[3 * i:3 * i + 3]) for i in range(count)], status.value)

    def desfire_file_ids(self):
        status, count, ids = u16(), u8(), _out(32)
        _call("DESFIRE_GetFileID", 32, ctypes.byref(status), ctypes.byref(count), ids)
        return Reply(bytes(ids[:min(count.value, 32)]), status.value)

    def desfire_read_data(self, file, offset=0, length=0, comm_mode=0):
        status, read, data = u16(), u16(), _out(600)
        _call("DESFIRE_ReadData", file, comm_mode, offset, length, ctypes.byref(status), ctypes.byref(read), data)
        return Reply(bytes(data[:min(read.value, 600)]), status.value)

    # ------------------------------------------------------- Ultralight
    def ultralight_read(self, page, last_page=0):
        """Four pages from `page` (or up to last_page); the tag status (0: done)."""
        status, length, data = u8(), u8(), _out(256)
        _call("MFUL_Read", page, last_page, ctypes.byref(status), ctypes.byref(length), data)
        return Reply(bytes(data[:min(length.value, 250)]), status.value)

    def ultralight_write(self, page, data):
        buf, n = _in(data)
        status, length, answer = u8(), u8(), _out(256)
        _call("MFUL_Write", page, n, buf, ctypes.byref(status), ctypes.byref(length), answer)
        return status.value

    # ---------------------------------------------------------- tickets
    def ticket_list(self):
        """The serial numbers (2 bytes each) of the listed memory tickets."""
        count, serials, status = u8(), _out(250), u8()
        _call("VLT9B_List", 0, ctypes.byref(count), serials, ctypes.byref(status))
        n = min(count.value, 125)
        return Reply([bytes(serials[2 * i:2 * i + 2]) for i in range(n)], status.value)

    def srx_activate(self):
        """The SRx ticket's chip type (the layout its blocks follow) and status."""
        status, chip, data = u8(), u8(), _out(254)
        _call("SRX_Active", ctypes.byref(status), ctypes.byref(chip), data)
        return Reply(chip.value, status.value)

    def srx_read_blocks(self, block, count, chip_type):
        counted, status, data = u8(), u8(), _out(256)
        _call("SRX_ReadBlock", block, count, chip_type, ctypes.byref(counted), ctypes.byref(status), data)
        return Reply(bytes(data[:max(min(counted.value, 255) - 1, 0)]), status.value)

    def emv(self, operation, parameters=b"\0" * 8):
        """One operation of the coupler's EMVCo terminal: (answer, status)."""
        buf, _ = _in(bytes(parameters).ljust(8, b"\0"))
        status, length, answer = u8(), u8(), _out(256)
        _call("EMVCo_Contactless", operation, buf, ctypes.byref(status), ctypes.byref(length), answer)
        return Reply(bytes(answer[:length.value]), status.value)
