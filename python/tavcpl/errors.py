"""Result codes and the exception every failed call raises."""

import enum


class Result(enum.IntEnum):
    """The result codes of the library's calls."""
    RCPL_Ok = 0x8001
    RCPL_OpenCOMError = 0x8002
    RCPL_NoAnswer = 0x8003
    RCPL_CheckSum = 0x8004
    RCPL_Fail = 0x8005
    RCPL_CardNotFound = 0x8006
    RCPL_Timeout = 0x8008
    RCPL_DataWrong = 0x8009
    RCPL_Overflow = 0x800A
    RCPL_ErrorSAM = 0x800B
    RCPL_CPLNotFound = 0x800C
    RCPL_BadATR = 0x800D
    RCPL_TXError = 0x800E
    RCPL_SAMNotSelected = 0x8010
    RCPL_UnknowClassCommand = 0x8011
    RCPL_InvalidParameter = 0x8012


class TavcplError(Exception):
    """A call that did not return RCPL_Ok.

    .call is the library function's name, .result the Result (or the bare
    number for a code the table lacks), .name the result's name."""

    def __init__(self, call, code):
        try:
            self.result = Result(code)
            self.name = self.result.name
        except ValueError:
            self.result = code
            self.name = "0x%04X" % code
        self.call = call
        super().__init__("%s: %s" % (call, self.name))


class OpenError(TavcplError):
    """A coupler that did not open: .port is the port asked for, .cause one
    of "missing", "permission", "busy", "not a serial port", "no answer",
    "not opened", the same words as the tavcpl tool's, and the message says
    what was found there."""

    def __init__(self, code, port, cause, detail):
        super().__init__("CPL_Open", code)
        self.port = port
        self.cause = cause
        self.args = ("CPL_Open: %s: cannot open the coupler on %s: %s" % (self.name, port, detail),)
