"""Every call's arguments are checked against what its C call takes and what
it is documented to take, by name, before anything is sent: at the bound a
call goes through to the coupler, one past it raises ValueError naming the
argument; a value of the wrong type raises TypeError."""

import unittest

import tavcpl
from simulator import SimulatorTest

I32_MAX = 0x7FFFFFFF
SELECT_MF = bytes.fromhex("00A40400")  # a SELECT whose data fills the rest of the APDU

# family: (what the coupler finds first: a hunt protocol, "srx" for the SRx
# activation, or None; rows). A row: (call, arguments at the bound, the same
# one past it, the argument named[, the coupler's answer at the bound when it
# is no success: it was sent]).
BOUNDS = {
    "coupler": (None, [
        ("set_timings", (I32_MAX, 3000), (I32_MAX + 1, 3000), "command_ms"),
        ("set_timings", (2000, 0), (2000, -1), "search_ms"),
        ("sam_reset", (255,), (256,), "slot", tavcpl.Result.RCPL_SAMNotSelected),  # no SAM in slot 255
        ("sam_apdu", (bytes.fromhex("0084000008") + bytes(245),), (bytes(251),), "command"),
        ("sam_apdu", (bytes(1),), (b"",), "command"),
    ]),
    "iso": ("iso_a", [
        ("apdu", (SELECT_MF + bytes(585),), (SELECT_MF + bytes(586),), "command"),
        ("apdu", (SELECT_MF + bytes(246),), (SELECT_MF + bytes(65832),), "command"),  # 65,836: no length wraps
        ("apdu", (bytes(1),), (b"",), "command"),
    ]),
    "calypso": ("iso_b", [
        ("calypso_select", (bytes.fromhex("3F00") * 125,), (bytes(251),), "path"),
        ("calypso_select", (bytes.fromhex("3F002000"), 0xFF), (bytes.fromhex("3F002000"), 0x100), "mode"),
        ("calypso_read_record", (0xFF, 1), (0x100, 1), "sid"),
        ("calypso_read_record", (0x07, 0xFF), (0x07, 0x100), "record"),
        ("calypso_read_record", (0x07, 1, 250), (0x07, 1, 251), "length"),
        ("calypso_read_record", (0x07, 1, 1), (0x07, 1, 0), "length"),
        ("calypso_update_record", (0x09, 2, bytes(244)), (0x09, 2, bytes(245)), "data"),
        ("calypso_update_record", (0x09, 0xFF, bytes(29)), (0x09, 0x101, bytes(29)), "record"),
        ("calypso_increase", (0x19, 1, 0xFFFFFF), (0x19, 1, 0x1000000), "value"),
        ("calypso_decrease", (0x19, 0xFF, 1), (0x19, 0x100, 1), "counter"),
        ("calypso_verify_pin", (b"1234",), (b"12345",), "pin"),
        ("calypso_verify_pin", (b"1234",), (b"123",), "pin"),
    ]),
    "mifare": ("mifare", [
        ("mifare_load_key", (31, b"\xFF" * 6), (32, b"\xFF" * 6), "slot"),
        ("mifare_load_key", (0, b"\xFF" * 6), (0, b"\xFF" * 7), "key"),
        ("mifare_authenticate", (39, 0), (40, 0), "sector"),
        ("mifare_authenticate", (1, 31), (1, 32), "slot"),
        ("mifare_authenticate", (1, 0, 1), (1, 0, 2), "key_b"),
        ("mifare_read_block", (255,), (256,), "block"),
        ("mifare_read_sector", (39, 0), (40, 0), "sector"),
        ("mifare_write_block", (5, bytes(16)), (5, bytes(17)), "data"),
        ("mifare_write_block", (255, bytes(16)), (260, bytes(16)), "block"),
        ("mifare_sam_authenticate", (255, 4), (256, 4), "entry"),
        ("mifare_sam_authenticate", (1, 255), (1, 256), "block"),
        ("mifare_sam_authenticate", (1, 4, False, 255), (1, 4, False, 256), "version"),
        ("mifare_sam_read_block", (255,), (256,), "block"),
        ("mifare_sam_write_block", (6, bytes(16)), (6, bytes(15)), "data"),
    ]),
    "desfire": ("iso_a", [
        ("desfire_select_application", (b"\0\0\0",), (b"\0\0\0\0",), "aid"),
        ("desfire_read_data", (0xFF,), (0x100,), "file"),
        ("desfire_read_data", (0, 0xFFFF), (0, 0x10000), "offset"),
        ("desfire_read_data", (0, 0, 587), (0, 0, 588), "length"),
        ("desfire_read_data", (0, 0, 0, 0xFF), (0, 0, 0, 0x100), "comm_mode"),
        ("desfire_read_data", (0,), (70000,), "file"),
    ]),
    "ultralight": ("iso_a", [
        ("ultralight_read", (0xFF,), (0x100,), "page"),
        ("ultralight_read", (0, 0xFF), (0, 0x100), "read_param"),
        ("ultralight_write", (4, bytes(248)), (4, bytes(252)), "data"),
        ("ultralight_write", (4, bytes(4)), (4, bytes(5)), "data"),
        ("ultralight_write", (0xFF, bytes(4)), (260, bytes(4)), "page"),
        ("ultralight_password_auth", (b"\xFF" * 4,), (b"\xFF" * 5,), "password"),
        ("ultralight_read_counter", (2,), (3,), "counter"),
        ("ultralight_increment_counter", (2, 0xFFFFFF), (2, 0x1000000), "amount"),
        ("ultralight_increment_counter", (2, 1), (3, 1), "counter"),
    ]),
    "ticket": ("tick", [
        ("ticket_select", (bytes.fromhex("1234"),), (bytes.fromhex("123456"),), "serial"),
        ("ticket_read", (0xFF, 1), (0x100, 1), "address"),
        ("ticket_read", (0, 250), (0, 251), "count"),
        ("ticket_read", (0, 1), (0, 0), "count"),
        ("ticket_update", (8, bytes(250)), (8, bytes(251)), "data"),
        ("ticket_update", (0xFF, b"\x01"), (0x100, b"\x01"), "address"),
    ]),
    "srx": ("srx", [
        ("srx_read_blocks", (15, 16, 0), (16, 16, 0), "block"),
        ("srx_read_blocks", (0, 16, 0), (0, 17, 0), "count"),
        ("srx_read_blocks", (0xFF, 1, 1), (16, 1, 1), "block"),
        ("srx_read_blocks", (127, 60, 2), (128, 60, 2), "block"),
        ("srx_read_blocks", (0, 60, 2), (0, 61, 2), "count"),
        ("srx_read_blocks", (0, 1, 0xFF), (0, 1, 0x100), "chip_type"),
        ("srx_write_blocks", (0, bytes(32), 0), (0, bytes(34), 0), "data"),
        ("srx_write_blocks", (0, bytes(64), 1), (0, bytes(68), 1), "data"),
        ("srx_write_blocks", (3, bytes(240), 2), (3, bytes(244), 2), "data"),
        ("srx_write_blocks", (3, bytes(4), 2), (3, bytes(6), 2), "data"),
        ("srx_write_blocks", (0, bytes(248), 0xFF), (0, bytes(252), 0xFF), "data"),
        ("emv", (0xFF,), (0x100,), "operation"),
        ("emv", (0x02, bytes(8)), (0x02, bytes(9)), "parameters"),
    ]),
}

# The library's own verdicts on arguments it refuses: one of these at the
# bound would mean the package lets through what the library does not take.
REFUSALS = (tavcpl.Result.RCPL_InvalidParameter, tavcpl.Result.RCPL_Overflow)

# (call, arguments, the argument named): a value of the wrong type
WRONG_TYPES = [
    ("apdu", (5,), "command"),  # bytes(5) would be five zero bytes
    ("apdu", ("00A4040000",), "command"),
    ("apdu", ([0x00, 0xA4, 0x04, 0x00],), "command"),
    ("sam_reset", ("1",), "slot"),
    ("mifare_read_block", (1.0,), "block"),
    ("mifare_read_block", (True,), "block"),
    ("mifare_authenticate", (1, 0, "yes"), "key_b"),
    ("calypso_read_record", (None, 1), "sid"),
    ("ultralight_write", (4, "DEADBEEF"), "data"),
    ("emv", (2, 7), "parameters"),
    ("hunt", (5,), "protocols"),
]


def shown(args):
    """Arguments as a subtest shows them: bytes by their length."""
    return tuple("%d bytes" % len(a) if isinstance(a, bytes) else a for a in args)


def unopened():
    """A Coupler never opened: a call that got past its checks would raise
    RCPL_OpenCOMError."""
    return tavcpl.Coupler.__new__(tavcpl.Coupler)


class BoundsTest(SimulatorTest):
    def check_family(self, family):
        first, rows = BOUNDS[family]
        coupler = tavcpl.Coupler(self.port)
        self.addCleanup(coupler.close)
        if first == "srx":
            self.assertEqual(coupler.srx_activate().status, 0)
        elif first:
            self.assertIsNotNone(coupler.hunt(first))
        for call, at, past, name, *answer in rows:
            with self.subTest(call=call, argument=name, past=shown(past)):
                with self.assertRaises(ValueError) as caught:
                    getattr(unopened(), call)(*past)
                self.assertTrue(str(caught.exception).startswith(name + " "), caught.exception)
            with self.subTest(call=call, argument=name, at=shown(at)):
                try:
                    getattr(coupler, call)(*at)
                    self.assertEqual(answer, [])
                except tavcpl.TavcplError as e:
                    self.assertNotIn(e.result, REFUSALS, "the library refuses what the package lets through")
                    self.assertEqual([e.result], answer, e)
                finally:
                    coupler.set_timings(2000, 3000)

    def test_coupler_and_sam(self):
        self.check_family("coupler")

    def test_iso_apdus(self):
        self.check_family("iso")

    def test_calypso(self):
        self.check_family("calypso")

    def test_mifare_classic(self):
        self.check_family("mifare")

    def test_desfire(self):
        self.check_family("desfire")

    def test_ultralight(self):
        self.check_family("ultralight")

    def test_memory_tickets(self):
        self.check_family("ticket")

    def test_srx_tickets_and_emv(self):
        self.check_family("srx")


class TypesTest(unittest.TestCase):
    def test_a_value_of_the_wrong_type_is_refused_by_name(self):
        for call, args, name in WRONG_TYPES:
            with self.subTest(call=call, args=args):
                with self.assertRaises(TypeError) as caught:
                    getattr(unopened(), call)(*args)
                self.assertTrue(str(caught.exception).startswith(name + " "), caught.exception)

    def test_bytes_like_objects_are_bytes(self):
        coupler = unopened()
        for data in (b"\0" * 16, bytearray(16), memoryview(bytes(32))[::2].tobytes(), memoryview(bytearray(16))):
            with self.subTest(kind=type(data).__name__):
                with self.assertRaises(tavcpl.TavcplError) as caught:  # past the checks, to the closed coupler
                    coupler.mifare_write_block(4, data)
                self.assertIs(caught.exception.result, tavcpl.Result.RCPL_OpenCOMError)

    def test_a_port_is_a_name_without_nul(self):
        for port, error in ((5, TypeError), ("", ValueError), ("/dev/ttyACM0\0/etc/passwd", ValueError)):
            with self.subTest(port=port):
                with self.assertRaises(error) as caught:
                    tavcpl.Coupler(port)
                self.assertTrue(str(caught.exception).startswith("port "), caught.exception)


if __name__ == "__main__":
    unittest.main()
