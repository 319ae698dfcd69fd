// tavcpl — see that a contactless coupler works, from the command line.
//
// Built on the library's public API only. `--sim` serves a simulated coupler
// on a pseudo-terminal inside the tool and opens it through the library's
// real serial link.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "decode.h"
#include "devices.h"
#include "hex.h"
#include "output.h"
#include "simulated.h"
#include "tavcpl.h"

namespace {

const char kHelp[] = R"(NAME
    tavcpl - talk to a contactless card coupler

SYNOPSIS
    tavcpl [--port NAME | --sim] [--timeout MS] [--trace DIR] [--json] COMMAND [ARGS]
    tavcpl --help | --version

DESCRIPTION
    Opens the coupler, runs one command and closes it again. The options
    below go anywhere on the line, before or after the command, as
    --option VALUE or --option=VALUE; after "--" everything is the
    command's.

OPTIONS
    -p, --port NAME
                  the coupler's port: a device path (/dev/ttyACM0, /dev/ttyUSB0),
                  COM3 on Windows, USB1 for the first FTDI coupler, LPT1, or
                  a PC/SC reader's name as tavcpl list shows it
    -s, --sim     a simulated coupler with the cards tavcpl-sim serves (ISO
                  14443-A, Calypso, MIFARE Classic, DESFire, MIFARE Plus,
                  Ultralight EV1, memory and SRx tickets, and the SAMs),
                  served on a pseudo-terminal inside the tool
    -t, --timeout MS
                  reply wait of card commands and hunts (default 2000 and 3000)
    --trace DIR   write the library's trace log, every frame included, to
                  DIR/TAVCPL.LOG; the folder is made when missing
    -j, --json    one JSON object per result, for scripts (JSON OUTPUT below)
    -h, --help    this text
    -V, --version the tool's version and the library's banner

COMMANDS
    list               the serial ports (with their USB vendor:product and
                       serial number), the coupler's PC/SC readers and the
                       FTDI devices, by the names --port takes, and which
                       are couplers (needs no --port; opens nothing)
    search             the library's coupler search: the port that found a
                       coupler last time, then readers, FTDI devices, serial
                       ports (the coupler's own USB ports first, then other
                       USB serial ports, then the rest) and parallel ports;
                       the port that answers is remembered. Every command
                       given without --port or --sim searches first
    watch --devices    report serial ports, USB and input devices as they
                       arrive and leave, until Ctrl-C
    version            the coupler's version text and the library's banner
    hunt [PROTOCOLS]   hunt once for a card; PROTOCOLS among --iso-a --iso-b
                       --mifare --inno --tick --srx --mv4k --mv5k --mono --cont
                       (default: --iso-a --iso-b --mifare)
    watch [--inno]     report each card as it arrives, until Ctrl-C; the
                       coupler's asynchronous hunt looks for ISO 14443-B
                       cards, or with --inno for Innovatron cards
    apdu HEX...        hunt, then send each APDU (4 to 65535 bytes) to the
                       card; short or extended as its length needs; @FILE
                       reads an APDU's hex from a file. A status word other
                       than 90 00, 61 xx, 62 xx or 63 xx is the card's
                       refusal and ends the command
    sam reset [SLOT]   select SAM slot SLOT (1 to 4, default 1) and reset it
    sam apdu HEX...    send each APDU to the SAM
    calypso select PATH
                       hunt, then select a Calypso file by its path from the
                       master file (e.g. 3F002000)
    calypso read SID REC
    calypso update SID REC HEX
                       read or update record REC of the file with short
                       identifier SID
    calypso increase SID COUNTER VALUE
    calypso decrease SID COUNTER VALUE
                       change a counter of the counter file SID by VALUE
                       (0 to 16777215) and show its new value
    calypso purse [buy AMOUNT | reload AMOUNT]
                       the purse's balance; with buy or reload, first a
                       purchase or a reload inside a secure session
    calypso pin verify present the card's PIN: asked for without echo, or
                       read from standard input when that is not a
                       terminal (never from the command line); a wrong PIN
                       shows the tries left
    mifare read SECTOR [KEY]
    mifare write BLOCK HEX [KEY]
                       read the four blocks of a MIFARE Classic sector, or
                       write 16 bytes to a data block (not block 0, not a
                       sector trailer). KEY:
                         --key-a, --key-b  key A (the default) or key B of
                                  the sector
                         --key-slot N  the coupler's reader key slot (0 to
                                  31, default 0) that holds the key
                         --key-prompt, --key-stdin, --key-file FILE
                                  first load a key (12 hex digits) into the
                                  slot: asked for without echo, or the first
                                  line of standard input or of FILE, never
                                  the command line. It overwrites what the
                                  slot held (a key provisioned there, too),
                                  so it needs --key-slot N, and the tool
                                  says which slot it overwrote
                         --sam ENTRY, --sam-key-b ENTRY  key A or key B of
                                  a key entry of the coupler's NXP SAM; no
                                  key travels
    desfire apps       the DESFire card's application identifiers
    desfire files AID  the file numbers of an application (AID: 3 bytes)
    desfire read AID FILE
                       the data of a standard file, in plain communication
    ultralight read PAGE [COUNT]
    ultralight write PAGE HEX
                       read COUNT pages (default 4) or write whole pages of
                       4 bytes of an Ultralight tag; with --password-prompt,
                       --password-stdin or --password-file FILE an EV1 tag's
                       password authentication comes first
    ultralight counter N [--increment AMOUNT]
                       an EV1 counter (0 to 2), after adding AMOUNT, and its
                       tearing flag
    ultralight auth [--password-stdin | --password-file FILE]
                       an EV1 password authentication and the PACK it
                       answers; the password (8 hex digits) is asked for on
                       the terminal, or read from the first line of standard
                       input or of FILE, never from the command line
    mfp read BLOCK [COUNT] [--key-entry N]
    mfp write BLOCK HEX [--key-entry N]
                       MIFARE Plus SL3 blocks, after authenticating with key
                       A of the block's sector through key entry N of the
                       coupler's SAM (default 2)
    ticket list        the serial numbers of the listed memory tickets
    ticket read SERIAL ADDRESS COUNT
    ticket write SERIAL ADDRESS HEX
                       select the ticket with serial number SERIAL (2 bytes),
                       read COUNT bytes or write the bytes of HEX at ADDRESS
    srx read BLOCK [COUNT]
    srx write BLOCK HEX
                       activate an SRx ticket, read COUNT blocks (default 1)
                       or write whole blocks from BLOCK on (0xFF: the system
                       block), in the layout of the ticket's chip type
    emv OPERATION [PARAMETERS]
                       one operation of the coupler's EMVCo terminal, with up
                       to 8 parameter bytes in hex; its status and answer
    decode [FILE]      decode a trace log (standard input without FILE): each
                       exchange's command, fields, reply and CRC; other lines
                       as they are; secrets stay masked (see tavcpl(1))
    demo               open, version, hunt, select the Calypso application,
                       read a record, one line a step (uses --sim without --port)

JSON OUTPUT
    With --json every result is one JSON object on a line of its own:
      "step"     string   what was done: "open", "hunt", "read", "usage" ...
      "ok"       boolean  false when the step failed, whatever the reason
      "result"   string   the library's result name ("RCPL_Ok",
                          "RCPL_Timeout" ...), or the tool's own: "usage",
                          "input" (a file, a key, a PIN or a password)
      "code"     number   the library's result code, when it was called
      "error"    object   present when "ok" is false:
                   "result"  string  the result name, or "refused" when the
                                     card, tag or SAM answered with a refusal
                   "message" string  what went wrong
                   "hint"    string  what to do about it (not always)
    and the step's own fields, their names with "_" for spaces:
      byte strings (atr, data, status, serial, aid, command, ...)
                          strings of hex digits, upper case, "" for none
      status words (sw, sam)
                          "6A83", and beside them sw_meaning
                          "record not found" (ISO 7816-4; DESFire's 91xx)
      lists (blocks, aids, serials)
                          arrays of hex strings; files: an array of numbers
      numbers (sid, record, sector, block, page, slot, key_slot, value ...)
                          numbers
    An open failure is the step "open" with "port" and "cause": "missing",
    "permission", "busy", "not a serial port", "no answer" or "not opened".
    A field keeps its type in every result. Texts are UTF-8.

EXIT STATUS
    0 success; 1 a coupler or card error, a card's refusal, or a coupler
    that cannot be opened (no such device, no permission, a port another
    process holds); 2 a usage error.
)";

bool json_wanted = false;

int usage_error(const std::string& message) {
    if (json_wanted) {
        Report report(true);
        report.failure("usage", "usage", message);
    } else {
        std::fprintf(stderr, "tavcpl: %s (see tavcpl --help)\n", message.c_str());
    }
    return kExitUsage;
}

// The folder the trace goes to: made when missing; a file is refused.
std::string trace_folder_problem(const std::string& dir) {
    std::error_code ec;
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
        return "the trace folder " + dir + " is a file; name a folder";
    std::filesystem::create_directories(dir, ec);
    if (ec) return "cannot create the trace folder " + dir + ": " + ec.message();
    if (access(dir.c_str(), W_OK) != 0) return "cannot write to the trace folder " + dir;
    return "";
}

// The library reads its settings when it loads, so tracing is arranged
// before that: a settings file with "DEBUG Log=1", the log folder, and the
// tool started again with them.
int restart_traced(const std::string& dir, char** argv) {
    std::string problem = trace_folder_problem(dir);
    if (!problem.empty()) return usage_error(problem);
    char tmpl[] = "/tmp/tavcpl-trace-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return usage_error("cannot create a settings file");
    const char line[] = "DEBUG Log=1\n";
    bool ok = write(fd, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1);
    close(fd);
    if (!ok) return usage_error("cannot write a settings file");
    setenv("TAVCPL_REGISTRY", tmpl, 1);
    setenv("TAVCPL_LOG_DIR", dir.c_str(), 1);
    setenv("TAVCPL_TOOL_TRACED", tmpl, 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "tavcpl: cannot restart with tracing: %s\n", std::strerror(errno));
    unlink(tmpl);
    return kExitCoupler;
}

// The command and its own arguments, from what the global options left:
// "--key-slot=2" is split like the global options' "--port=NAME", and "--"
// ends the global options (it is dropped; what follows is the command's).
std::vector<std::string> command_words(const std::vector<std::string>& rest) {
    std::vector<std::string> out;
    bool plain = false;
    for (const std::string& a : rest) {
        if (!plain && a == "--") {
            plain = true;
            continue;
        }
        size_t eq = a.find('=');
        if (!plain && a.size() > 2 && a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            out.push_back(a.substr(0, eq));
            out.push_back(a.substr(eq + 1));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // a usage error is JSON too when --json is asked for, even if the line does not parse
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string a = argv[i];
        if (a == "--json" || a == "-j") json_wanted = true;
        if (a.rfind("--json=", 0) == 0) json_wanted = a != "--json=false" && a != "--json=0" && a != "--json=no";
    }

    // The global options go anywhere on the line, before or after the
    // command; whatever CLI11 does not know is the command's.
    Options opt;
    CLI::App app{"tavcpl"};
    app.set_help_flag();
    app.allow_extras();
    bool help = false, version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    app.add_option("-p,--port", opt.port);
    app.add_flag("-s,--sim", opt.sim);
    app.add_flag("-j,--json", opt.json);
    app.add_option("-t,--timeout", opt.timeout);
    app.add_option("--trace", opt.traceDir);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        if (what.find("--timeout") != std::string::npos) return usage_error("--timeout needs milliseconds, 1 to 600000");
        if (what.find("--port") != std::string::npos) return usage_error("--port needs a name");
        if (what.find("--trace") != std::string::npos) return usage_error("--trace needs a folder");
        return usage_error(what);
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (version) {
        char banner[CPL_BANNER_SIZE] = {};
        CPL_VersionDLL(banner);
        std::printf("tavcpl %s\n%s\n", TAVCPL_TOOL_VERSION, banner);
        return 0;
    }
    if (app.count("--timeout") && (opt.timeout <= 0 || opt.timeout > 600000))
        return usage_error("--timeout needs milliseconds, 1 to 600000");
    if (app.count("--port") && opt.port.empty()) return usage_error("--port needs a name");
    if (app.count("--trace") && opt.traceDir.empty()) return usage_error("--trace needs a folder");
    std::vector<std::string> args = command_words(app.remaining());
    if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') return usage_error("unknown option " + args[0]);
    if (args.empty()) return usage_error("no command given");
    // decode reads a trace log and opens no coupler (decode.h)
    if (args[0] == "decode") return decode_command({args.begin() + 1, args.end()}, opt.json);
    if (!opt.port.empty() && opt.sim) return usage_error("--port and --sim exclude each other");

    const char* traced = std::getenv("TAVCPL_TOOL_TRACED");
    if (!opt.traceDir.empty() && !traced) return restart_traced(opt.traceDir, argv);
    if (traced) unlink(traced);

    const std::string command = args[0];
    args.erase(args.begin());
    int status = kExitOk;
    if (run_device_command(command, args, opt.json, status)) return status;  // list, search, watch --devices
    if (!known_command(command)) return usage_error("unknown command " + command);
    std::string problem = check_arguments(command, args);
    if (!problem.empty()) return usage_error(problem);

    if (command == "demo" && opt.port.empty()) opt.sim = true;
    // without --port the coupler is looked for
    if (opt.port.empty() && !opt.sim && !search_for_port(opt.json, opt.port, status)) return status;

    std::unique_ptr<SimulatedCoupler> sim;
    if (opt.sim) {
        sim = std::make_unique<SimulatedCoupler>();
        opt.port = sim->path();
    }
    Report report(opt.json);
    return run_command(command, args, opt, report);
}
