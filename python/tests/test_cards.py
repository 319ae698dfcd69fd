"""The card families against tavcpl-sim's cards: Calypso, MIFARE Classic,
DESFire, Ultralight EV1, memory tickets, SRx. A card's refusal is data (a
status in the Reply), not an exception."""

import unittest

import tavcpl
from simulator import SimulatorTest

CALYPSO_OK = bytes.fromhex("00 90 00")


class CardTest(SimulatorTest):
    protocols = ("iso_a",)

    def setUp(self):
        super().setUp()
        self.coupler = tavcpl.Coupler(self.port)
        self.addCleanup(self.coupler.close)
        self.assertIsNotNone(self.coupler.hunt(*self.protocols))


class CalypsoTest(CardTest):
    protocols = ("iso_b",)

    def test_select_and_read_a_record(self):
        selected = self.coupler.calypso_select(bytes.fromhex("3F002000"))
        self.assertEqual(selected.status, CALYPSO_OK)
        record = self.coupler.calypso_read_record(0x07, 1)
        self.assertEqual(record, tavcpl.Reply(bytes([0x07, 0x01]) + bytes(27), CALYPSO_OK))

    def test_an_update_reads_back(self):
        data = bytes(range(1, 30))
        self.assertEqual(self.coupler.calypso_update_record(0x09, 2, data), CALYPSO_OK)
        self.assertEqual(self.coupler.calypso_read_record(0x09, 2).data, data)

    def test_a_missing_file_is_the_card_s_status(self):
        self.assertEqual(self.coupler.calypso_read_record(0x1E, 1).status, bytes.fromhex("00 6A 82"))

    def test_counters_and_purse(self):
        self.assertEqual(self.coupler.calypso_increase(0x19, 1, 5), tavcpl.Reply(15, CALYPSO_OK))
        self.assertEqual(self.coupler.calypso_decrease(0x19, 1, 3), tavcpl.Reply(12, CALYPSO_OK))
        self.assertEqual(self.coupler.calypso_purse_balance(), tavcpl.Reply(1000, CALYPSO_OK))
        with self.assertRaises(ValueError):
            self.coupler.calypso_increase(0x19, 1, 0x1000000)

    def test_a_wrong_pin_shows_the_tries_left_and_the_right_one_restores_them(self):
        self.assertEqual(self.coupler.calypso_verify_pin(b"0000"), bytes.fromhex("00 63 C2"))
        self.assertEqual(self.coupler.calypso_verify_pin(b"0000"), bytes.fromhex("00 63 C1"))
        self.assertEqual(self.coupler.calypso_verify_pin(b"1234"), CALYPSO_OK)
        with self.assertRaises(ValueError):
            self.coupler.calypso_verify_pin(b"12345")


class MifareTest(CardTest):
    protocols = ("mifare",)

    def test_authenticate_write_and_read(self):
        self.assertEqual(self.coupler.mifare_load_key(0, b"\xFF" * 6), 0)
        serial, status = self.coupler.mifare_authenticate(1, 0)
        self.assertEqual((len(serial), status), (4, 0))
        block = bytes(range(16))
        self.assertEqual(self.coupler.mifare_write_block(5, block), tavcpl.Reply(block, 0))
        self.assertEqual(self.coupler.mifare_read_block(5), tavcpl.Reply(block, 0))
        sector = self.coupler.mifare_read_sector(1, 0)
        self.assertEqual((sector.data[16:32], sector.status), (block, 0))

    def test_a_wrong_key_is_a_refusal_not_an_error(self):
        self.assertEqual(self.coupler.mifare_load_key(1, bytes.fromhex("A0A1A2A3A4A5")), 0)
        self.assertNotEqual(self.coupler.mifare_authenticate(2, 1).status, 0)

    def test_keys_and_blocks_of_the_wrong_size_are_refused(self):
        for call in (lambda: self.coupler.mifare_load_key(0, b"\xFF" * 5),
                     lambda: self.coupler.mifare_write_block(5, bytes(15)),
                     lambda: self.coupler.mifare_load_key(32, b"\xFF" * 6)):
            with self.assertRaises(ValueError):
                call()


class MifareSamTest(CardTest):
    protocols = ("mifare",)

    def test_the_sam_s_key_entry_reads_and_writes(self):
        self.assertEqual(self.coupler.mifare_sam_authenticate(1, 4), (0, 0x9000))
        self.assertEqual(self.coupler.mifare_sam_read_block(4).data[:8], b"tavcpl s")
        block = bytes(range(16, 32))
        written = self.coupler.mifare_sam_write_block(6, block)
        self.assertEqual(written.status, (0, 0x9000))
        self.assertEqual(self.coupler.mifare_sam_read_block(6), tavcpl.Reply(block, (0, 0x9000)))

    def test_an_entry_without_the_key_is_a_refusal(self):
        self.assertNotEqual(self.coupler.mifare_sam_authenticate(9, 4), (0, 0x9000))


class DesfireTest(CardTest):
    def test_applications_files_and_data(self):
        self.assertEqual(self.coupler.desfire_select_application(b"\0\0\0"), 0x9100)
        self.assertEqual(self.coupler.desfire_application_ids(), tavcpl.Reply([bytes.fromhex("010000")], 0x9100))
        self.assertEqual(self.coupler.desfire_select_application(bytes.fromhex("010000")), 0x9100)
        self.assertEqual(self.coupler.desfire_file_ids(), tavcpl.Reply(bytes([0, 1]), 0x9100))
        data = self.coupler.desfire_read_data(0)
        self.assertEqual((data.data[:13], len(data.data), data.status), (b"tavcpl sample", 32, 0x9100))

    def test_a_missing_application_is_the_card_s_status(self):
        self.assertNotEqual(self.coupler.desfire_select_application(bytes.fromhex("ABCDEF")), 0x9100)


class UltralightTest(CardTest):
    def test_pages_read_and_write(self):
        first = self.coupler.ultralight_read(0)
        self.assertEqual((first.data[:3], len(first.data), first.status), (bytes.fromhex("04E15C"), 16, 0))
        self.assertEqual(self.coupler.ultralight_write(4, bytes.fromhex("DEADBEEF")), 0)
        self.assertEqual(self.coupler.ultralight_read(4).data[:4], bytes.fromhex("DEADBEEF"))
        with self.assertRaises(ValueError):
            self.coupler.ultralight_write(4, bytes(3))

    def test_password_and_counters(self):
        self.assertNotEqual(self.coupler.ultralight_password_auth(bytes(4)).status, 0)
        self.assertEqual(self.coupler.ultralight_password_auth(b"\xFF" * 4), tavcpl.Reply(b"\0\0", 0))
        self.assertEqual(self.coupler.ultralight_increment_counter(1, 7), 0)
        self.assertEqual(self.coupler.ultralight_read_counter(1), tavcpl.Reply(7, 0))


class TicketTest(CardTest):
    protocols = ("tick",)

    def test_list_select_read_and_update(self):
        self.assertEqual(self.coupler.ticket_list(), tavcpl.Reply([bytes.fromhex("1234")], 0))
        self.assertEqual(self.coupler.ticket_select(bytes.fromhex("1234")), 0)
        self.assertEqual(self.coupler.ticket_read(0, 6), tavcpl.Reply(b"TICKET", 0))
        self.assertEqual(self.coupler.ticket_update(8, b"\xA5\x5A").status, 0)
        self.assertEqual(self.coupler.ticket_read(8, 2).data, b"\xA5\x5A")
        self.assertEqual(self.coupler.ticket_halt(), 0)


class SrxTest(SimulatorTest):
    def setUp(self):
        super().setUp()  # an SRx ticket answers its activation, not a hunt
        self.coupler = tavcpl.Coupler(self.port)
        self.addCleanup(self.coupler.close)

    def test_activate_write_and_read_blocks(self):
        chip_type, status = self.coupler.srx_activate()
        self.assertEqual((chip_type, status), (2, 0))
        self.assertEqual(self.coupler.srx_write_blocks(3, bytes.fromhex("01020304 05060708"), chip_type), 0)
        self.assertEqual(self.coupler.srx_read_blocks(3, 2, chip_type), tavcpl.Reply(bytes(range(1, 9)), 0))
        self.assertEqual(self.coupler.srx_release(), 0)
        with self.assertRaises(ValueError):
            self.coupler.srx_write_blocks(3, bytes(3), chip_type)


if __name__ == "__main__":
    unittest.main()
