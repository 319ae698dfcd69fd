// The reader driver's log, in pcsc-lite's driver conventions: its lines go
// through pcscd's own log_msg() (found in the process at run time, so that
// the driver also loads in a program that is not pcscd: there they go to
// standard error) at pcscd's priorities, and the driver's log level chooses
// which are written. The level is the sum of:
//   1 critical: failures the reader cannot get over (a port that vanished)
//   2 info: channels, card arrivals and removals, powers
//   4 comm: the coupler calls and the APDUs' lengths and status words
//   8 periodic: every presence poll
// read from the environment (TAVCPL_IFD_LOGLEVEL) or else from the bundle's
// Info.plist (its ifdLogLevel key, beside ifdDriverOptions), 3 otherwise.
// Keys, PINs and the data of LOAD KEYS never reach a line: callers log
// lengths and status words, not the bytes of a command.
#pragma once

namespace tavcpl::ifd {

enum LogLevel : unsigned {
    kLogCritical = 1,
    kLogInfo = 2,
    kLogComm = 4,
    kLogPeriodic = 8,
};

bool log_enabled(LogLevel level);
void log_line(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tavcpl::ifd
