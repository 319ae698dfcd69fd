"""The contactless card coupler from Python: ctypes over libtavcpl.

Every call takes and gives bytes. A result other than RCPL_Ok raises
TavcplError, which carries the call, the result (a Result) and its name;
a coupler that does not open raises OpenError, a TavcplError that also
names the port and the cause. An argument out of its call's range raises
ValueError, one of the wrong type TypeError, before anything is sent.
Card, ticket and SAM statuses are data: the calls hand them back beside
what they read, in a Reply.

    import tavcpl
    with tavcpl.Coupler("/dev/ttyACM0") as coupler:
        print(coupler.version())
        card = coupler.hunt()
        answer = coupler.apdu(bytes.fromhex("00A40000023F00"))

Each Coupler drives a coupler of its own: open as many as there are
couplers, and use them from one thread or from several at once.
The library file: the path given to load_library() or Coupler(library=...),
else $TAVCPL_LIBRARY, else libtavcpl.so.1 as the system's loader finds it.
"""

from ._native import library_path, load_library
from .coupler import HUNT_PROTOCOLS, KEY_A, KEY_B, NO_CARD, Card, Coupler, Reply, library_version
from .errors import OpenError, Result, TavcplError

__all__ = [
    "Result", "TavcplError", "OpenError", "Coupler", "Card", "Reply", "library_version", "load_library", "library_path",
    "HUNT_PROTOCOLS", "NO_CARD", "KEY_A", "KEY_B",
]
__version__ = "1.0.0"
