// The tool's commands, each on the library's public API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

constexpr int kExitOk = 0;
constexpr int kExitCoupler = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::string port;
    bool sim = false;
    bool json = false;
    int timeout = 0;  // 0: the library's defaults
    std::string traceDir;
};

bool known_command(const std::string& command);
bool report_is_quiet();
// A usage problem with the command's arguments, or "".
std::string check_arguments(const std::string& command, const std::vector<std::string>& args);
// Hunts once with the protocols named by their flags ("--iso-b" …; none:
// ISO A, ISO B and MIFARE) and reports the card.
ResultCode hunt_card(const std::vector<std::string>& flags, Report& report);

// calypso select PATH | read SID REC | update SID REC HEX | increase SID COUNTER VALUE |
// decrease SID COUNTER VALUE | purse [buy AMOUNT | reload AMOUNT] | pin verify
std::string check_calypso_arguments(const std::vector<std::string>& args);
ResultCode run_calypso(const std::vector<std::string>& args, Report& report);
ResultCode calypso_select(const std::vector<uint8_t>& path, Report& report);
ResultCode calypso_read(uint8_t sid, uint8_t record, Report& report);

// mifare read SECTOR | write BLOCK HEX, with --key-a HEX or --key-b HEX;
// desfire apps | files AID | read AID FILE
std::string check_mifare_arguments(const std::vector<std::string>& args);
ResultCode run_mifare(const std::vector<std::string>& args, Report& report);
std::string check_desfire_arguments(const std::vector<std::string>& args);
ResultCode run_desfire(const std::vector<std::string>& args, Report& report);

// ultralight read PAGE [COUNT] | write PAGE HEX | counter N [--increment N] |
// auth, a password from the terminal, --password-stdin or --password-file;
// mfp read BLOCK [COUNT] | write BLOCK HEX [--key-entry N]
std::string check_ultralight_arguments(const std::vector<std::string>& args);
ResultCode run_ultralight(const std::vector<std::string>& args, Report& report);
std::string check_mfp_arguments(const std::vector<std::string>& args);
ResultCode run_mfp(const std::vector<std::string>& args, Report& report);

// ticket list | read SERIAL ADDRESS COUNT | write SERIAL ADDRESS HEX;
// srx read BLOCK [COUNT] | write BLOCK HEX; emv OPERATION [PARAMETERS]
std::string check_ticket_arguments(const std::vector<std::string>& args);
ResultCode run_ticket(const std::vector<std::string>& args, Report& report);
std::string check_srx_arguments(const std::vector<std::string>& args);
ResultCode run_srx(const std::vector<std::string>& args, Report& report);
std::string check_emv_arguments(const std::vector<std::string>& args);
ResultCode run_emv(const std::vector<std::string>& args, Report& report);

int run_command(const std::string& command, const std::vector<std::string>& args, const Options& opt,
                Report& report);

// The coupler did not open: what went wrong and what to do, and the exit status.
int open_failure(const std::string& port, ResultCode rc, Report& report);

// list: the PC/SC readers of the coupler, by the names --port takes.
int list_readers(Report& report);
