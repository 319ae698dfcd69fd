// The command line: every command and subcommand a CLI11 subcommand with
// its own options, checks and short --help. The descriptions given here are
// the one source of the manual too (manual.cpp): tavcpl --help and the man
// page are made from the same tree.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hex.h"
#include "output.h"

// An argument the command cannot take, with the whole message to show:
// "SID must be 1 to 30". A CLI11 parse error of the tool's own, thrown by the
// checks while CLI11 parses, so that it needs no message of CLI11's.
class ArgumentError : public CLI::ParseError {
public:
    explicit ArgumentError(const std::string& message) : CLI::ParseError("ArgumentError", message, 2) {}
};

// What the command chosen does on the opened coupler (or, for list, search
// and watch --devices, without one).
using Action = std::function<ResultCode(Report&)>;
struct Chosen {
    Action run;
    bool opensCoupler = true;  // false: list, search, watch --devices
    bool demo = false;         // demo: the simulated coupler without --port
    int exitStatus = -1;       // set by an action that is not a library result
};

// Sets the action of a (leaf) subcommand once its line is parsed.
void on_parsed(CLI::App* command, Chosen& chosen, Action action);

// A number argument, decimal or 0x hex, low to high; anything else is
// refused with problem. The value lands in out.
CLI::Option* add_number(CLI::App* app, const std::string& name, unsigned long& out, unsigned long low,
                        unsigned long high, const std::string& problem, const std::string& help);
// An option with a number value: also refused with problem when the value is
// missing ("--key-slot" at the end of the line).
CLI::Option* add_number_option(CLI::App* app, const std::string& name, unsigned long& out, unsigned long low,
                               unsigned long high, const std::string& problem, const std::string& help);
// Bytes in hex, checked by check: the bytes (nullopt when the text is not
// hex) and the text, to a problem or "".
using HexCheck = std::function<std::string(const std::optional<Bytes>&, const std::string&)>;
CLI::Option* add_hex(CLI::App* app, const std::string& name, Bytes& out, HexCheck check, const std::string& help);
// An option with a text value that must be there: "--key-file FILE".
CLI::Option* add_text_option(CLI::App* app, const std::string& name, std::string& out, const std::string& problem,
                             const std::string& help);
// A word the command never takes, refused with problem: a secret on the
// command line ("calypso pin verify 1234").
void refuse_words(CLI::App* app, const std::string& name, const std::string& problem);

// The commands, each family adding its subcommands to the tool's line.
void add_generic_commands(CLI::App& app, Chosen& chosen);     // version, hunt, watch, apdu, sam, demo
void add_calypso_commands(CLI::App& app, Chosen& chosen);
void add_nxp_commands(CLI::App& app, Chosen& chosen);         // mifare, desfire
void add_ultralight_commands(CLI::App& app, Chosen& chosen);  // ultralight, mfp
void add_ticket_commands(CLI::App& app, Chosen& chosen);      // ticket, srx, emv

// The hunt's protocol flags (--iso-a, --iso-b …), on hunt, apdu and watch;
// protocols collects the flags given, in their order.
void add_protocol_flags(CLI::App* app, std::vector<std::string>& protocols);
