"""Several Couplers at once, each with a coupler of its own: in one thread and
in several, against simulated couplers that are told apart by their version
text and their card."""

import ctypes
import gc
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import tavcpl
from simulator import Simulator, SimulatorTest, past_the_long_frame, sim_program

CHALLENGE = bytes.fromhex("0084000008")
# side: (tavcpl-sim options, version text, hunt protocol, card type, answer to CHALLENGE)
SIDES = {
    "a": (("--card", "a", "--version", "SIM A"), "SIM A", "iso_a", 0x04, bytes.fromhex("1122334455667788 9000")),
    "b": (("--card", "b", "--version", "SIM B"), "SIM B", "iso_b", 0x03, bytes.fromhex("6D00")),
}
OTHER = {"a": "b", "b": "a"}


def start_simulator(test, *args):
    sim = Simulator(*args)
    test.addCleanup(sim.stop)
    return sim


def open_coupler(test, port):
    coupler = tavcpl.Coupler(port)
    test.addCleanup(coupler.close)
    return coupler


class TwoCouplersTest(unittest.TestCase):
    """A Coupler on each of two simulated couplers."""

    def setUp(self):
        sim_program()
        self.sims = {side: start_simulator(self, *SIDES[side][0]) for side in SIDES}
        self.couplers = {side: open_coupler(self, self.sims[side].port) for side in SIDES}

    def check_own(self, side, coupler=None, shared=False):
        """The calls of one round on a side's Coupler, each answer from its own
        simulated coupler and card. A hunt that finds nothing leaves no card
        selected: a Coupler `shared` by threads leaves it out."""
        _, version, _, card_type, answer = SIDES[side]
        coupler = coupler or self.couplers[side]
        self.assertEqual(coupler.version(), version)
        if not shared:
            self.assertIsNone(coupler.hunt(SIDES[OTHER[side]][2]))
        self.assertEqual(coupler.hunt("iso_a", "iso_b").type, card_type)
        self.assertEqual(coupler.apdu(CHALLENGE), answer)

    def run_threads(self, work, sides=("a", "b")):
        """Runs work(side) in a thread per side, all started together; the
        exceptions each raised."""
        start = threading.Barrier(len(sides))
        failures = {side: [] for side in sides}

        def body(side):
            try:
                start.wait(10)
                work(side)
            except BaseException as e:  # handed to the test's thread
                failures[side].append(e)

        threads = [threading.Thread(target=body, args=(side,)) for side in sides]
        for t in threads:
            t.start()
        for t in threads:
            t.join(40)
            self.assertFalse(t.is_alive(), "a thread is still calling")
        return failures

    def test_in_one_thread_each_coupler_answers_from_its_own_simulator(self):
        for _ in range(3):
            for side in ("a", "b", "b", "a"):
                with self.subTest(side=side):
                    self.check_own(side)

    def test_each_coupler_keeps_its_own_card(self):
        # a hunt on one coupler leaves the card the other found selected
        a, b = self.couplers["a"], self.couplers["b"]
        self.assertEqual(a.hunt("iso_a").type, 0x04)
        self.assertEqual(b.hunt("iso_b").type, 0x03)
        b.card_end()
        self.assertEqual(a.apdu(CHALLENGE), SIDES["a"][4])
        self.assertEqual(b.hunt("iso_b").type, 0x03)
        self.assertEqual(b.apdu(CHALLENGE), SIDES["b"][4])

    def test_two_threads_each_see_only_their_own_answers(self):
        rounds = {"a": 0, "b": 0}

        def work(side):
            for _ in range(150):
                self.check_own(side)
                rounds[side] += 1

        failures = self.run_threads(work)
        self.assertEqual(failures, {"a": [], "b": []})
        self.assertEqual(rounds, {"a": 150, "b": 150})

    def test_two_threads_on_one_coupler_share_it(self):
        def work(side):
            for _ in range(100):
                self.check_own("a", shared=True)

        self.assertEqual(self.run_threads(work, ("a1", "a2")), {"a1": [], "a2": []})

    def test_one_closed_while_the_other_keeps_working(self):
        closed = threading.Event()
        after = []

        def work(side):
            if side == "a":
                for _ in range(20):
                    self.check_own("a")
                self.couplers["a"].close()
                closed.set()
                with self.assertRaises(tavcpl.TavcplError) as caught:
                    self.couplers["a"].version()
                self.assertIs(caught.exception.result, tavcpl.Result.RCPL_OpenCOMError)
                return
            while not closed.is_set() or len(after) < 50:
                self.check_own("b")
                if closed.is_set():
                    after.append(1)

        self.assertEqual(self.run_threads(work), {"a": [], "b": []})
        self.assertEqual(len(after), 50)
        # the close gave the port back: a new Coupler opens it
        self.check_own("a", open_coupler(self, self.sims["a"].port))

    def test_a_coupler_closed_by_another_thread_stops_its_calls(self):
        coupler, calls, failures = self.couplers["a"], [], []

        def work():
            try:
                while True:
                    try:
                        self.assertEqual(coupler.version(), "SIM A")
                    except tavcpl.TavcplError as e:
                        self.assertEqual((e.call, e.result), ("CPL_VersionCPL", tavcpl.Result.RCPL_OpenCOMError))
                        return
                    calls.append(1)
            except BaseException as e:
                failures.append(e)

        worker = threading.Thread(target=work)
        worker.start()
        deadline = time.monotonic() + 10
        while len(calls) < 30 and time.monotonic() < deadline:
            time.sleep(0.005)
        coupler.close()  # while the thread calls it
        worker.join(20)
        self.assertFalse(worker.is_alive())
        self.assertEqual(failures, [])
        self.assertGreaterEqual(len(calls), 30)
        self.check_own("b")


class SideBySideTest(unittest.TestCase):
    """Couplers on slow lines: calls on two of them from two threads take the
    time of one thread's calls, not of both."""

    CALLS = 4

    def test_calls_on_two_couplers_overlap(self):
        sim_program()
        couplers = [open_coupler(self, start_simulator(self, "--baud", "1200", "--version", text).port)
                    for text in ("SLOW A", "SLOW B")]

        answers = []

        def calls(coupler, text):
            for _ in range(self.CALLS):
                answers.append(coupler.version() == text)

        began = time.monotonic()
        calls(couplers[0], "SLOW A")
        alone = time.monotonic() - began
        threads = [threading.Thread(target=calls, args=(c, t)) for c, t in zip(couplers, ("SLOW A", "SLOW B"))]
        began = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        together = time.monotonic() - began
        self.assertEqual(answers, [True] * (3 * self.CALLS))
        self.assertGreater(alone, 0.2)  # the line is slow enough to tell
        self.assertLess(together, 1.5 * alone, "the two couplers' calls ran one after the other")


class HandleTest(SimulatorTest):
    """Each Coupler makes one coupler and frees it exactly once. The library's
    three coupler calls are watched: a freed coupler bound or freed again is
    refused before it reaches the library."""

    def setUp(self):
        super().setUp()
        self.lib = tavcpl.load_library()
        made, freed, dead = [], [], set()  # dead: freed and not made again since
        new, free, use = self.lib.tavcpl_coupler_new, self.lib.tavcpl_coupler_free, self.lib.tavcpl_use

        def watched_new():
            handle = new()
            made.append(handle)
            dead.discard(handle)
            return handle

        def watched_free(handle):
            freed.append(handle)
            if handle in dead:
                raise AssertionError("coupler %#x freed again" % handle)
            dead.add(handle)
            free(handle)

        def watched_use(handle):
            if handle in dead:
                raise AssertionError("coupler %#x bound after it was freed" % handle)
            return use(handle)

        for name, watched, original in (("tavcpl_coupler_new", watched_new, new),
                                        ("tavcpl_coupler_free", watched_free, free),
                                        ("tavcpl_use", watched_use, use)):
            setattr(self.lib, name, watched)
            self.addCleanup(setattr, self.lib, name, original)
        self.made, self.freed = made, freed

    def close_from_two_threads(self):
        coupler = tavcpl.Coupler(self.port)
        threads = [threading.Thread(target=coupler.close) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(10)

    def context_then_close_and_del(self):
        with tavcpl.Coupler(self.port) as coupler:
            coupler.version()
        coupler.close()
        del coupler

    def failed_open(self):
        with self.assertRaises(tavcpl.TavcplError):
            tavcpl.Coupler("/dev/tavcpl-no-such-port")

    def test_the_coupler_is_freed_once(self):
        def close_twice():
            coupler = tavcpl.Coupler(self.port)
            coupler.close()
            coupler.close()

        def del_after_close():
            coupler = tavcpl.Coupler(self.port)
            coupler.close()
            del coupler

        def collected_while_open():
            coupler = tavcpl.Coupler(self.port)
            coupler.version()
            del coupler

        cases = [close_twice, del_after_close, collected_while_open, self.context_then_close_and_del,
                 self.close_from_two_threads, self.failed_open]
        for case in cases:
            with self.subTest(case=case.__name__):
                del self.made[:], self.freed[:]
                case()
                gc.collect()
                self.assertEqual(len(self.made), 1)
                self.assertTrue(self.made[0])
                self.assertEqual(self.freed, self.made)

    def test_a_garbage_collected_coupler_gives_its_port_back(self):
        coupler = tavcpl.Coupler(self.port)
        del coupler
        gc.collect()
        with tavcpl.Coupler(self.port) as again:
            self.assertEqual(again.version(), "SIM COUPLER V1.00")


class BindingTest(unittest.TestCase):
    """A Coupler's call gives the calling thread back its own binding: flat
    calls made after it go where they went before."""

    def setUp(self):
        sim_program()
        self.lib = tavcpl.load_library()
        self.coupler = open_coupler(self, start_simulator(self, "--version", "SIM COUPLER").port)
        self.spare_port = start_simulator(self).port

    def coupler_calls(self):
        """name: a call on a Coupler, ending well or raising."""
        c = self.coupler

        def on_a_closed_coupler():
            closed = tavcpl.Coupler(self.spare_port)
            closed.close()
            self.assertRaises(tavcpl.TavcplError, closed.version)

        return {
            "version": lambda: self.assertEqual(c.version(), "SIM COUPLER"),
            "hunt": lambda: self.assertIsNotNone(c.hunt("iso_a")),
            "two flat calls": lambda: self.assertTrue(c.sam_reset(1)),
            "refused by the library": lambda: self.assertRaises(tavcpl.TavcplError, past_the_long_frame, c),
            "refused before the call": lambda: self.assertRaises(ValueError, c.mifare_load_key, 32, bytes(6)),
            "on a closed coupler": on_a_closed_coupler,
        }

    def flat_version(self):
        text = ctypes.create_string_buffer(256)
        self.assertEqual(self.lib.CPL_VersionCPL(text), tavcpl.Result.RCPL_Ok)
        return text.value.decode()

    def open_flat(self, text):
        """Opens the coupler the thread is bound to with the flat call, on a
        simulator of its own."""
        sim = start_simulator(self, "--version", text)
        self.assertEqual(self.lib.CPL_Open(sim.port.encode()), tavcpl.Result.RCPL_Ok)

    def test_the_default_coupler_stays_the_thread_s(self):
        self.assertIsNone(self.lib.tavcpl_use(None))  # this thread is on the default coupler
        self.open_flat("SIM DEFAULT")
        self.addCleanup(self.lib.CPL_Close)
        for name, call in self.coupler_calls().items():
            with self.subTest(call=name):
                call()
                self.assertEqual(self.flat_version(), "SIM DEFAULT")
                self.assertIsNone(self.lib.tavcpl_use(None))

    def test_a_coupler_the_thread_bound_stays_bound(self):
        own = self.lib.tavcpl_coupler_new()
        self.assertTrue(own)
        self.addCleanup(self.lib.tavcpl_coupler_free, own)
        previous = self.lib.tavcpl_use(own)
        self.addCleanup(self.lib.tavcpl_use, previous)
        self.open_flat("SIM BOUND")
        for name, call in self.coupler_calls().items():
            with self.subTest(call=name):
                call()
                self.assertEqual(self.flat_version(), "SIM BOUND")
                self.assertEqual(self.lib.tavcpl_use(own), own)

    def test_another_thread_s_calls_leave_this_thread_s_binding(self):
        self.open_flat("SIM DEFAULT")
        self.addCleanup(self.lib.CPL_Close)
        answers = []
        worker = threading.Thread(target=lambda: answers.extend(self.coupler.version() for _ in range(50)))
        worker.start()
        for _ in range(50):
            self.assertEqual(self.flat_version(), "SIM DEFAULT")
        worker.join(20)
        self.assertEqual(answers, ["SIM COUPLER"] * 50)


class ArgumentWidthTest(SimulatorTest):
    """A number its parameter cannot hold is refused, never cut to its low bits."""

    def test_numbers_too_wide_for_their_parameter_are_refused(self):
        coupler = open_coupler(self, self.port)
        self.assertIsNotNone(coupler.hunt("mifare"))
        cases = [
            ("a block past 255", lambda: coupler.mifare_read_block(256)),
            ("a negative page", lambda: coupler.ultralight_read(-1)),
            ("a record past 255", lambda: coupler.calypso_read_record(0x07, 257)),
            ("a short file identifier past 255", lambda: coupler.calypso_read_record(0x107, 1)),
            ("a path longer than its length byte", lambda: coupler.calypso_select(bytes(256))),
            ("a timeout past 32 bits", lambda: coupler.set_timings(2 ** 31, 3000)),
            ("a DESFire offset past 16 bits", lambda: coupler.desfire_read_data(0, offset=0x10000)),
            ("an EV1 counter number past 255", lambda: coupler.ultralight_increment_counter(256, 1)),
        ]
        for name, call in cases:
            with self.subTest(case=name):
                with self.assertRaises(ValueError):
                    call()
        self.assertEqual(coupler.version(), "SIM COUPLER V1.00")  # nothing half-sent


# The trace switch is read at load: each coupler's log is written by a fresh
# interpreter, its two Couplers driven from two threads at once.
TRACED = """
import sys, threading, tavcpl
couplers = [tavcpl.Coupler(port) for port in sys.argv[1:3]]
def calls(coupler):
    for _ in range(int(sys.argv[3])):
        coupler.version()
        coupler.hunt("iso_a", "iso_b")
threads = [threading.Thread(target=calls, args=(c,)) for c in couplers]
for t in threads: t.start()
for t in threads: t.join()
for c in couplers: c.close()
"""


class TraceTest(unittest.TestCase):
    def test_each_coupler_writes_only_its_own_calls_to_its_own_log(self):
        sim_program()
        sims = {side: start_simulator(self, *SIDES[side][0]) for side in SIDES}
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        setup = os.path.join(folder.name, "setup")
        with open(setup, "w") as f:
            f.write("DEBUG Log=1\n")
        env = dict(os.environ, TAVCPL_REGISTRY=setup, TAVCPL_LOG_DIR=folder.name,
                   PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(tavcpl.__file__))))
        run = subprocess.run([sys.executable, "-c", TRACED, sims["a"].port, sims["b"].port, "40"], env=env,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)

        def log(name):
            with open(os.path.join(folder.name, name), encoding="latin-1") as f:
                return f.read()

        # the Couplers were made in this order, after the default coupler
        for side, name in (("a", "TAVCPL-2.LOG"), ("b", "TAVCPL-3.LOG")):
            with self.subTest(log=name):
                text = log(name)
                own, other = SIDES[side][1], SIDES[OTHER[side]][1]
                self.assertIn("CPL_Open(%s)" % sims[side].port, text)
                # the whole name in its call: /dev/pts/1 is part of /dev/pts/16
                self.assertNotIn("CPL_Open(%s)" % sims[OTHER[side]].port, text)
                self.assertEqual(text.count("CPL_VersionCPL( %s )" % own), 40)
                self.assertNotIn(other, text)
                self.assertEqual(text.count("COM:%02X" % SIDES[side][3]), 40)
                self.assertEqual(text.count("CPL_Close("), 1)
        self.assertNotIn("CPL_", log("TAVCPL.LOG"))  # the default coupler made no call


if __name__ == "__main__":
    unittest.main()
