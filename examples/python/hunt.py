#!/usr/bin/env python3
"""Opens a coupler, prints its version, hunts a card and sends it one APDU
(SELECT of the master file), then closes the coupler.

    hunt.py PORT        e.g. hunt.py /dev/ttyACM0, or the path tavcpl-sim prints

Exit status: 0 done, 1 a coupler or card error, 2 a usage error."""

import sys

import tavcpl


def main(argv):
    if len(argv) != 2:
        print("usage: %s PORT" % argv[0], file=sys.stderr)
        return 2
    try:
        with tavcpl.Coupler(argv[1]) as coupler:
            print("version ", coupler.version())
            card = coupler.hunt("iso_a", "iso_b")
            if card is None:
                print("no card in the field", file=sys.stderr)
                return 1
            print("card     type 0x%02X" % card.type)
            print("atr     ", card.atr.hex(" ").upper())
            answer = coupler.apdu(bytes.fromhex("00A40000023F00"))
            print("answer  ", answer.hex(" ").upper())
    except tavcpl.TavcplError as e:
        print("%s failed: %s" % (e.call, e.name), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
