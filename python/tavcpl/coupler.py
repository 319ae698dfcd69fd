"""The open coupler and its calls, bytes in and bytes out."""

import ctypes
import operator
import os
import threading
from collections import namedtuple

from . import _native
from ._native import AccessRecord, SearchExtRecord, u8, u16, u32
from ._ports import open_failure
from .errors import OpenError, Result, TavcplError

# hunt protocol: (SearchExtRecord field, SearchMask bit)
HUNT_PROTOCOLS = {
    "cont": ("CONT", 0x0001), "iso_b": ("ISOB", 0x0002), "iso_a": ("ISOA", 0x0004), "tick": ("TICK", 0x0008),
    "inno": ("INNO", 0x0010), "mifare": ("MIFARE", 0x0020), "mv4k": ("MV4k", 0x0040), "mv5k": ("MV5k", 0x0080),
    "mono": ("MONO", 0x0100), "srx": ("SRX", 0x0200),
}
NO_CARD = 0x6F
KEY_A, KEY_B = 0x0A, 0x0B

Card = namedtuple("Card", "type atr")
Card.__doc__ = "A card the hunt found: its type byte and its answer to reset (bytes)."
Reply = namedtuple("Reply", "data status")
Reply.__doc__ = ("What a card command gave and the status of the card, ticket or SAM, which is data: a "
                 "refusal still returns a Reply.")


def _integer_range(ctype):
    """The values an integer argument type holds, or None for any other type."""
    if not (isinstance(ctype, type) and issubclass(ctype, ctypes._SimpleCData)) or ctype._type_ not in "bBhHiIlLqQ":
        return None
    bits = 8 * ctypes.sizeof(ctype)
    if ctype(-1).value < 0:
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


def _check_widths(name, args):
    """The last guard before a flat call: an integer its C parameter cannot
    hold is refused, since ctypes would keep its low bits only. The calls
    check their arguments by name before they come here."""
    for position, (value, ctype) in enumerate(zip(args, _native.PROTOTYPES[name][1]), 1):
        if isinstance(value, int):
            bounds = _integer_range(ctype)
            if bounds is not None and not bounds[0] <= value <= bounds[1]:
                raise ValueError("%s takes %d to %d as argument %d, not %d" % (name, bounds[0], bounds[1],
                                                                              position, value))


def _run(lib, previous, name, args):
    """One flat call on the coupler the calling thread was just bound to; the
    thread's binding `previous` is put back after it. The library releases
    the interpreter while it runs."""
    try:
        rc = getattr(lib, name)(*args)
    finally:
        lib.tavcpl_use(previous)
    if rc != Result.RCPL_Ok:
        raise TavcplError(name, rc)


# ------------------------------------------------------ argument checks
# Every argument is checked by its name against what the C call takes and
# what its documentation bounds it to, before anything is sent: nothing is
# cut, wrapped or converted on the way.

U8, U16, U24, I32_MAX = 0xFF, 0xFFFF, 0xFFFFFF, 0x7FFFFFFF


def _integer(name, value, low=0, high=U8):
    """`value` as an int from low to high: TypeError for what is no integer
    (a bool or a str included), ValueError outside the range."""
    if isinstance(value, bool):
        raise TypeError("%s must be an integer, not bool" % name)
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__)) from None
    if not low <= value <= high:
        raise ValueError("%s must be %d to %d, not %d" % (name, low, high, value))
    return value


def _flag(name, value):
    """A yes or no: a bool, or the integer 0 or 1."""
    if isinstance(value, bool):
        return value
    return bool(_integer(name, value, 0, 1))


def _bytes(name, data, low, high, unit=1, units="blocks"):
    """A bytes-like argument (bytes, bytearray, memoryview...) of low to high
    bytes, whole units of `unit` bytes: a ctypes copy of it and its length.
    An int, a str or a list is refused: bytes(5) would be five zero bytes."""
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("%s must be bytes-like (bytes, bytearray, memoryview), not %s"
                        % (name, type(data).__name__)) from None
    with view:
        n = view.nbytes
        if not low <= n <= high or n % unit:
            if low == high:
                wanted = "%d bytes" % low
            else:
                wanted = "%d to %d bytes" % (low, high)
            if unit > 1:
                wanted += " in whole %s of %d" % (units, unit)
            raise ValueError("%s takes %s, not %d" % (name, wanted, n))
        try:
            # copied straight from the caller's buffer: no other copy of a key is left behind
            buf = (u8 * n).from_buffer_copy(view) if n else (u8 * 1)()
        except (BufferError, ValueError):
            raise TypeError("%s must be a contiguous buffer" % name) from None
    return buf, n


def _out(size):
    return (u8 * size)()


def _access(sid=0):
    return AccessRecord(SID=_integer("sid", sid))


# SRx layouts by chip type: (last block, the system block's number or None,
# the most blocks one call takes, block size); other types are not checked
# by the library and take 4-byte blocks, as many as fit.
_SRX_LAYOUTS = {0: (15, None, 16, 2), 1: (15, 0xFF, 16, 4), 2: (127, 0xFF, 60, 4)}
_SRX_UNCHECKED = (U8, None, U8, 4)
_SRX_WRITE_MAX = 250  # data bytes of one block write


def _srx_layout(chip_type, block):
    """Checks a chip type and a first block against the type's layout:
    (chip type, block, the most blocks one call takes, the block size)."""
    chip_type = _integer("chip_type", chip_type)
    last, system, most, size = _SRX_LAYOUTS.get(chip_type, _SRX_UNCHECKED)
    block = _integer("block", block)
    if block > last and block != system:
        raise ValueError("block must be 0 to %d%s for chip type %d, not %d"
                         % (last, "" if system is None else " or %d" % system, chip_type, block))
    return chip_type, block, most, size


def library_version():
    """The library's banner (no coupler need be open)."""
    text = ctypes.create_string_buffer(41)
    _native.load_library().CPL_VersionDLL(text)
    return text.value.decode("latin-1")


class Coupler:
    """An open coupler; a context manager that closes it at the end.

    Each Coupler drives a coupler of its own: several may be open at once,
    in one thread or in several, and calls on different Couplers run side by
    side. A call binds the calling thread to this coupler for its duration
    and then gives the thread back the binding it had, so flat calls made
    outside the Coupler keep going where they went. `library` names the
    library file (see load_library).

    Every argument is checked before anything is sent: a value out of the
    call's range raises ValueError, a value of the wrong type TypeError, both
    naming the argument. Bytes go in as bytes-like objects (bytes, bytearray,
    memoryview) and come out as bytes."""

    _handle = None  # the library's coupler while open; None once closed (or never opened)

    def __init__(self, port, library=None):
        try:
            name = os.fsencode(port)
        except TypeError:
            raise TypeError("port must be a str, bytes or path, not %s" % type(port).__name__) from None
        if not name:
            raise ValueError("port must not be empty")
        if b"\0" in name:
            raise ValueError("port must not hold a NUL character")
        lib = _native.load_library(library)
        handle = lib.tavcpl_coupler_new()
        if not handle:
            raise MemoryError("tavcpl_coupler_new: no memory for a coupler")
        try:
            _run(lib, lib.tavcpl_use(handle), "CPL_Open", (name,))
        except TavcplError as e:
            lib.tavcpl_coupler_free(handle)
            shown = os.fsdecode(name)
            raise OpenError(e.result, shown, *open_failure(shown)) from None
        except BaseException:
            lib.tavcpl_coupler_free(handle)
            raise
        self._lib = lib
        self._lock = threading.Lock()  # guards _handle: no call binds it once close has taken it
        self._handle = handle

    def close(self):
        """Closes the coupler and frees it; calls made after raise
        RCPL_OpenCOMError. A second close does nothing."""
        if self._handle is None:
            return
        with self._lock:
            handle, self._handle = self._handle, None
        if handle is None:
            return
        try:
            _run(self._lib, self._lib.tavcpl_use(handle), "CPL_Close", ())
        finally:
            # waits for a call another thread still has on it
            self._lib.tavcpl_coupler_free(handle)

    def __del__(self):
        try:
            self.close()
        except TavcplError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _call(self, name, *args):
        _check_widths(name, args)
        if self._handle is None:
            raise TavcplError(name, Result.RCPL_OpenCOMError)
        with self._lock:
            handle = self._handle
            if handle is None:
                raise TavcplError(name, Result.RCPL_OpenCOMError)
            previous = self._lib.tavcpl_use(handle)
        _run(self._lib, previous, name, args)

    # ---------------------------------------------------------- coupler
    def version(self):
        """The coupler's version text."""
        text = ctypes.create_string_buffer(256)
        self._call("CPL_VersionCPL", text)
        return text.value.decode("latin-1")

    def set_timings(self, command_ms, search_ms):
        """The reply waits of card commands and of hunts, in milliseconds
        (0 to 2147483647)."""
        self._call("CPL_SetTimings", _integer("command_ms", command_ms, 0, I32_MAX),
                   _integer("search_ms", search_ms, 0, I32_MAX), 0)

    # ------------------------------------------------------ hunt and ISO
    def hunt(self, *protocols):
        """One hunt for a card of the protocols named (keys of HUNT_PROTOCOLS:
        "iso_a", "iso_b", "mifare", "srx", "tick", "inno", …; default ISO A,
        ISO B and MIFARE). The Card, or None when the field is empty."""
        record = SearchExtRecord()
        mask = 0
        for p in protocols or ("iso_a", "iso_b", "mifare"):
            if not isinstance(p, str):
                raise TypeError("protocols are names such as 'iso_a', not %s" % type(p).__name__)
            if p not in HUNT_PROTOCOLS:
                raise ValueError("protocols: no hunt protocol named %r (known: %s)" % (p, ", ".join(HUNT_PROTOCOLS)))
            field, bit = HUNT_PROTOCOLS[p]
            setattr(record, field, 1)
            mask |= bit
        com, length, atr = u8(NO_CARD), u32(0), _out(256)
        try:
            self._call("CPL_SearchCardExt", ctypes.byref(record), mask, 0, 0, ctypes.byref(com), ctypes.byref(length),
                       atr)
        except TavcplError as e:
            if e.result == Result.RCPL_CardNotFound:
                return None
            raise
        if com.value == NO_CARD:
            return None
        return Card(com.value, bytes(atr[:min(length.value, 255)]))

    def card_end(self):
        """Releases the card (the field is switched off and on)."""
        self._call("CPL_CardEnd")

    def apdu(self, command):
        """One APDU of 1 to 589 bytes to the card, in the short frame up to
        250 bytes and in the long one above; the answer with its status word."""
        buf, n = _bytes("command", command, 1, 589)
        if n <= 250:
            answer, length = _out(256), u32(0)
            self._call("CPL_ISOCommand", buf, n, answer, ctypes.byref(length))
            return bytes(answer[:min(length.value, 255)])
        status, low, high, answer = u8(), u8(), u8(), _out(600)
        self._call("CPL_ISOCommandExt", n & 0xFF, n >> 8, buf, ctypes.byref(status), ctypes.byref(low),
                   ctypes.byref(high), answer)
        return bytes(answer[:min(low.value | high.value << 8, 589)])

    # -------------------------------------------------------------- SAM
    def sam_reset(self, slot=1):
        """Selects SAM slot `slot` (0 to 255; the coupler's slots are
        numbered from 1) and resets its SAM: the SAM's ATR."""
        self._call("CPL_SelectSAM", _integer("slot", slot), 0)
        atr, length = _out(256), u32(0)
        self._call("CPL_ResetSAM", atr, ctypes.byref(length))
        return bytes(atr[:min(length.value, 255)])

    def sam_apdu(self, command):
        """One APDU (1 to 250 bytes) to the selected SAM; its answer."""
        buf, n = _bytes("command", command, 1, 250)
        answer, length = _out(256), u32(0)
        self._call("CPL_ISOCommandSAM", buf, n, answer, ctypes.byref(length))
        return bytes(answer[:min(length.value, 255)])

    # ---------------------------------------------------------- Calypso
    # The status of a Calypso command: three bytes, 00 90 00 when the card
    # did the work. sid is a file's short identifier, a byte.
    def calypso_select(self, path, mode=0x08):
        """Selects a file by its path (1 to 250 bytes) from the master file
        (mode 0x08). data: the 250 response bytes (the coupler does not say
        how many the card gave; a file's description is the first 7)."""
        buf, n = _bytes("path", path, 1, 250)
        response, status = _out(250), _out(3)
        self._call("SelectFile", _integer("mode", mode), buf, n, response, status)
        return Reply(bytes(response), bytes(status))

    def calypso_read_record(self, sid, record, length=29):
        """Record `record` (0 to 255) of the file with short identifier `sid`;
        data: its first `length` bytes (1 to 250; a Calypso record holds 29)."""
        access, record, length = _access(sid), _integer("record", record), _integer("length", length, 1, 250)
        data, status = _out(250), _out(3)
        self._call("ReadRecord", access, record, 0, data, status)
        return Reply(bytes(data[:length]), bytes(status))

    def calypso_update_record(self, sid, record, data):
        """Writes record `record` (0 to 255) of file `sid` with 1 to 244
        bytes: the card's status."""
        access, record = _access(sid), _integer("record", record)
        buf, n = _bytes("data", data, 1, 244)
        status = _out(3)
        self._call("UpdateRecord", access, record, n, buf, status)
        return bytes(status)

    def calypso_increase(self, sid, counter, value):
        """Adds `value` (0 to 0xFFFFFF) to counter `counter` (0 to 255) of
        counter file `sid`: Reply(new value, status)."""
        return self._counter("Increase", sid, counter, value)

    def calypso_decrease(self, sid, counter, value):
        """Takes `value` (0 to 0xFFFFFF) from a counter: Reply(new value, status)."""
        return self._counter("Decrease", sid, counter, value)

    def _counter(self, call, sid, counter, value):
        access, counter, value = _access(sid), _integer("counter", counter), _integer("value", value, 0, U24)
        new, status = u32(), _out(3)
        self._call(call, access, counter, value, ctypes.byref(new), status)
        return Reply(new.value, bytes(status))

    def calypso_purse_balance(self):
        """The purse: Reply(balance, status)."""
        balance, purse, status = u32(), _out(22), _out(3)
        self._call("GetEPStatus_LQ62", _access(), 0, ctypes.byref(balance), purse, status)
        return Reply(balance.value, bytes(status))

    def calypso_verify_pin(self, pin):
        """Presents the 4-byte PIN (plain): the card's status, 00 63 Cx with
        x tries left after a wrong one. The PIN never reaches the trace log."""
        buf, _ = _bytes("pin", pin, 4, 4)
        status = _out(3)
        try:
            self._call("VerifyPIN", _access(), buf, status)
        finally:
            ctypes.memset(buf, 0, 4)
        return bytes(status)

    # ---------------------------------------------------- MIFARE Classic
    # The card status of these calls is 0 when the card did the work.
    # Sectors are 0 to 39, blocks 0 to 255, key store slots 0 to 31.
    def mifare_load_key(self, slot, key):
        """Writes a 6-byte key into slot `slot` (0 to 31) of the coupler's key
        store: the status. The slot keeps it: on a coupler in service a slot
        may hold a key someone else provisioned."""
        slot = _integer("slot", slot, 0, 31)
        buf, _ = _bytes("key", key, 6, 6)
        status = u8()
        try:
            self._call("MIFARE_LoadReaderKeyIndex", slot, buf, ctypes.byref(status))
        finally:
            ctypes.memset(buf, 0, 6)
        return status.value

    def mifare_authenticate(self, sector, slot, key_b=False):
        """Authenticates `sector` with key A (or B) of a key store slot:
        Reply(the card's 4-byte serial number, status)."""
        sector, slot = _integer("sector", sector, 0, 39), _integer("slot", slot, 0, 31)
        key = KEY_B if _flag("key_b", key_b) else KEY_A
        card_type, serial, status = u8(), _out(4), u8()
        self._call("MIFARE_Authenticate", sector, key, slot, ctypes.byref(card_type), serial, ctypes.byref(status))
        return Reply(bytes(serial), status.value)

    def mifare_read_block(self, block):
        """One 16-byte block of an authenticated sector."""
        block = _integer("block", block)
        data, status = _out(16), u8()
        self._call("MIFARE_ReadBlock", block, data, ctypes.byref(status))
        return Reply(bytes(data), status.value)

    def mifare_read_sector(self, sector, slot, key_b=False):
        """Authenticates and reads the first four blocks of a sector:
        Reply(64 bytes, status)."""
        sector, slot = _integer("sector", sector, 0, 39), _integer("slot", slot, 0, 31)
        key = KEY_B if _flag("key_b", key_b) else KEY_A
        card_type, serial, data, status = u8(), _out(4), _out(64), u8()
        self._call("MIFARE_ReadSector", sector, key, slot, ctypes.byref(card_type), serial, data, ctypes.byref(status))
        return Reply(bytes(data), status.value)

    def mifare_write_block(self, block, data):
        """Writes 16 bytes to a block: Reply(the bytes the card holds, status)."""
        block = _integer("block", block)
        buf, _ = _bytes("data", data, 16, 16)
        echoed, status = _out(16), u8()
        self._call("MIFARE_WriteBlock", block, buf, echoed, ctypes.byref(status))
        return Reply(bytes(echoed), status.value)

    # With the keys in the coupler's NXP SAM no key travels; the status is the
    # pair (card status, SAM status), (0, 0x9000) when both did the work.
    def mifare_sam_authenticate(self, entry, block, key_b=False, version=0):
        """Authenticates the sector of `block` with key A (or B) of SAM key
        entry `entry` (a byte) in its version `version` (a byte): the status pair."""
        entry, version, block = _integer("entry", entry), _integer("version", version), _integer("block", block)
        key = KEY_B if _flag("key_b", key_b) else KEY_A
        card, sam = u8(), u16()
        self._call("MIFARE_SAMNXP_Authenticate", entry, version, key, block, 0, 0, ctypes.byref(card),
                   ctypes.byref(sam))
        return (card.value, sam.value)

    def mifare_sam_read_block(self, block):
        """One 16-byte block after mifare_sam_authenticate: Reply(data, status pair)."""
        block = _integer("block", block)
        card, sam, data = u8(), u16(), _out(16)
        self._call("MIFARE_SAMNXP_ReadBlock", block, ctypes.byref(card), ctypes.byref(sam), data)
        return Reply(bytes(data), (card.value, sam.value))

    def mifare_sam_write_block(self, block, data):
        """Writes 16 bytes: Reply(the card's answer to the write, status pair)."""
        block = _integer("block", block)
        buf, _ = _bytes("data", data, 16, 16)
        card, sam, written = u8(), u16(), u8()
        self._call("MIFARE_SAMNXP_WriteBlock", block, buf, ctypes.byref(card), ctypes.byref(sam),
                   ctypes.byref(written))
        return Reply(written.value, (card.value, sam.value))

    # ---------------------------------------------------------- DESFire
    # The DESFire status is 0x9100 when the card did the work.
    def desfire_select_application(self, aid):
        """Selects the application of the 3-byte identifier: the status."""
        buf, _ = _bytes("aid", aid, 3, 3)
        status = u16()
        self._call("DESFIRE_SelectApplication", buf, ctypes.byref(status))
        return status.value

    def desfire_application_ids(self):
        """Reply(the card's application identifiers, 3 bytes each, status)."""
        length, status, ids = u8(), u16(), _out(256)
        self._call("DESFIRE_GetApplicationIDs", 0, ctypes.byref(length), ctypes.byref(status), ids)
        # the length counts the two status bytes ahead of the identifiers
        count = min(max(length.value - 2, 0) // 3, 84)
        return Reply([bytes(ids[3 * i:3 * i + 3]) for i in range(count)], status.value)

    def desfire_file_ids(self):
        """Reply(the file numbers of the selected application, status)."""
        status, count, ids = u16(), u8(), _out(32)
        self._call("DESFIRE_GetFileID", 32, ctypes.byref(status), ctypes.byref(count), ids)
        return Reply(bytes(ids[:min(count.value, 32)]), status.value)

    def desfire_read_data(self, file, offset=0, length=0, comm_mode=0):
        """Bytes of data file `file` (a byte) from `offset` (0 to 65535):
        `length` of them (1 to 587, what one reply carries), or with length 0
        those to its end, in the communication mode given (a byte; 0: plain)."""
        file, comm_mode = _integer("file", file), _integer("comm_mode", comm_mode)
        offset, length = _integer("offset", offset, 0, U16), _integer("length", length, 0, 587)
        status, read, data = u16(), u16(), _out(600)
        self._call("DESFIRE_ReadData", file, comm_mode, offset, length, ctypes.byref(status), ctypes.byref(read), data)
        return Reply(bytes(data[:min(read.value, 600)]), status.value)

    # ------------------------------------------------------- Ultralight
    # The tag status is 0 when the tag did the work. Pages are 0 to 255.
    def ultralight_read(self, page, read_param=0):
        """The 16 bytes (four pages) from `page`: Reply(data, status)."""
        page, read_param = _integer("page", page), _integer("read_param", read_param)
        status, length, data = u8(), u8(), _out(256)
        self._call("MFUL_Read", page, read_param, ctypes.byref(status), ctypes.byref(length), data)
        return Reply(bytes(data[:min(length.value, 250)]), status.value)

    def ultralight_write(self, page, data):
        """Writes whole 4-byte pages from `page`, 4 to 248 bytes: the status."""
        page = _integer("page", page)
        buf, n = _bytes("data", data, 4, 248, 4, "pages")
        status, length, answer = u8(), u8(), _out(256)
        self._call("MFUL_Write", page, n, buf, ctypes.byref(status), ctypes.byref(length), answer)
        return status.value

    def ultralight_password_auth(self, password):
        """An EV1 tag's password authentication with the 4-byte password:
        Reply(the tag's 2-byte PACK, status). Neither reaches the trace log."""
        buf, _ = _bytes("password", password, 4, 4)
        status, pack = u8(), _out(2)
        try:
            self._call("MFULEV1_PasswordAuthenticate", buf, ctypes.byref(status), pack)
        finally:
            ctypes.memset(buf, 0, 4)
        return Reply(bytes(pack), status.value)

    def ultralight_read_counter(self, counter):
        """An EV1 counter (0 to 2): Reply(its 24-bit value, status)."""
        counter = _integer("counter", counter, 0, 2)
        status, value = u8(), u32()
        self._call("MFULEV1_ReadCounter", counter, ctypes.byref(status), ctypes.byref(value))
        return Reply(value.value, status.value)

    def ultralight_increment_counter(self, counter, amount):
        """Adds `amount` (0 to 0xFFFFFF) to an EV1 counter (0 to 2): the status."""
        counter, amount = _integer("counter", counter, 0, 2), _integer("amount", amount, 0, U24)
        status = u8()
        self._call("MFULEV1_IncrementCounter", counter, amount, ctypes.byref(status))
        return status.value

    # ---------------------------------------------------------- tickets
    # The ticket status is 0 when the ticket did the work. Addresses are a byte.
    def ticket_list(self):
        """Reply(the 2-byte serial numbers of the listed memory tickets, status)."""
        count, serials, status = u8(), _out(250), u8()
        self._call("VLT9B_List", 0, ctypes.byref(count), serials, ctypes.byref(status))
        n = min(count.value, 125)
        return Reply([bytes(serials[2 * i:2 * i + 2]) for i in range(n)], status.value)

    def ticket_select(self, serial):
        """Selects the listed ticket of the 2-byte serial number: the status."""
        buf, _ = _bytes("serial", serial, 2, 2)
        read, status = _out(251), u8()
        self._call("VLT9B_Select", buf, read, ctypes.byref(status))
        return status.value

    def ticket_read(self, address, count):
        """`count` bytes (1 to 250) of the selected ticket from `address`."""
        address, count = _integer("address", address), _integer("count", count, 1, 250)
        data, status = _out(251), u8()
        self._call("VLT9B_Read", address, count, data, ctypes.byref(status))
        return Reply(bytes(data[:count]), status.value)

    def ticket_update(self, address, data):
        """Writes 1 to 250 bytes to the selected ticket: Reply(the bytes it
        holds, status)."""
        address = _integer("address", address)
        buf, n = _bytes("data", data, 1, 250)
        held, status = _out(251), u8()
        self._call("VLT9B_Update", address, n, buf, held, ctypes.byref(status))
        return Reply(bytes(held[:n]), status.value)

    def ticket_halt(self):
        status = u8()
        self._call("VLT9B_Halt", 0, ctypes.byref(status))
        return status.value

    # SRx tickets: blocks and counts in the layout of the chip type
    # srx_activate reports: type 0, blocks 0 to 15 of 2 bytes, 1 to 16 at a
    # time; type 1, blocks 0 to 15 and 255 of 4 bytes, 1 to 16; type 2,
    # blocks 0 to 127 and 255 of 4 bytes, 1 to 60; other types are not
    # checked, 4-byte blocks. A write takes at most 250 bytes.
    def srx_activate(self):
        """Activates the SRx ticket in the field: Reply(its chip type, the
        layout its blocks follow, status)."""
        status, chip, data = u8(), u8(), _out(254)
        self._call("SRX_Active", ctypes.byref(status), ctypes.byref(chip), data)
        return Reply(chip.value, status.value)

    def srx_read_blocks(self, block, count, chip_type):
        """`count` blocks from `block`, in the layout of `chip_type`."""
        chip_type, block, most, _ = _srx_layout(chip_type, block)
        count = _integer("count", count, 1, most)
        counted, status, data = u8(), u8(), _out(256)
        self._call("SRX_ReadBlock", block, count, chip_type, ctypes.byref(counted), ctypes.byref(status), data)
        return Reply(bytes(data[:max(min(counted.value, 255) - 1, 0)]), status.value)

    def srx_write_blocks(self, block, data, chip_type):
        """Writes whole blocks (2 bytes for chip type 0, else 4) from `block`:
        the status."""
        chip_type, block, most, size = _srx_layout(chip_type, block)
        buf, n = _bytes("data", data, size, min(most * size, _SRX_WRITE_MAX // size * size), size)
        counted, status, answer = u8(), u8(), _out(256)
        self._call("SRX_WriteBlock", block, n // size, buf, chip_type, ctypes.byref(counted), ctypes.byref(status),
                   answer)
        return status.value

    def srx_release(self):
        status = u8()
        self._call("SRX_Release", 0, ctypes.byref(status))
        return status.value

    def emv(self, operation, parameters=b""):
        """One operation (a byte) of the coupler's EMVCo terminal, with up to
        8 parameter bytes: Reply(answer, status)."""
        operation = _integer("operation", operation)
        given, n = _bytes("parameters", parameters, 0, 8)
        buf = (u8 * 8)()
        ctypes.memmove(buf, given, n)
        status, length, answer = u8(), u8(), _out(256)
        self._call("EMVCo_Contactless", operation, buf, ctypes.byref(status), ctypes.byref(length), answer)
        return Reply(bytes(answer[:length.value]), status.value)
