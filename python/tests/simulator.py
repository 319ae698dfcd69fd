"""tavcpl-sim for the tests: a simulated coupler on a pseudo-terminal.

$TAVCPL_SIM names the program (default: tavcpl-sim on PATH)."""

import ctypes
import os
import select
import shutil
import subprocess
import unittest


def sim_program():
    program = os.environ.get("TAVCPL_SIM") or shutil.which("tavcpl-sim")
    if not program:
        raise unittest.SkipTest("tavcpl-sim not found: set TAVCPL_SIM")
    return program


class Simulator:
    """Starts tavcpl-sim and reads the port it serves; stop() ends it."""

    def __init__(self, *args):
        self.process = subprocess.Popen([sim_program(), *args], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline() if ready else b""
        if not line.strip():
            self.stop()
            raise RuntimeError("tavcpl-sim printed no port")
        self.port = line.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class SimulatorTest(unittest.TestCase):
    """A fresh simulated coupler for each test, and its port in self.port."""

    def setUp(self):
        self.sim = Simulator()
        self.addCleanup(self.sim.stop)
        self.port = self.sim.port


def past_the_long_frame(coupler):
    """An APDU of 590 bytes, one past the long frame, handed to the library
    through the Coupler's own binding (its apdu() refuses it before the
    call): the library's own refusal, RCPL_Fail from CPL_ISOCommandExt."""
    u8 = ctypes.c_uint8
    length, apdu = 590, (u8 * 590)()
    status, low, high, answer = u8(), u8(), u8(), (u8 * 600)()
    coupler._call("CPL_ISOCommandExt", length & 0xFF, length >> 8, apdu, ctypes.byref(status), ctypes.byref(low),
                  ctypes.byref(high), answer)
