// The tool's commands, each on the library's public API.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "cards.h"
#include "output.h"

constexpr int kExitOk = 0;
constexpr int kExitCoupler = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::string port;
    bool sim = false;
    bool json = false;
    unsigned long timeout = 0;  // 0: the library's defaults
    std::string traceDir;
};

ResultCode calypso_select(const std::vector<uint8_t>& path, Report& report);
ResultCode calypso_read(uint8_t sid, uint8_t record, Report& report);

// The coupler did not open: what went wrong and what to do, and the exit status.
int open_failure(const std::string& port, ResultCode rc, Report& report);

// list: the PC/SC readers of the coupler, by the names --port takes; exit 1
// when there is no PC/SC service.
int list_readers(Report& report);
// A --port that is not a device path, USBn, LPTn or COMn names a PC/SC
// reader: by the index list shows or a unique prefix of its name. The
// reader's full name, or "" with problem saying why.
std::string resolve_reader(const std::string& port, std::string& problem);
