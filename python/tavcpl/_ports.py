"""Why a port did not open. The library answers RCPL_OpenCOMError for a
missing device, a refused permission and a port someone else holds alike;
the package looks at the device path itself to say which."""

import errno
import os

try:
    import fcntl
    import termios
except ImportError:  # Windows: port names are no paths to look at
    fcntl = termios = None

BUSY = "the port is busy, held by another program or another Coupler"


def open_failure(port):
    """(cause, what was found) for a port CPL_Open did not open."""
    if fcntl is None or not port.startswith("/"):
        return "not opened", "the library could not open it (a serial coupler is a device path such as /dev/ttyACM0)"
    try:
        os.stat(port)
    except OSError as e:
        if e.errno == errno.EACCES:
            return "permission", "permission refused on its folder"
        return "missing", "no such device"
    try:
        fd = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        if e.errno in (errno.EACCES, errno.EPERM):
            return "permission", "permission refused (a USB coupler: the udev rule 70-tavcpl.rules; a serial " \
                                 "port of the machine: the dialout group)"
        if e.errno == errno.EBUSY:
            return "busy", BUSY
        if e.errno in (errno.ENXIO, errno.ENODEV):
            return "missing", "the device is gone"
        return "not opened", os.strerror(e.errno)
    try:
        # the library locks the port it opens: a lock taken means someone has it
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            locked = False
        except OSError as e:
            locked = e.errno in (errno.EWOULDBLOCK, errno.EAGAIN)
        try:
            termios.tcgetattr(fd)
            serial = True
        except termios.error:
            serial = False
    finally:
        os.close(fd)
    if not serial:
        return "not a serial port", "it is not a serial port"
    if locked:
        return "busy", BUSY
    return "no answer", "the port opened but no coupler answered (is it the coupler's port, cabled and powered?)"
