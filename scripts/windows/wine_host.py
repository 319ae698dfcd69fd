"""The pieces the Wine checks share: a Wine prefix with its server, the
simulated coupler on a COM port of that prefix, and the machine a PE file is
built for."""

import os
import re
import signal
import struct
import subprocess
import tempfile
import time


# the library's settings in the registry
SETUP_KEY = r"HKLM\SOFTWARE\TAV\TAVCPL.DLL\SETUP"


class Failure(Exception):
    pass


# IMAGE_FILE_HEADER.Machine -> the registry view a process of that width sees
REG_VIEW_BY_MACHINE = {0x014C: "32", 0x8664: "64"}


def pe_machine(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ" or len(head) < 0x40:
        raise Failure(f"{path} is no PE file")
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if head[pe:pe + 4] != b"PE\0\0":
        raise Failure(f"{path} is no PE file")
    return struct.unpack_from("<H", head, pe + 4)[0]


def reg_view_of(dll, exe):
    machine = pe_machine(dll)
    if machine not in REG_VIEW_BY_MACHINE:
        raise Failure(f"{dll} is built for machine 0x{machine:04X}, neither i386 nor x86-64")
    # a mismatch would only show as LoadLibrary failing inside Wine
    if pe_machine(exe) != machine:
        raise Failure(f"{exe} and {dll} are not built for the same machine")
    return REG_VIEW_BY_MACHINE[machine]


class Wine:
    """A prefix (WORKDIR/prefix unless another is named) and its server; what
    the Wine programs print is kept in WORKDIR/wine.log."""

    def __init__(self, workdir, reg_view, prefix=None):
        self.prefix = os.path.abspath(prefix or os.path.join(workdir, "prefix"))
        self.log = open(os.path.join(workdir, "wine.log"), "w", encoding="utf-8", errors="replace")
        self.reg_view = reg_view
        self.server = None
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # no Mono or Gecko installer: the prefix needs neither
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        self.env.pop("DISPLAY", None)

    def run(self, args, cwd=None, env=None, timeout=120):
        # Output goes through files, not pipes: the services a Wine program
        # starts inherit its descriptors and outlive it, so a pipe would not
        # reach its end when the program does.
        with tempfile.TemporaryFile("w+", errors="replace") as out, \
                tempfile.TemporaryFile("w+", errors="replace") as err:
            code = subprocess.run(args, cwd=cwd, env=env or self.env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            r = subprocess.CompletedProcess(args, code, out.read(), err.read())
        self.log.write(f"$ {' '.join(args)}\n{r.stdout}{r.stderr}\n")
        self.log.flush()
        return r

    def create_prefix(self):
        r = self.run(["wineboot", "-i"], timeout=300)
        if r.returncode != 0:
            raise Failure(f"wineboot -i failed ({r.returncode})")
        self.run(["wineserver", "-w"])
        self.start_server()

    def start_server(self):
        """One server for every run, its chatter kept in the log."""
        self.server = subprocess.Popen(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=self.log, stderr=self.log)

    def stop(self):
        self.run(["wineserver", "-k"])
        if self.server:
            try:
                self.server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.log.close()

    def reg(self, *args):
        return self.run(["wine", "reg", *args, f"/reg:{self.reg_view}"])

    def debug_log_value(self):
        r = self.reg("query", SETUP_KEY, "/v", "DEBUG Log")
        m = re.search(r"DEBUG Log\s+REG_DWORD\s+0x([0-9a-fA-F]+)", r.stdout)
        return int(m.group(1), 16) if r.returncode == 0 and m else None

    def windows_dir(self):
        return os.path.join(self.prefix, "drive_c", "windows")


class Simulator:
    """tavcpl-sim on a pseudo-terminal that the symbolic link names (a COM
    port in a prefix's dosdevices), answering version with version_text."""

    def __init__(self, path, link, version_text):
        self.link = link
        # a link an earlier run left in the prefix
        if os.path.islink(link):
            os.remove(link)
        self.proc = subprocess.Popen([path, "--link", link, "--version", version_text], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, text=True)
        self.pty = self.proc.stdout.readline().strip()
        if not self.pty:
            self.stop()
            raise Failure("the simulator printed no port")
        deadline = time.monotonic() + 5
        while not os.path.islink(link) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not os.path.islink(link):
            self.stop()
            raise Failure(f"the simulator made no link {link}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
