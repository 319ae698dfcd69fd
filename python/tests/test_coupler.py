"""The coupler's calls against tavcpl-sim: open and close, hunts, APDUs, the SAM."""

import errno
import os
import shutil
import tempfile
import unittest

import tavcpl
from simulator import SimulatorTest, past_the_long_frame

ISO_A_ATR = bytes.fromhex("3B 80 80 01 01")
ISO_B_ATR = bytes.fromhex("3B 8F 80 01 80 5A 0A 01 03 20 03 11")


class OpenCloseTest(SimulatorTest):
    def test_the_context_manager_opens_and_closes(self):
        with tavcpl.Coupler(self.port) as coupler:
            self.assertEqual(coupler.version(), "SIM COUPLER V1.00")
        with self.assertRaises(tavcpl.TavcplError) as caught:
            coupler.version()
        self.assertIs(caught.exception.result, tavcpl.Result.RCPL_OpenCOMError)

    def test_an_exception_inside_still_closes_and_passes_through(self):
        with self.assertRaises(KeyError):
            with tavcpl.Coupler(self.port) as coupler:
                raise KeyError("the host's own")
        with self.assertRaises(tavcpl.TavcplError):
            coupler.version()
        with tavcpl.Coupler(self.port) as again:  # the port is free again
            self.assertTrue(again.version())

    def test_close_twice_is_harmless(self):
        coupler = tavcpl.Coupler(self.port)
        coupler.close()
        coupler.close()

    def test_the_library_banner(self):
        self.assertEqual(tavcpl.library_version(), "tavcpl 1.0.0 contactless coupler library")


class OpenFailureTest(SimulatorTest):
    def test_the_error_names_the_port_and_the_cause(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        plain = os.path.join(folder, "plain")
        with open(plain, "w") as f:
            f.write("no coupler")
        holder = tavcpl.Coupler(self.port)
        self.addCleanup(holder.close)
        cases = [  # (port, cause, what the message says)
            (os.path.join(folder, "missing"), "missing", "no such device"),
            (plain, "not a serial port", "it is not a serial port"),
            (folder, "not opened", os.strerror(errno.EISDIR)),
            (self.port, "busy", "the port is busy"),  # held by the other Coupler
            ("USB9", "not opened", "the library could not open it"),
        ]
        if os.geteuid() != 0:  # root opens what it likes
            shut = os.path.join(folder, "shut")
            os.close(os.open(shut, os.O_CREAT | os.O_WRONLY, 0))
            cases.append((shut, "permission", "permission refused"))
        for port, cause, said in cases:
            with self.subTest(port=port):
                with self.assertRaises(tavcpl.OpenError) as caught:
                    tavcpl.Coupler(port)
                e = caught.exception
                self.assertEqual((e.call, e.port, e.cause), ("CPL_Open", port, cause))
                self.assertIsInstance(e, tavcpl.TavcplError)
                self.assertIn("cannot open the coupler on %s: %s" % (port, said), str(e))
        self.assertEqual(holder.version(), "SIM COUPLER V1.00")


class HuntTest(SimulatorTest):
    def test_each_protocol_finds_its_card(self):
        cases = [
            (("iso_a",), tavcpl.Card(0x04, ISO_A_ATR)),
            (("iso_b",), tavcpl.Card(0x03, ISO_B_ATR)),
            ((), tavcpl.Card(0x04, ISO_A_ATR)),  # ISO A, ISO B and MIFARE
            (("tick",), tavcpl.Card(0x0B, bytes.fromhex("12 34"))),
            (("inno",), None),  # no Innovatron card in the field
        ]
        with tavcpl.Coupler(self.port) as coupler:
            for protocols, card in cases:
                with self.subTest(protocols=protocols):
                    self.assertEqual(coupler.hunt(*protocols), card)

    def test_an_unknown_protocol_is_refused_before_the_hunt(self):
        with tavcpl.Coupler(self.port) as coupler:
            with self.assertRaises(ValueError):
                coupler.hunt("iso_c")


class ApduTest(SimulatorTest):
    def setUp(self):
        super().setUp()
        self.coupler = tavcpl.Coupler(self.port)
        self.addCleanup(self.coupler.close)
        self.assertIsNotNone(self.coupler.hunt("iso_a"))

    def test_a_short_apdu_gives_the_answer_and_its_status_word(self):
        self.assertEqual(self.coupler.apdu(bytes.fromhex("00A40000023F00")), bytes.fromhex("9000"))
        challenge = self.coupler.apdu(bytes.fromhex("0084000008"))
        self.assertEqual((len(challenge), challenge[-2:]), (10, bytes.fromhex("9000")))

    def test_an_apdu_longer_than_a_short_frame_goes_extended(self):
        select = bytes.fromhex("00A4040000012C") + bytes(300)
        self.assertEqual(self.coupler.apdu(select), bytes.fromhex("9000"))

    def test_an_unknown_instruction_is_the_card_s_answer_not_an_error(self):
        self.assertEqual(self.coupler.apdu(bytes.fromhex("00CA000000")), bytes.fromhex("6D00"))

    def test_an_empty_apdu_is_refused(self):
        with self.assertRaises(ValueError):
            self.coupler.apdu(b"")

    def test_the_long_frame_holds_589_bytes_and_the_library_refuses_more(self):
        self.assertEqual(self.coupler.apdu(bytes.fromhex("00A40400") + bytes(585)), bytes.fromhex("9000"))
        with self.assertRaises(ValueError):
            self.coupler.apdu(bytes.fromhex("00A40400") + bytes(586))
        with self.assertRaises(tavcpl.TavcplError) as caught:
            past_the_long_frame(self.coupler)
        self.assertEqual((caught.exception.call, caught.exception.name), ("CPL_ISOCommandExt", "RCPL_Fail"))


class SamTest(SimulatorTest):
    def test_reset_and_apdu(self):
        with tavcpl.Coupler(self.port) as coupler:
            self.assertEqual(coupler.sam_reset(1), b"\x3B\x16\x96SIMSAM")
            challenge = coupler.sam_apdu(bytes.fromhex("0084000008"))
            self.assertEqual((len(challenge), challenge[-2:]), (10, bytes.fromhex("9000")))


if __name__ == "__main__":
    unittest.main()
