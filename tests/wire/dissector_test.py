#!/usr/bin/env python3
"""The Wireshark dissector under tshark, on captures made here.

The frames are those the library and the simulated coupler exchanged (the
tool's demo and a long APDU, through its trace log and `tavcpl decode
--json`), plus a few written out by hand: an RS-485 exchange, plain mode,
a bad CRC, a PIN. text2pcap turns them into three captures: USB bulk
transfers of the coupler's CDC port, the same through an FTDI chip (two
status bytes ahead of every 64-byte IN packet), and a raw serial stream
cut into small reads. tshark with the generated dissector must then show
every field of a short and a long frame, flag the bad CRC, reassemble the
frames split across transfers, keep the PIN out of the tree, and filter.

usage: dissector_test.py TOOL DISSECTOR WORKDIR
Exits 77 (skipped) when tshark or text2pcap is not installed.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

TOOL, DISSECTOR, WORK = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return ~crc & 0xFFFF


def with_crc(frame):
    c = crc16(frame + b"\x00")
    return frame + bytes([0, c & 0xFF, c >> 8])


def simulator_exchanges():
    """(command, reply) bytes of what the library and the simulator said."""
    trace = os.path.join(WORK, "trace")
    shutil.rmtree(trace, ignore_errors=True)
    long_apdu = "00D60000FF" + "AB" * 255
    for args in (["demo"], ["apdu", long_apdu]):
        subprocess.run([TOOL, "--sim", "--trace", trace] + args, stdout=subprocess.DEVNULL, check=False)
    out = subprocess.run([TOOL, "decode", "--json", os.path.join(trace, "TAVCPL.LOG")], capture_output=True,
                         text=True, check=True).stdout
    pairs = []
    for line in out.splitlines():
        j = json.loads(line)
        if j.get("kind") == "exchange":
            pairs.append((bytes.fromhex(j["sent"]["bytes"]), bytes.fromhex(j["reply"]["bytes"])))
    return pairs


def exchanges():
    pairs = simulator_exchanges()
    assert any(c[0] == 0xC0 for c, _ in pairs) and any(r[0] == 0x41 for _, r in pairs), "no long frames"
    version = bytes.fromhex("80 02 01 01 00 50 3F")
    bad = version[:-1] + bytes([version[-1] ^ 0x01])
    pin = with_crc(bytes.fromhex("80 09 05 0B 01 31 32 33 34 00 00"))
    pin_reply = with_crc(bytes.fromhex("01 05 05 0B 00 90 00"))
    bus = bytes.fromhex("05 80 02 01 01 00 2F 13")
    bus_reply = with_crc(bytes.fromhex("05 01 03 01 01 41"))
    version_reply = with_crc(bytes.fromhex("01 03 01 01 41"))
    extra = [
        (bad, version_reply),                      # a CRC wrong
        (pin, pin_reply),                          # a PIN
        (bus, bus_reply),                          # an RS-485 bus, address 5
        (bytes.fromhex("80 03 01 01 FF"), bytes.fromhex("01 03 01 01 41")),   # plain mode on
        (bytes.fromhex("80 03 01 0E 00"), bytes.fromhex("01 02 01 0E")),
        (bytes.fromhex("80 03 01 18 01"), bytes.fromhex("10")),               # a one-byte answer
        (version, version_reply),                  # CRC back on
        # a key loaded into a SAM (80 1A), an Ultralight password page written (12)
        (with_crc(bytes.fromhex("80 0D 01 14 00 0A 80 1A 00 01 04 C1 C2 C3 C4")),
         with_crc(bytes.fromhex("01 05 01 14 00 90 00"))),
        (with_crc(bytes.fromhex("80 08 16 23 12 04 D1 D2 D3 D4")), with_crc(bytes.fromhex("01 03 16 23 00"))),
    ]
    # the bus frames need the address: the bus is on from its first frame
    # to the end of the capture, so it goes last
    return pairs + extra[:2] + extra[3:] + [extra[2]]


def usbmon(event, endpoint, data, number):
    # the 64-byte header of a Linux usbmon capture, bulk transfer, device 3 on bus 1
    return struct.pack("<QBBBBHbbqiiII8siiII", number, ord(event), 3, endpoint, 3, 1, ord("-"), 0, 1700000000,
                       number, 0, len(data), len(data), b"\x00" * 8, 0, 0, 0, 0) + data


def ftdi_in(data, status=b"\x01\x60"):
    out = b""
    for i in range(0, len(data), 62):
        out += status + data[i:i + 62]
    return out or status


def write_capture(path, packets, linktype):
    text = path + ".txt"
    with open(text, "w") as f:
        for p in packets:
            for i in range(0, len(p), 16):
                f.write("%06x %s\n" % (i, " ".join("%02x" % b for b in p[i:i + 16])))
            f.write("\n")
    subprocess.run(["text2pcap", "-q", "-l", str(linktype), text, path], check=True)


def tshark(capture, fields, display=None, options=()):
    cmd = ["tshark", "-n", "-X", "lua_script:" + DISSECTOR, "-r", capture, "-T", "fields", "-E", "separator=\t",
           "-E", "occurrence=a", "-E", "aggregator=|"] + list(options)
    for fld in fields:
        cmd += ["-e", fld]
    if display:
        cmd += ["-Y", display]
    r = subprocess.run(cmd, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert "Lua" not in r.stderr and "rror" not in r.stderr, r.stderr
    return [dict(zip(fields, line.split("\t"))) for line in r.stdout.splitlines()]


FIELDS = ["frame.number", "tavcpl.direction", "tavcpl.address", "tavcpl.start", "tavcpl.form", "tavcpl.len",
          "tavcpl.class", "tavcpl.cmd", "tavcpl.export", "tavcpl.field_name", "tavcpl.payload", "tavcpl.data",
          "tavcpl.trailer", "tavcpl.crc", "tavcpl.crc_ok", "tavcpl.answer", "tavcpl.reassembled",
          "tavcpl.begins_in", "tavcpl.incomplete", "tavcpl.secret"]


class Captures:
    made = False

    @classmethod
    def make(cls):
        if cls.made:
            return
        cls.made = True
        os.makedirs(WORK, exist_ok=True)
        cls.pairs = exchanges()
        usb, ftdi, stream = [], [], b""
        cls.usb_frames = []  # per USB packet: the frame it completes, or None
        n = 0
        for command, reply in cls.pairs:
            n += 1
            usb.append(usbmon("S", 0x02, command, n))
            ftdi.append(usbmon("S", 0x02, command, n))
            cls.usb_frames.append(command)
            stream += command + reply
            if reply[0] == 0x41:
                # the long reply in two transfers: its header, then the rest
                for piece in (reply[:5], reply[5:]):
                    n += 1
                    usb.append(usbmon("C", 0x81, piece, n))
                    ftdi.append(usbmon("C", 0x81, ftdi_in(piece), n))
                cls.usb_frames += [None, reply]
            else:
                n += 1
                usb.append(usbmon("C", 0x81, reply, n))
                ftdi.append(usbmon("C", 0x81, ftdi_in(reply), n))
                cls.usb_frames.append(reply)
        # a status-only FTDI packet: nothing of the coupler's
        ftdi.append(usbmon("C", 0x81, b"\x01\x60", n + 1))
        cls.usb = os.path.join(WORK, "usb.pcap")
        cls.ftdi = os.path.join(WORK, "ftdi.pcap")
        cls.serial = os.path.join(WORK, "serial.pcap")
        cls.stream = stream
        write_capture(cls.usb, usb, 220)      # LINKTYPE_USB_LINUX_MMAPPED
        write_capture(cls.ftdi, ftdi, 220)
        write_capture(cls.serial, [stream[i:i + 5] for i in range(0, len(stream), 5)], 147)  # USER0


def index_of(frames, pred):
    for i, f in enumerate(frames):
        if f is not None and pred(f):
            return i + 1
    raise AssertionError("no such frame")


class UsbCapture(unittest.TestCase):
    capture_attr = "usb"
    options = ()

    def setUp(self):
        Captures.make()
        self.rows = tshark(getattr(Captures, self.capture_attr), FIELDS, options=self.options)
        self.frames = Captures.usb_frames

    def row(self, number):
        return next(r for r in self.rows if r["frame.number"] == str(number))

    def test_every_field_of_a_short_frame(self):
        n = index_of(self.frames, lambda f: f[:2] == b"\x80\x0A" and f[2:4] == b"\x05\x06")
        r = self.row(n)
        frame = self.frames[n - 1]
        self.assertEqual(r["tavcpl.direction"], "command")
        self.assertEqual(r["tavcpl.start"], "0x80")
        self.assertEqual(r["tavcpl.form"], "short")
        self.assertEqual(r["tavcpl.len"], "10")
        self.assertEqual(r["tavcpl.class"], "0x05")
        self.assertEqual(r["tavcpl.cmd"], "0x06")
        self.assertEqual(r["tavcpl.export"], "ReadRecord")
        self.assertEqual(r["tavcpl.field_name"], "AccMode|SID|Record|Length|LID|NKEY|RFU")
        self.assertEqual(r["tavcpl.trailer"], "0x00")
        self.assertEqual(int(r["tavcpl.crc"], 16), frame[-2] | frame[-1] << 8)
        self.assertEqual(r["tavcpl.crc_ok"], "1")
        self.assertEqual(r["tavcpl.address"], "")
        # and its reply
        reply = self.row(n + 1)
        data = self.frames[n][4:-3]
        self.assertEqual(reply["tavcpl.direction"], "reply")
        self.assertEqual(reply["tavcpl.start"], "0x01")
        self.assertEqual(reply["tavcpl.data"].replace(" ", ""), data.hex())
        self.assertEqual(reply["tavcpl.crc_ok"], "1")

    def test_every_field_of_a_long_frame(self):
        n = index_of(self.frames, lambda f: f[0] == 0xC0)
        r = self.row(n)
        frame = self.frames[n - 1]
        self.assertEqual(r["tavcpl.start"], "0xc0")
        self.assertEqual(r["tavcpl.form"], "long")
        self.assertEqual(int(r["tavcpl.len"]), frame[1] | frame[2] << 8)
        self.assertEqual(r["tavcpl.class"], "0x01")
        self.assertEqual(r["tavcpl.cmd"], "0x22")
        self.assertEqual(r["tavcpl.export"], "CPL_ISOCommandExt")
        self.assertEqual(r["tavcpl.field_name"], "APDULength|APDU")
        self.assertEqual(r["tavcpl.crc_ok"], "1")
        # the 0x41 reply, split over two transfers, is shown whole in the second
        first = self.row(n + 1)
        self.assertEqual(first["tavcpl.incomplete"], "5")
        self.assertEqual(first["tavcpl.class"], "")
        whole = self.row(n + 2)
        reply = self.frames[n + 1]
        self.assertEqual(whole["tavcpl.reassembled"], "1")
        self.assertEqual(whole["tavcpl.begins_in"], str(n + 1))
        self.assertEqual(whole["tavcpl.start"], "0x41")
        self.assertEqual(whole["tavcpl.form"], "long")
        self.assertEqual(int(whole["tavcpl.len"]), reply[1] | reply[2] << 8)
        self.assertEqual(whole["tavcpl.cmd"], "0x22")
        self.assertEqual(whole["tavcpl.data"].replace(" ", ""), reply[5:-3].hex())
        self.assertEqual(whole["tavcpl.crc_ok"], "1")

    def test_a_bad_crc_is_flagged(self):
        bad = tshark(getattr(Captures, self.capture_attr), ["frame.number", "tavcpl.cmd"], "tavcpl.crc_ok == 0",
                     self.options)
        self.assertEqual(len(bad), 1, bad)
        self.assertEqual(Captures.usb_frames[int(bad[0]["frame.number"]) - 1], bytes.fromhex("80 02 01 01 00 50 3E"))
        flagged = tshark(getattr(Captures, self.capture_attr), ["frame.number"], "_ws.expert.message == \"CRC wrong\"",
                         self.options)
        self.assertEqual([r["frame.number"] for r in flagged], [bad[0]["frame.number"]])

    def test_plain_mode_rs485_and_one_byte_answers(self):
        plain = self.row(index_of(self.frames, lambda f: f == bytes.fromhex("80 03 01 0E 00")))
        self.assertEqual(plain["tavcpl.trailer"], "")
        self.assertEqual(plain["tavcpl.crc_ok"], "")
        self.assertEqual(plain["tavcpl.export"], "CPL_AntennaOFF")
        answer = self.row(index_of(self.frames, lambda f: f == b"\x10"))
        self.assertEqual(answer["tavcpl.answer"], "0x10")
        bus = index_of(self.frames, lambda f: f[:2] == b"\x05\x80")
        self.assertEqual(self.row(bus)["tavcpl.address"], "0x05")
        self.assertEqual(self.row(bus)["tavcpl.crc_ok"], "1")
        self.assertEqual(self.row(bus + 1)["tavcpl.address"], "0x05")
        self.assertEqual(self.row(bus + 1)["tavcpl.crc_ok"], "1")
        self.assertEqual(self.row(bus + 1)["tavcpl.data"].replace(" ", ""), "41")

    def test_a_pin_is_never_shown(self):
        n = index_of(self.frames, lambda f: f[2:4] == b"\x05\x0B")
        self.assertEqual(self.row(n)["tavcpl.secret"], "PIN")
        self.assertEqual(self.row(n)["tavcpl.export"], "VerifyPIN|PINStatus")
        tree = subprocess.run(["tshark", "-n", "-X", "lua_script:" + DISSECTOR, "-r", getattr(Captures, self.capture_attr),
                               "-V", "-Y", "tavcpl.secret"] + list(self.options), capture_output=True, text=True).stdout
        self.assertIn("PIN: ** ** ** ** (secret)", tree)
        self.assertNotIn("31 32 33 34", tree)
        self.assertNotIn("31323334", tree)
        # the SAM's key and the Ultralight password, by what the frames carry
        for secret in ("c1 c2 c3 c4", "c1c2c3c4", "d1 d2 d3 d4", "d1d2d3d4"):
            self.assertNotIn(secret, tree.lower())
        self.assertIn("APDU data: ** ** ** ** (secret)", tree)
        self.assertIn("WriteData: ** ** ** ** (secret)", tree)

    def test_display_filters(self):
        cap = getattr(Captures, self.capture_attr)
        calypso = [int(r["frame.number"]) for r in tshark(cap, ["frame.number"], "tavcpl.class == 0x05", self.options)]
        want = [i + 1 for i, f in enumerate(self.frames) if f is not None and len(f) > 3 and
                (f[2] == 0x05 if f[0] in (0x80, 0x01) else f[3] == 0x05 if f[0] == 0x05 else False)]
        self.assertEqual(calypso, want)
        select = tshark(cap, ["frame.number"], 'tavcpl.export == "SelectFile" && tavcpl.direction == "command"',
                        self.options)
        self.assertEqual([int(r["frame.number"]) for r in select],
                         [index_of(self.frames, lambda f: f[2:4] == b"\x05\x08" and f[0] == 0x80)])
        self.assertEqual(len(tshark(cap, ["frame.number"], "tavcpl.cmd == 0x22 && tavcpl.reassembled", self.options)), 1)
        self.assertEqual(len(tshark(cap, ["frame.number"], "tavcpl.address == 5", self.options)), 2)


class FtdiCapture(UsbCapture):
    capture_attr = "ftdi"
    options = ("-o", "tavcpl.ftdi:TRUE")

    def test_status_only_packets_carry_nothing(self):
        last = self.rows[-1]
        self.assertEqual(last["tavcpl.class"], "")
        self.assertEqual(last["tavcpl.answer"], "")


class SerialCapture(unittest.TestCase):
    def test_the_stream_is_reassembled_into_its_frames(self):
        Captures.make()
        rows = tshark(Captures.serial, ["tavcpl.start", "tavcpl.class", "tavcpl.cmd", "tavcpl.crc_ok",
                                        "tavcpl.address", "tavcpl.answer"])
        starts = "|".join(r["tavcpl.start"] for r in rows if r["tavcpl.start"]).split("|")
        want = []
        for command, reply in Captures.pairs:
            for f in (command, reply):
                s = f[1] if f[0] == 0x05 and len(f) > 1 else f[0]
                if len(f) > 1 or s in (0x01, 0x41):
                    want.append("0x%02x" % s)
        self.assertEqual(starts, want)
        oks = "|".join(r["tavcpl.crc_ok"] for r in rows if r["tavcpl.crc_ok"]).split("|")
        self.assertEqual(oks.count("0"), 1)
        self.assertIn("0x10", [r["tavcpl.answer"] for r in rows])
        self.assertIn("0x05", "|".join(r["tavcpl.address"] for r in rows))


if __name__ == "__main__":
    if not shutil.which("tshark") or not shutil.which("text2pcap"):
        print("SKIPPED: tshark and text2pcap are not installed (Debian: apt-get install tshark); "
              "the Wireshark dissector is not checked")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
