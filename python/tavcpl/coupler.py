"""The open coupler and its calls, bytes in and bytes out."""

import ctypes
import os
import threading
from collections import namedtuple

from . import _native
from ._native import AccessRecord, SearchExtRecord, u8, u16, u32
from .errors import Result, TavcplError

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
    """Refuses an integer argument its parameter cannot hold: ctypes would
    keep its low bits only."""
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


def _in(data, name="data", sizes=None):
    data = bytes(data)
    if sizes is not None and len(data) not in sizes:
        raise ValueError("%s takes %s bytes, not %d" % (name, " or ".join(map(str, sizes)), len(data)))
    return (u8 * max(len(data), 1)).from_buffer_copy(data or b"\0"), len(data)


def _out(size):
    return (u8 * size)()


def _byte(name, value, high=0xFF):
    if not 0 <= value <= high:
        raise ValueError("%s must be 0 to %d, not %d" % (name, high, value))
    return value


def _access(sid=0):
    return AccessRecord(SID=_byte("sid", sid))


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
    library file (see load_library)."""

    _handle = None  # the library's coupler while open; None once closed (or never opened)

    def __init__(self, port, library=None):
        name = os.fsencode(port)
        lib = _native.load_library(library)
        handle = lib.tavcpl_coupler_new()
        if not handle:
            raise MemoryError("tavcpl_coupler_new: no memory for a coupler")
        try:
            _run(lib, lib.tavcpl_use(handle), "CPL_Open", (name,))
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
        """The reply waits of card commands and of hunts, in milliseconds."""
        self._call("CPL_SetTimings", command_ms, search_ms, 0)

    # ------------------------------------------------------ hunt and ISO
    def hunt(self, *protocols):
        """One hunt for a card of the protocols named (keys of HUNT_PROTOCOLS:
        "iso_a", "iso_b", "mifare", "srx", "tick", "inno", …; default ISO A,
        ISO B and MIFARE). The Card, or None when the field is empty."""
        record = SearchExtRecord()
        mask = 0
        for p in protocols or ("iso_a", "iso_b", "mifare"):
            if p not in HUNT_PROTOCOLS:
                raise ValueError("unknown hunt protocol %r" % (p,))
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
        """One APDU to the card, short or extended as its length needs (up to
        589 bytes); the answer with its status word."""
        buf, n = _in(command)
        if n == 0:
            raise ValueError("an APDU has at least one byte")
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
        """Selects SAM slot `slot` and resets its SAM: the SAM's ATR."""
        self._call("CPL_SelectSAM", _byte("slot", slot), 0)
        atr, length = _out(256), u32(0)
        self._call("CPL_ResetSAM", atr, ctypes.byref(length))
        return bytes(atr[:min(length.value, 255)])

    def sam_apdu(self, command):
        """One APDU (1 to 250 bytes) to the selected SAM; its answer."""
        buf, n = _in(command)
        answer, length = _out(256), u32(0)
        self._call("CPL_ISOCommandSAM", buf, n, answer, ctypes.byref(length))
        return bytes(answer[:min(length.value, 255)])

    # ---------------------------------------------------------- Calypso
    # The status of a Calypso command: three bytes, 00 90 00 when the card
    # did the work.
    def calypso_select(self, path, mode=0x08):
        """Selects a file by its path from the master file (mode 0x08). data:
        the 250 response bytes (the coupler does not say how many the card
        gave; a file's description is the first 7)."""
        buf, n = _in(path)
        response, status = _out(250), _out(3)
        self._call("SelectFile", mode, buf, n, response, status)
        return Reply(bytes(response), bytes(status))

    def calypso_read_record(self, sid, record, length=29):
        """Record `record` of the file with short identifier `sid`; data: its
        first `length` bytes (a Calypso record holds 29)."""
        data, status = _out(250), _out(3)
        self._call("ReadRecord", _access(sid), record, 0, data, status)
        return Reply(bytes(data[:min(length, 250)]), bytes(status))

    def calypso_update_record(self, sid, record, data):
        """Writes record `record` of file `sid`: the card's status."""
        buf, n = _in(data)
        status = _out(3)
        self._call("UpdateRecord", _access(sid), record, n, buf, status)
        return bytes(status)

    def calypso_increase(self, sid, counter, value):
        """Adds `value` (0 to 0xFFFFFF) to a counter of counter file `sid`:
        Reply(new value, status)."""
        return self._counter("Increase", sid, counter, value)

    def calypso_decrease(self, sid, counter, value):
        return self._counter("Decrease", sid, counter, value)

    def _counter(self, call, sid, counter, value):
        _byte("value", value, 0xFFFFFF)
        new, status = u32(), _out(3)
        self._call(call, _access(sid), counter, value, ctypes.byref(new), status)
        return Reply(new.value, bytes(status))

    def calypso_purse_balance(self):
        """The purse: Reply(balance, status)."""
        balance, purse, status = u32(), _out(22), _out(3)
        self._call("GetEPStatus_LQ62", _access(), 0, ctypes.byref(balance), purse, status)
        return Reply(balance.value, bytes(status))

    def calypso_verify_pin(self, pin):
        """Presents the 4-byte PIN (plain): the card's status, 00 63 Cx with
        x tries left after a wrong one. The PIN never reaches the trace log."""
        buf, _ = _in(pin, "a PIN", (4,))
        status = _out(3)
        try:
            self._call("VerifyPIN", _access(), buf, status)
        finally:
            ctypes.memset(buf, 0, 4)
        return bytes(status)

    # ---------------------------------------------------- MIFARE Classic
    # The card status of these calls is 0 when the card did the work.
    def mifare_load_key(self, slot, key):
        """Writes a 6-byte key into slot `slot` (0 to 31) of the coupler's key
        store: the status. The slot keeps it: on a coupler in service a slot
        may hold a key someone else provisioned."""
        buf, _ = _in(key, "a MIFARE key", (6,))
        status = u8()
        try:
            self._call("MIFARE_LoadReaderKeyIndex", _byte("slot", slot, 31), buf, ctypes.byref(status))
        finally:
            ctypes.memset(buf, 0, 6)
        return status.value

    def mifare_authenticate(self, sector, slot, key_b=False):
        """Authenticates `sector` with key A (or B) of a key store slot:
        Reply(the card's 4-byte serial number, status)."""
        card_type, serial, status = u8(), _out(4), u8()
        self._call("MIFARE_Authenticate", sector, KEY_B if key_b else KEY_A, slot, ctypes.byref(card_type), serial,
                   ctypes.byref(status))
        return Reply(bytes(serial), status.value)

    def mifare_read_block(self, block):
        """One 16-byte block of an authenticated sector."""
        data, status = _out(16), u8()
        self._call("MIFARE_ReadBlock", block, data, ctypes.byref(status))
        return Reply(bytes(data), status.value)

    def mifare_read_sector(self, sector, slot, key_b=False):
        """Authenticates and reads the four blocks of a sector below 32:
        Reply(64 bytes, status)."""
        card_type, serial, data, status = u8(), _out(4), _out(64), u8()
        self._call("MIFARE_ReadSector", sector, KEY_B if key_b else KEY_A, slot, ctypes.byref(card_type), serial, data,
                   ctypes.byref(status))
        return Reply(bytes(data), status.value)

    def mifare_write_block(self, block, data):
        """Writes 16 bytes to a block: Reply(the bytes the card holds, status)."""
        buf, _ = _in(data, "a MIFARE block", (16,))
        echoed, status = _out(16), u8()
        self._call("MIFARE_WriteBlock", block, buf, echoed, ctypes.byref(status))
        return Reply(bytes(echoed), status.value)

    # With the keys in the coupler's NXP SAM no key travels; the status is the
    # pair (card status, SAM status), (0, 0x9000) when both did the work.
    def mifare_sam_authenticate(self, entry, block, key_b=False, version=0):
        """Authenticates the sector of `block` with key A (or B) of SAM key
        entry `entry`: the status pair."""
        card, sam = u8(), u16()
        self._call("MIFARE_SAMNXP_Authenticate", _byte("entry", entry), _byte("version", version),
                   KEY_B if key_b else KEY_A, _byte("block", block), 0, 0, ctypes.byref(card), ctypes.byref(sam))
        return (card.value, sam.value)

    def mifare_sam_read_block(self, block):
        """One 16-byte block after mifare_sam_authenticate: Reply(data, status pair)."""
        card, sam, data = u8(), u16(), _out(16)
        self._call("MIFARE_SAMNXP_ReadBlock", _byte("block", block), ctypes.byref(card), ctypes.byref(sam), data)
        return Reply(bytes(data), (card.value, sam.value))

    def mifare_sam_write_block(self, block, data):
        """Writes 16 bytes: Reply(the card's answer to the write, status pair)."""
        buf, _ = _in(data, "a MIFARE block", (16,))
        card, sam, written = u8(), u16(), u8()
        self._call("MIFARE_SAMNXP_WriteBlock", _byte("block", block), buf, ctypes.byref(card), ctypes.byref(sam),
                   ctypes.byref(written))
        return Reply(written.value, (card.value, sam.value))

    # ---------------------------------------------------------- DESFire
    # The DESFire status is 0x9100 when the card did the work.
    def desfire_select_application(self, aid):
        """Selects the application of the 3-byte identifier: the status."""
        buf, _ = _in(aid, "a DESFire application identifier", (3,))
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
        """Bytes of a data file (length 0: to its end) in the communication
        mode given (0: plain)."""
        status, read, data = u16(), u16(), _out(600)
        self._call("DESFIRE_ReadData", file, comm_mode, offset, length, ctypes.byref(status), ctypes.byref(read), data)
        return Reply(bytes(data[:min(read.value, 600)]), status.value)

    # ------------------------------------------------------- Ultralight
    # The tag status is 0 when the tag did the work.
    def ultralight_read(self, page, read_param=0):
        """The 16 bytes (four pages) from `page`: Reply(data, status)."""
        status, length, data = u8(), u8(), _out(256)
        self._call("MFUL_Read", page, read_param, ctypes.byref(status), ctypes.byref(length), data)
        return Reply(bytes(data[:min(length.value, 250)]), status.value)

    def ultralight_write(self, page, data):
        """Writes whole 4-byte pages from `page`: the status."""
        buf, n = _in(data)
        if n == 0 or n % 4 or n > 248:
            raise ValueError("an Ultralight write takes whole pages of 4 bytes, at most 248 bytes")
        status, length, answer = u8(), u8(), _out(256)
        self._call("MFUL_Write", page, n, buf, ctypes.byref(status), ctypes.byref(length), answer)
        return status.value

    def ultralight_password_auth(self, password):
        """An EV1 tag's password authentication with the 4-byte password:
        Reply(the tag's 2-byte PACK, status). Neither reaches the trace log."""
        buf, _ = _in(password, "an EV1 password", (4,))
        status, pack = u8(), _out(2)
        try:
            self._call("MFULEV1_PasswordAuthenticate", buf, ctypes.byref(status), pack)
        finally:
            ctypes.memset(buf, 0, 4)
        return Reply(bytes(pack), status.value)

    def ultralight_read_counter(self, counter):
        """An EV1 counter (0 to 2): Reply(its 24-bit value, status)."""
        status, value = u8(), u32()
        self._call("MFULEV1_ReadCounter", counter, ctypes.byref(status), ctypes.byref(value))
        return Reply(value.value, status.value)

    def ultralight_increment_counter(self, counter, amount):
        """Adds `amount` (0 to 0xFFFFFF) to an EV1 counter: the status."""
        _byte("amount", amount, 0xFFFFFF)
        status = u8()
        self._call("MFULEV1_IncrementCounter", counter, amount, ctypes.byref(status))
        return status.value

    # ---------------------------------------------------------- tickets
    # The ticket status is 0 when the ticket did the work.
    def ticket_list(self):
        """Reply(the 2-byte serial numbers of the listed memory tickets, status)."""
        count, serials, status = u8(), _out(250), u8()
        self._call("VLT9B_List", 0, ctypes.byref(count), serials, ctypes.byref(status))
        n = min(count.value, 125)
        return Reply([bytes(serials[2 * i:2 * i + 2]) for i in range(n)], status.value)

    def ticket_select(self, serial):
        """Selects the listed ticket of the 2-byte serial number: the status."""
        buf, _ = _in(serial, "a ticket serial number", (2,))
        read, status = _out(251), u8()
        self._call("VLT9B_Select", buf, read, ctypes.byref(status))
        return status.value

    def ticket_read(self, address, count):
        """`count` bytes of the selected ticket from `address`."""
        _byte("count", count, 250)
        data, status = _out(251), u8()
        self._call("VLT9B_Read", address, count, data, ctypes.byref(status))
        return Reply(bytes(data[:count]), status.value)

    def ticket_update(self, address, data):
        """Writes bytes to the selected ticket: Reply(the bytes it holds, status)."""
        buf, n = _in(data)
        if not 1 <= n <= 250:
            raise ValueError("a ticket update takes 1 to 250 bytes")
        held, status = _out(251), u8()
        self._call("VLT9B_Update", address, n, buf, held, ctypes.byref(status))
        return Reply(bytes(held[:n]), status.value)

    def ticket_halt(self):
        status = u8()
        self._call("VLT9B_Halt", 0, ctypes.byref(status))
        return status.value

    def srx_activate(self):
        """Activates the SRx ticket in the field: Reply(its chip type, the
        layout its blocks follow, status)."""
        status, chip, data = u8(), u8(), _out(254)
        self._call("SRX_Active", ctypes.byref(status), ctypes.byref(chip), data)
        return Reply(chip.value, status.value)

    def srx_read_blocks(self, block, count, chip_type):
        """`count` blocks from `block`, in the layout of `chip_type`."""
        counted, status, data = u8(), u8(), _out(256)
        self._call("SRX_ReadBlock", block, count, chip_type, ctypes.byref(counted), ctypes.byref(status), data)
        return Reply(bytes(data[:max(min(counted.value, 255) - 1, 0)]), status.value)

    def srx_write_blocks(self, block, data, chip_type):
        """Writes whole blocks (2 bytes for chip type 0, else 4) from `block`:
        the status."""
        size = 2 if chip_type == 0 else 4
        buf, n = _in(data)
        if n == 0 or n % size:
            raise ValueError("chip type %d takes whole blocks of %d bytes" % (chip_type, size))
        counted, status, answer = u8(), u8(), _out(256)
        self._call("SRX_WriteBlock", block, n // size, buf, chip_type, ctypes.byref(counted), ctypes.byref(status),
                   answer)
        return status.value

    def srx_release(self):
        status = u8()
        self._call("SRX_Release", 0, ctypes.byref(status))
        return status.value

    def emv(self, operation, parameters=b""):
        """One operation of the coupler's EMVCo terminal, with up to 8
        parameter bytes: Reply(answer, status)."""
        if len(parameters) > 8:
            raise ValueError("EMVCo parameters are at most 8 bytes")
        buf, _ = _in(bytes(parameters).ljust(8, b"\0"))
        status, length, answer = u8(), u8(), _out(256)
        self._call("EMVCo_Contactless", operation, buf, ctypes.byref(status), ctypes.byref(length), answer)
        return Reply(bytes(answer[:length.value]), status.value)
