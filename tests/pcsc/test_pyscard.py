"""pyscard, a PC/SC client the project did not write, against the coupler's
reader driver libifd-tavcpl.so in a pcscd of the test's own.

pyscard_test.cpp starts that pcscd in front of simulated couplers, one card
alone in each field, and names them in TAVCPL_FIELDS: coupler k (its field
the reader "TAV Coupler kk 00", its SAM slot "TAV Coupler kk 01") holds the
card of the k-th name. Every expectation is written out byte for byte: the
answers to reset as contactless readers build them, the simulated cards'
identifiers and contents (sim/default_setup.h).

Run by /usr/bin/python3 (Debian's python3-pyscard); on its own, without
TAVCPL_FIELDS, it has no readers to talk to and skips.
"""

import os
import sys
import threading
import unittest

from smartcard.CardConnection import CardConnection
from smartcard.Exceptions import CardConnectionException
from smartcard.System import readers

FIELDS = [f for f in os.environ.get("TAVCPL_FIELDS", "").split(",") if f]


def h(text):
    """Bytes written out as hex pairs."""
    return [int(b, 16) for b in text.split()]


def hx(data):
    return " ".join("%02X" % b for b in data)


# The answers to reset: an ISO 14443-4 card 3B 8n 80 01, its n historical
# bytes, TCK (the XOR of T0 up to the last historical byte); a storage card
# 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03, its name, 00 00 00 00, TCK.
ATR = {
    # the Calypso card's own answer carries the historical bytes 80 5A 0A 01 03 20 03 11
    "calypso": h("3B 88 80 01 80 5A 0A 01 03 20 03 11 E9"),
    "isoa": h("3B 80 80 01 01"),
    "desfire": h("3B 81 80 01 80 80"),
    "mifare": h("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A"),
    "ultralight": h("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 3D 00 00 00 00 56"),  # EV1
    "ultralight-plain": h("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 03 00 00 00 00 68"),
    "ultralight-c": h("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 3A 00 00 00 00 51"),
}

# GET DATA UID: the identifier the simulated card gives its hunt.
UID = {
    "calypso": h("5A CA 11 50"),  # the ISO 14443-B card's PUPI
    "mifare": h("C1 4D 1F 2A"),
    "ultralight": h("04 E1 5C 7A 21 3B 80"),
    "ultralight-plain": h("04 E1 5C 7A 21 3B 80"),
    "ultralight-c": h("04 E1 5C 7A 21 3B 80"),
}
# A type A ISO 14443-4 card's hunt answer carries its ATS, not its UID: the
# reader has none to give, and says so.
NO_UID = ("isoa", "desfire")

SAM_ATR = h("3B 16 96 53 49 4D 53 41 4D")  # "SIMSAM"
TRANSPORT_KEY = h("FF FF FF FF FF FF")
WRONG_KEY = h("A0 A1 A2 A3 A4 A5")
SAMPLE_BLOCK_4 = h("74 61 76 63 70 6C 20 73 61 6D 70 6C 65 00 00 00")  # "tavcpl sample"


def reader_name(kind, slot=0):
    return "TAV Coupler %02X %02X" % (FIELDS.index(kind), slot)


def connect(kind, slot=0):
    name = reader_name(kind, slot)
    found = [r for r in readers() if str(r) == name]
    if not found:
        raise AssertionError("no reader %s among %s" % (name, [str(r) for r in readers()]))
    connection = found[0].createConnection()
    protocol = CardConnection.T1_protocol if slot == 0 else CardConnection.T0_protocol | CardConnection.T1_protocol
    connection.connect(protocol)
    return connection


def send(connection, apdu):
    data, sw1, sw2 = connection.transmit(apdu)
    return data + [sw1, sw2]


class Base(unittest.TestCase):
    def setUp(self):
        if not FIELDS:
            self.skipTest("TAVCPL_FIELDS names no simulated coupler (run through pyscard_tests)")
        self.connections = []

    def tearDown(self):
        for c in self.connections:
            try:
                c.disconnect()
            except CardConnectionException:
                pass

    def connect(self, kind, slot=0):
        c = connect(kind, slot)
        self.connections.append(c)
        return c


class Readers(Base):
    def test_each_coupler_is_a_field_reader_and_a_sam_reader(self):
        names = sorted(str(r) for r in readers())
        expected = sorted(reader_name(k, s) for k in FIELDS for s in (0, 1))
        self.assertEqual(names, expected)


class AnswersToReset(Base):
    def test_each_card_kind_has_the_answer_contactless_readers_give(self):
        for kind, atr in ATR.items():
            with self.subTest(kind=kind):
                self.assertEqual(hx(self.connect(kind).getATR()), hx(atr))

    def test_the_sam_slot_gives_the_sams_own_answer(self):
        self.assertEqual(hx(self.connect("calypso", 1).getATR()), hx(SAM_ATR))


class GetData(Base):
    def test_uid_of_each_card_kind(self):
        for kind, uid in UID.items():
            with self.subTest(kind=kind):
                self.assertEqual(hx(send(self.connect(kind), h("FF CA 00 00 00"))), hx(uid + [0x90, 0x00]))
        for kind in NO_UID:
            with self.subTest(kind=kind):
                self.assertEqual(hx(send(self.connect(kind), h("FF CA 00 00 00"))), "6A 81")

    def test_uid_with_le_of_its_length_and_shorter(self):
        c = self.connect("mifare")
        cases = [
            ("FF CA 00 00 04", "C1 4D 1F 2A 90 00"),
            ("FF CA 00 00 02", "6C 04"),  # Le too short: the length there is
            ("FF CA 00 00 08", "C1 4D 1F 2A 62 82"),  # longer: all of it, and a warning
        ]
        for apdu, answer in cases:
            with self.subTest(apdu=apdu):
                self.assertEqual(hx(send(c, h(apdu))), answer)


class Calypso(Base):
    def test_select_the_application_then_read_records(self):
        c = self.connect("calypso")
        # SELECT by name: the Calypso application "1TIC.ICA"
        self.assertEqual(hx(send(c, h("00 A4 04 00 08 31 54 49 43 2E 49 43 41"))), "90 00")
        zeros = " 00" * 26
        cases = [
            # READ RECORD by SFI (P2 = SFI << 3 | 4), 29 bytes: SFI, record, coupler number 0, zeros
            ("00 B2 01 3C 1D", "07 01 00" + zeros + " 90 00"),  # environment, SFI 07
            ("00 B2 02 4C 1D", "09 02 00" + zeros + " 90 00"),  # contracts, SFI 09, record 2
            ("00 B2 03 44 1D", "08 03 00" + zeros + " 90 00"),  # events, SFI 08, record 3
            ("00 B2 05 4C 1D", "6A 83"),  # contracts have 4 records
            ("00 B2 01 5C 1D", "6A 82"),  # no file of SFI 0B
        ]
        for apdu, answer in cases:
            with self.subTest(apdu=apdu):
                self.assertEqual(hx(send(c, h(apdu))), answer)


class MifareClassic(Base):
    def authenticated(self, block, key=TRANSPORT_KEY, slot=0):
        c = self.connect("mifare")
        self.assertEqual(hx(send(c, h("FF 82 00 %02X 06" % slot) + key)), "90 00")
        self.assertEqual(hx(send(c, h("FF 86 00 00 05 01 00 %02X 60 %02X" % (block, slot)))), "90 00")
        return c

    def test_load_keys_authenticate_and_read_a_block(self):
        c = self.authenticated(4)
        self.assertEqual(hx(send(c, h("FF B0 00 04 10"))), hx(SAMPLE_BLOCK_4 + [0x90, 0x00]))

    def test_update_binary_then_read_binary_shows_the_new_bytes(self):
        c = self.authenticated(6)
        new = h("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF")
        self.assertEqual(hx(send(c, h("FF B0 00 06 10"))), hx([0] * 16 + [0x90, 0x00]))
        self.assertEqual(hx(send(c, h("FF D6 00 06 10") + new)), "90 00")
        self.assertEqual(hx(send(c, h("FF B0 00 06 10"))), hx(new + [0x90, 0x00]))
        # the block keeps them across a new connection
        c.disconnect()
        self.connections.remove(c)
        c = self.authenticated(6)
        self.assertEqual(hx(send(c, h("FF B0 00 06 10"))), hx(new + [0x90, 0x00]))

    def test_a_wrong_key_does_not_authenticate(self):
        c = self.connect("mifare")
        self.assertEqual(hx(send(c, h("FF 82 00 01 06") + WRONG_KEY)), "90 00")
        self.assertEqual(hx(send(c, h("FF 86 00 00 05 01 00 04 60 01"))), "63 00")
        # and the sector stays shut
        self.assertEqual(hx(send(c, h("FF B0 00 04 10"))), "69 82")


class Ultralight(Base):
    def test_read_binary_four_pages(self):
        for kind in ("ultralight", "ultralight-plain", "ultralight-c"):
            with self.subTest(kind=kind):
                c = self.connect(kind)
                cases = [
                    # serial 04 E1 5C and BCC0 31, 7A 21 3B 80, BCC1 E0 and 48 00 00, then page 3
                    ("FF B0 00 00 10", "04 E1 5C 31 7A 21 3B 80 E0 48 00 00 00 00 00 00 90 00"),
                    ("FF B0 00 04 10", " ".join(["00"] * 16) + " 90 00"),
                    ("FF B0 00 01 04", "7A 21 3B 80 90 00"),
                ]
                for apdu, answer in cases:
                    with self.subTest(apdu=apdu):
                        self.assertEqual(hx(send(c, h(apdu))), answer)


    def test_update_binary_of_a_page_then_read_binary_shows_it(self):
        for kind, page, data in (("ultralight", 5, "C0 FF EE 01"), ("ultralight-plain", 6, "C0 FF EE 02")):
            with self.subTest(kind=kind):
                c = self.connect(kind)
                self.assertEqual(hx(send(c, h("FF B0 00 %02X 04" % page))), "00 00 00 00 90 00")
                self.assertEqual(hx(send(c, h("FF D6 00 %02X 04 " % page + data))), "90 00")
                self.assertEqual(hx(send(c, h("FF B0 00 %02X 04" % page))), data + " 90 00")


class Sam(Base):
    def test_get_challenge_on_the_sam_slots_reader(self):
        c = self.connect("calypso", 1)
        self.assertEqual(hx(send(c, h("00 84 00 00 08"))), "A1 A2 A3 A4 A5 A6 A7 A8 90 00")


class TwoReaders(Base):
    def test_two_couplers_in_one_pcscd_answer_at_once(self):
        record = h("07 01 00") + [0] * 26 + [0x90, 0x00]
        jobs = {
            "calypso": (h("00 B2 01 3C 1D"), record),
            "mifare": (None, SAMPLE_BLOCK_4 + [0x90, 0x00]),
        }
        got = {}

        def run(kind):
            apdu, _ = jobs[kind]
            c = connect(kind)
            try:
                if kind == "mifare":
                    send(c, h("FF 82 00 02 06") + TRANSPORT_KEY)
                    send(c, h("FF 86 00 00 05 01 00 04 60 02"))
                    apdu = h("FF B0 00 04 10")
                got[kind] = [send(c, apdu) for _ in range(20)]
            finally:
                c.disconnect()

        threads = [threading.Thread(target=run, args=(k,)) for k in jobs]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        for kind, (_, answer) in jobs.items():
            with self.subTest(kind=kind):
                self.assertEqual([hx(a) for a in got.get(kind, [])], [hx(answer)] * 20)


class Transcript(Base):
    def test_a_session_as_an_application_sees_it(self):
        c = self.connect("mifare")
        lines = ["reader: %s" % reader_name("mifare"), "ATR:    %s" % hx(c.getATR())]
        uid = send(c, h("FF CA 00 00 00"))
        lines.append("UID:    %s" % hx(uid))
        send(c, h("FF 82 00 03 06") + TRANSPORT_KEY)
        send(c, h("FF 86 00 00 05 01 00 04 60 03"))
        block = send(c, h("FF B0 00 04 10"))
        lines.append("block 4: %s (%r)" % (hx(block), bytes(block[:-2]).rstrip(b"\0").decode("ascii", "replace")))
        sys.stderr.write("\n".join(["", "session transcript:"] + ["  " + l for l in lines]) + "\n")
        self.assertEqual(hx(uid), "C1 4D 1F 2A 90 00")
        self.assertEqual(hx(block), hx(SAMPLE_BLOCK_4 + [0x90, 0x00]))


if __name__ == "__main__":
    unittest.main()
