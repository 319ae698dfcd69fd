// tavcpl — see that a contactless coupler works, from the command line.
//
// Built on the library's public API only. `--sim` serves a simulated coupler
// on a pseudo-terminal inside the tool and opens it through the library's
// real serial link.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cards.h"
#include "cli.h"
#include "commands.h"
#include "decode.h"
#include "devices.h"
#include "hex.h"
#include "output.h"
#include "simulated.h"
#include "tavcpl.h"
#include "trace.h"

namespace {

const char kDescription[] = R"(DESCRIPTION
    Opens the coupler, runs one command and closes it again. The options
    below go anywhere on the line, before or after the command, as
    --option VALUE or --option=VALUE; after "--" the words are the
    command's arguments. Every command has a short help of its own:
    tavcpl COMMAND [SUBCOMMAND] --help. Numbers are decimal (010 is ten)
    or hexadecimal after 0x.
)";

// man_page() reads the layout of these texts: a line that starts in column 0 becomes a section
// heading, and four leading spaces are cut from the others. Keep headings at the margin and all
// else indented.
const char kJsonOutput[] = R"(JSON OUTPUT
    With --json every result is one JSON object on a line of its own, in
    schema 2. Every key has one meaning and one type in every command:
      "schema"   number   2, the version of this layout
      "step"     string   what was done: "open", "hunt", "read", "usage" ...
      "ok"       boolean  false when the step failed, whatever the reason
      "result"   string   the library's result name ("RCPL_Ok",
                          "RCPL_Timeout" ...), or the tool's own: "usage",
                          "input" (a file, a key, a PIN or a password)
      "code"     string   the library's result code in hex, "8001", as the
                          text output shows it, when the library was called
      "error"    object   present when "ok" is false:
                   "result"  string  the result name, or "refused" when the
                                     card, tag or SAM answered with a refusal
                   "message" string  what went wrong
                   "hint"    string  what to do about it (not always)
    and the step's own keys, their names with "_" for spaces:
      "present"  boolean  a card is in the field (hunt, arrival, removal)
      "card"     string   the card's type: "ISO 14443-A", "ISO 14443-B",
                          or "type XX" with the coupler's type byte
      "com"      hex      the coupler's card type byte
      "atr", "data", "path", "file", "command", "serial", "aid", "pack",
      "answer"   hex      byte strings, upper case, "" for none
      "status"   hex      the card's, tag's or ticket's status bytes as it
                          answered (Calypso: the coupler's byte and the
                          card's status word, "009000")
      "sw"       hex      an ISO 7816-4 status word, "6A83", and beside it
      "sw_meaning" string what it means: "record not found" (DESFire's 91xx
                          too)
      "sam_sw"   hex      the SAM's status word, with "sam_sw_meaning"
      "blocks", "aids", "serials"
                 array    of hex strings
      "files"    array    of numbers
      "sid", "record", "sector", "block", "page", "slot", "key_slot",
      "key_entry", "value", "counter", "tickets", "chip_type", "operation",
      "balance", "amount", "by", "tries_left", "file_id", "index"
                 number   numbers
      "port"     string   the port's name, as --port takes it
      "simulated" boolean the coupler is the one --sim serves (open)
      "cause"    string   why the open failed: "missing", "permission",
                          "busy", "not a serial port", "no answer",
                          "no reader" or "not opened"
      "coupler", "library"
                 string   the coupler's version text, the library's banner
      "is_coupler" string whether a listed port is a coupler's: "yes", "no"
                          or "if one answers: ..."
      "usb", "usb_serial", "device", "kind", "link", "readers", "ports",
      "tearing", "loaded", "waiting"
                 string   texts
    Texts are UTF-8.

)";

// The sections after EXIT STATUS.
const char kMore[] = R"(
DECODING A TRACE LOG
    tavcpl decode [FILE] reads a trace log that the library wrote (--trace
    DIR makes one), from FILE or from standard input, and prints each
    exchange line decoded: the command's name (the exports that send its
    class and command, several when they share one, or the link's own
    repeat request), the frame it sent (its RS-485 address, the short or
    long form and its LEN, class, command, the payload by field name where
    the command table names them, the trailer and the CRC, checked) and the
    reply (its form, data and CRC, or a one-byte answer by name: coupler
    restarted, unknown class and command). A CRC that does not hold over the
    bytes as logged is shown as wrong; a frame shorter or longer than it
    announces is flagged. Bytes the trace masked (PINs, passwords, keys)
    stay masked, and so do the payload fields the command table marks
    secret. Every other line comes out as it went in. With --json each line
    of the log is one JSON object: "kind" is "exchange" (with "time",
    "result", "exports", "class", "command", and "sent" and "reply" objects
    holding "bytes", "form" (short, long, len-ff, one-byte), "address",
    "len", "crc" (ok, bad, masked, none), "fields", "data", "answer"),
    "call" (a stamped line: "time", "result", "ok", "text") or "line", each
    with the line itself in "line". The same command table gives the
    Wireshark dissector installed beside the library its names.
ENVIRONMENT
    TAVCPL_REGISTRY
                  the library's settings file instead of /etc/tavcpl/setup
    TAVCPL_INI    the library's INI file instead of TavCpl.ini beside the
                  program
    TAVCPL_LOG_DIR
                  the folder of the trace log instead of /var/log
    LD_LIBRARY_PATH
                  a folder holding the stub library libcpl.so (installed
                  in <prefix>/lib/tavcpl/stub) makes every open talk to the
                  simulated coupler inside the stub instead of a port

FILES
    /etc/tavcpl/setup
                  the library's settings: lines "DEBUG Log=1" (the trace
                  log) and PORT=name
    /lib/udev/rules.d/70-tavcpl.rules
                  gives the user at the seat, and the plugdev group, the
                  coupler's serial port and hidraw node on USB, and keeps
                  ModemManager off its serial port

NOTES
    A serial port needs read and write access: the udev rule above for a
    USB coupler, or the group of the port (dialout for the serial ports of
    the machine: usermod -aG dialout user, then log in again). A refused
    open names the device's owner, group and mode, and the way in that fits.

EXAMPLES
    tavcpl --sim demo
    tavcpl --port /dev/ttyACM0 version
    tavcpl --port /dev/ttyACM0 apdu --iso-b 00A4040007A0000004040125
    tavcpl --json --port /dev/ttyACM0 hunt --iso-b
    tavcpl --port 1 version
    tavcpl decode /var/log/TAVCPL.LOG

SEE ALSO
    tavcpl-sim(1)
)";

const char kExitStatus[] = R"(EXIT STATUS
    0 success; 1 a coupler or card error, a card's refusal, or a coupler
    that cannot be opened (no such device, no permission, a port another
    process holds); 2 a usage error.
)";

// Set by main's own scan of the arguments, because a usage error can come before CLI11 has filled
// opt.json.
bool json_wanted = false;

// Reports the error as a JSON object on request, otherwise on standard error, and returns the exit
// status for main to pass on. With command "mifare read" the text points to "tavcpl mifare read
// --help"; with none, to "tavcpl --help".
int usage_error(const std::string& message, const std::string& command = "") {
    if (json_wanted) {
        Report report(true);
        report.failure("usage", "usage", message);
    } else {
        std::fprintf(stderr, "tavcpl: %s (see tavcpl %s--help)\n", message.c_str(),
                     command.empty() ? "" : (command + " ").c_str());
    }
    return kExitUsage;
}

// The words of a subcommand's line in a usage: "calypso read SID REC".
std::string path_of(const CLI::App* app) {
    // Walks from the subcommand up to the root and puts each name in front of those found so far.
    // The root has no parent, so its name is left out and the root itself gives an empty path,
    // which callers test for.
    std::string path;
    for (const CLI::App* a = app; a && a->get_parent(); a = a->get_parent())
        path = a->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// The deepest subcommand the line chose.
const CLI::App* deepest(const CLI::App* app) {
    // Called without a filter, CLI11's get_subcommands() lists the subcommands found on the line;
    // called with {}, as elsewhere here, it lists all that are defined.
    for (const CLI::App* sub : app->get_subcommands())
        if (sub->parsed()) return deepest(sub);
    return app;
}

// Leaves out positionals with an empty group. Those are hidden catch-alls, such as WORDS of the
// mifare commands, which exist to give a better message and must not be named as arguments.
std::vector<const CLI::Option*> positionals(const CLI::App* app) {
    std::vector<const CLI::Option*> out;
    for (const CLI::Option* o : app->get_options())
        if (o->get_positional() && !o->get_group().empty()) out.push_back(o);
    return out;
}

// "select, read or update"
std::string alternatives(const CLI::App* app) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app->get_subcommands({})) names.push_back(sub->get_name());
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

// Tells parse_problem() that an unknown word with a dash was probably meant as a protocol.
bool takes_protocols(const CLI::App* app) {
    for (const CLI::Option* o : app->get_options())
        if (o->get_group() == "Protocols") return true;
    return false;
}

// The message of a CLI11 parse error, by its type: the tool's own checks
// carry theirs whole; for the others it is made from the command's tree.
std::string parse_problem(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    // The message depends on how far the line got: the deepest subcommand reached, its path, and
    // the words nobody took. main turns on fallthrough before it adds the commands, so they
    // inherit it and pass unknown words up to the root, where remaining(false) finds them.
    const CLI::App* at = deepest(&app);
    const std::string path = path_of(at);
    const std::vector<std::string> extras = app.remaining(false);
    if (dynamic_cast<const ArgumentError*>(&e)) return e.what();
    if (dynamic_cast<const CLI::RequiredError*>(&e) || dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // A lone "-" is not taken for an option and is handled below with the ordinary words.
        if (!extras.empty() && extras.front().size() > 1 && extras.front()[0] == '-') {
            if (takes_protocols(at)) return "unknown protocol " + extras.front() + " for " + path;
            // after a command that takes nothing, the word was meant for it
            int word = argc, command = argc;
            // Finds where the stray word and the command first stand in argv; argc means not
            // found. In "tavcpl desfire apps -x" the command is at 2 and the word at 3, so the
            // word came after it. With "-x" in front the order turns round and it is reported as
            // an unknown option.
            for (int i = 1; i < argc; ++i) {
                if (word == argc && extras.front() == argv[i]) word = i;
                if (command == argc && at->get_name() == argv[i]) command = i;
            }
            // One option is allowed for, since main gives each subcommand its own --help. A
            // command with any other option may have been given a misspelt one, so it gets the
            // "unknown option" text instead.
            if (at != &app && command < word && positionals(at).empty() && at->get_options().size() <= 1)
                return path + " takes no arguments: " + extras.front();
            return "unknown option " + extras.front() + (path.empty() ? "" : " for " + path);
        }
        // No subcommand was recognised, so the first leftover word, if there is one, stood where
        // the command belongs.
        if (at == &app) return extras.empty() ? "no command given" : "unknown command " + extras.front();
        // A group such as mifare was named without a subcommand it knows: "mifare needs read or
        // write", with ", not " and the stray word added when there is one.
        if (!at->get_subcommands({}).empty())
            return path + " needs " + alternatives(at) + (extras.empty() ? "" : ", not " + extras.front());
        if (!extras.empty()) {
            if (positionals(at).empty()) return path + " takes no arguments";
            return path + " takes no more than its arguments: " + extras.front();
        }
        // Nothing is left over, so an argument is missing. All the visible positionals are named,
        // not only the missing one.
        std::string needs;
        for (const CLI::Option* o : positionals(at)) needs += " " + o->get_name();
        return path + " needs" + needs;
    }
    // Other kinds, such as an option without its value, keep CLI11's text, with the command's path
    // in front when there is one.
    return path.empty() ? e.what() : path + ": " + e.what();
}

// A name that is no device path, USBn, LPTn or COMn is a PC/SC reader's.
bool names_reader(const std::string& port) {
    // An empty port is no reader; main takes it to mean a search, or the simulated coupler.
    if (port.empty() || port[0] == '/') return false;
    for (const char* kind : {"USB", "LPT", "COM"}) {
        // Only digits may follow the three letters: "COM3" is a port, while "COM" alone, "COM3 x"
        // and lower-case "com3" are looked up as reader names.
        if (port.size() > 3 && port.compare(0, 3, kind) == 0 &&
            port.find_first_not_of("0123456789", 3) == std::string::npos)
            return false;
    }
    return true;
}

// ------------------------------------------------------------ the manual

// A command's line in the manual: "calypso read SID REC [--key-a] …".
std::string usage_line(const CLI::App* app) {
    // Built from the options CLI11 holds, so the manual follows the command tree without a second
    // list to maintain.
    std::string line = path_of(app);
    bool protocols = false;
    for (const CLI::Option* o : app->get_options()) {
        // Hidden options stay out of the line, and so does --help, which every subcommand has.
        if (o->get_group().empty() || o->get_name() == "--help") continue;
        // A command's many protocol flags shrink to one [PROTOCOLS], placed where the first of
        // them stands; manual() lists them once for all commands.
        if (o->get_group() == "Protocols") {
            if (!protocols) line += " [PROTOCOLS]";
            protocols = true;
            continue;
        }
        const std::string name = o->get_positional() ? o->get_name() : o->get_name(false, true);
        if (o->get_positional()) {
            // Dots mark a positional that takes several words, and brackets one that may be left
            // out.
            const std::string word = name + (o->get_items_expected_max() > 1 ? "..." : "");
            line += o->get_required() ? " " + word : " [" + word + "]";
        } else {
            // The first long name is shown. Only an option without one falls back to its full list
            // of names.
            std::string flag = o->get_lnames().empty() ? name : "--" + o->get_lnames().front();
            // CLI11 gives a plain flag a type size of 0, so only options that take a value show a
            // word for it, as in "--key-file FILE".
            if (o->get_type_size() != 0 && !o->get_type_name().empty()) flag += " " + o->get_type_name();
            line += " [" + flag + "]";
        }
    }
    return line;
}

// Collects the commands that can be run, each before its subcommands and in the order they were
// added, which is the order of the manual.
void leaves(const CLI::App* app, std::vector<const CLI::App*>& out) {
    const std::vector<const CLI::App*> subs = app->get_subcommands({});
    // A command with subcommands is listed too when it can also stand alone, that is, when it
    // requires none. The root is never listed, having no parent.
    if (app->get_parent() && (subs.empty() || !app->get_require_subcommand_min())) out.push_back(app);
    for (const CLI::App* s : subs) leaves(s, out);
}

// Text wrapped to width, each line after indent.
std::string wrapped(const std::string& text, size_t indent, size_t width = 76) {
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the space before the word. With indent 18 and width 76 a line holds up to 58
        // characters of text. A longer word is not split but gets a line of its own, because an
        // empty line takes any word.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

// Puts the fixed texts around sections made from the command tree. --help prints the result as it
// is and man_page() converts it, so both say the same.
std::string manual(const CLI::App& app) {
    std::string m = "NAME\n    tavcpl - talk to a contactless card coupler\n\nSYNOPSIS\n"
                    "    tavcpl [--port NAME | --sim] [--timeout MS] [--trace DIR] [--json] COMMAND [ARGS]\n"
                    "    tavcpl COMMAND [SUBCOMMAND] --help\n    tavcpl --help | --version\n\n";
    m += kDescription;
    m += "\nOPTIONS\n";
    for (const CLI::Option* o : app.get_options()) {
        // An empty group hides an option; this keeps --man out of the manual.
        if (o->get_group().empty()) continue;
        std::string names = o->get_name(false, true);
        if (o->get_type_size() != 0 && !o->get_type_name().empty()) names += " " + o->get_type_name();
        m += "    " + names + "\n" + wrapped(o->get_description(), 18);
    }
    m += "\nCOMMANDS\n";
    std::vector<const CLI::App*> all;
    leaves(&app, all);
    for (const CLI::App* c : all) m += "    " + usage_line(c) + "\n" + wrapped(c->get_description(), 18);
    m += "\n    PROTOCOLS are among:\n";
    for (const HuntChoice& c : kHuntChoices) {
        // snprintf cuts a row that does not fit. The indent, the padded flag and the space take 17
        // of the 63 characters and the newline one, which leaves 45 for the help text; a longer
        // one would lose its end and the line break.
        char line[64];
        std::snprintf(line, sizeof line, "      %-10s %s\n", c.flag, c.help);
        m += line;
    }
    m += "\n";
    m += kJsonOutput;
    m += kExitStatus;
    m += kMore;
    return m;
}

// The same manual as a man page.
std::string roff(const std::string& text) {
    // A backslash starts an escape in roff, and a bare "-" may be set as a typographic hyphen,
    // which would spoil options copied from the page.
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

std::string man_page(const CLI::App& app) {
    std::string out = ".TH TAVCPL 1 2026 \"tavcpl " TAVCPL_TOOL_VERSION "\" \"User Commands\"\n";
    std::istringstream lines(manual(app));
    std::string line;
    // True while a no-fill block is open. Each heading closes the block before it and opens its
    // own, and the end of the text closes the last.
    bool literal = false;
    while (std::getline(lines, line)) {
        // This relies on manual() starting only its headings in column 0; any other text there
        // would become a section.
        if (!line.empty() && line[0] != ' ') {
            if (literal) out += ".fi\n";
            out += ".SH " + line + "\n.nf\n";
            literal = true;
            continue;
        }
        // The four spaces are dropped because the man macros indent a section's body themselves.
        // Deeper indentation survives, since no-fill mode keeps the lines as written.
        std::string body = line.size() >= 4 ? line.substr(4) : line;
        if (!body.empty() && (body[0] == '.' || body[0] == '\'')) body = "\\&" + body;
        out += roff(body) + "\n";
    }
    if (literal) out += ".fi\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // a usage error is JSON too when --json is asked for, even if the line does not parse
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        // The scan stops at "--", after which words are arguments and not options. The last
        // spelling on the line decides: "--json --json=false" ends with false.
        const std::string a = argv[i];
        if (a == "--json" || a == "-j") json_wanted = true;
        if (a.rfind("--json=", 0) == 0) json_wanted = a != "--json=false" && a != "--json=0" && a != "--json=no";
    }

    Options opt;
    Chosen chosen;
    CLI::App app{"talk to a contactless card coupler", "tavcpl"};
    // This must come before the commands are added, because CLI11 copies the setting into a
    // subcommand when it is created.
    app.fallthrough();  // the global options go anywhere, after a command too
    app.require_subcommand(1);
    // Removes CLI11's built-in help so that -h can be an ordinary flag below, answered with the
    // manual instead of CLI11's own text.
    app.set_help_flag();
    app.set_help_all_flag();
    bool help = false, version = false, man = false;
    app.add_flag("-h,--help", help, "this text; tavcpl COMMAND --help: the command's own");
    app.add_flag("-V,--version", version, "the tool's version and the library's banner");
    add_text_option(&app, "-p,--port", opt.port, "--port needs a name",
                    "the coupler's port: a device path (/dev/ttyACM0, /dev/ttyUSB0), COM3 on Windows, USB1 for the "
                    "first FTDI coupler, LPT1, or a PC/SC reader by its name, the start of it or the index tavcpl "
                    "list shows")
        ->type_name("NAME");
    app.add_flag("-s,--sim", opt.sim,
                 "a simulated coupler with the cards tavcpl-sim serves (ISO 14443-A, Calypso, MIFARE Classic, "
                 "DESFire, MIFARE Plus, Ultralight EV1, memory and SRx tickets, and the SAMs), served on a "
                 "pseudo-terminal inside the tool");
    // The upper bound also keeps the value within the int32_t that CPL_SetTimings is given.
    add_number_option(&app, "-t,--timeout", opt.timeout, 1, 600000, "--timeout needs milliseconds, 1 to 600000",
                      "reply wait of card commands and hunts (default 2000 and 3000)")
        ->type_name("MS");
    add_text_option(&app, "--trace", opt.traceDir, "--trace needs a folder",
                    "write the library's trace log, every frame included, to DIR/TAVCPL.LOG; the folder is made "
                    "(mode 0700) when missing")
        ->type_name("DIR");
    app.add_flag("-j,--json", opt.json, "one JSON object per result, for scripts (JSON OUTPUT below)");
    // The empty group keeps the flag out of the manual, which is also the text of the man page.
    app.add_flag("--man", man, "")->group("");  // the man page, made from this tree

    // The manual lists the commands in the order they are added here.
    add_device_commands(app, chosen);
    add_generic_commands(app, chosen);
    add_calypso_commands(app, chosen);
    add_nxp_commands(app, chosen);
    add_ultralight_commands(app, chosen);
    add_ticket_commands(app, chosen);
    // decode reads a trace log and opens no coupler (decode.h)
    std::vector<std::string> decodeFiles;
    CLI::App* decode = app.add_subcommand(
        "decode", "decode a trace log (standard input without FILE): each exchange's command, fields, reply and "
                  "CRC; other lines as they are; secrets stay masked (DECODING A TRACE LOG below)");
    // CLI11 keeps a reference to decodeFiles, so the vector has to outlive the parse.
    decode->add_option("FILE", decodeFiles, "the trace log; standard input without it")->expected(0, 1);
    // each command's --help is its own, short
    std::function<void(CLI::App*)> helpful = [&](CLI::App* a) {
        // Runs after all commands exist, because it walks the finished tree. With a flag of its
        // own, a subcommand answers --help itself instead of letting it fall through to the root's
        // flag and the whole manual. The lambda is held in a std::function so that it can call
        // itself.
        for (CLI::App* sub : a->get_subcommands({})) {
            sub->set_help_flag("-h,--help", "this command's help");
            helpful(sub);
        }
    };
    helpful(&app);

    try {
        // The commands' callbacks run inside parse(): they check the arguments and set chosen.run.
        // An ArgumentError thrown there arrives below like any other parse error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp derives from ParseError, so it has to be caught first or a subcommand's
        // --help would end as a usage error.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // "tavcpl --help" names no command and so fails require_subcommand(1), but its flag has
        // been stored by then. The error is dropped and the text printed below.
        if (help || man || version) {
            // the manual needs no command
        } else {
            const CLI::App* at = deepest(&app);
            return usage_error(parse_problem(app, e, argc, argv), at == &app ? "" : path_of(at));
        }
    }
    if (man) {
        std::fputs(man_page(app).c_str(), stdout);
        return 0;
    }
    if (help) {
        std::fputs(manual(app).c_str(), stdout);
        return 0;
    }
    if (version) {
        // The zeroed buffer keeps the text terminated, and empty if the call writes nothing.
        char banner[CPL_BANNER_SIZE] = {};
        CPL_VersionDLL(banner);
        std::printf("tavcpl %s\n%s\n", TAVCPL_TOOL_VERSION, banner);
        return 0;
    }
    // Leaves before the port, trace and simulation handling, since decode only reads a log.
    if (decode->parsed()) return decode_command(decodeFiles, opt.json);
    // Tested before the demo command may turn opt.sim on by itself, which it does only when no
    // port was named.
    if (!opt.port.empty() && opt.sim) return usage_error("--port and --sim exclude each other");
    if (!chosen.run) return usage_error("no command given");
    set_quiet_waits(opt.json);

    // Null means the line has not been restarted for tracing yet. Then --trace hands the same argv
    // to restart_traced() and its result ends this process's work. A non-null value lets a line
    // with --trace go on, so it does not restart again.
    const char* traced = traced_restart();
    if (!opt.traceDir.empty() && !traced)
        return restart_traced(opt.traceDir, argv, [](const std::string& problem) { return usage_error(problem); });
    if (traced) traced_restart_done(traced);

    Report report(opt.json);
    // Some commands need no open coupler. They skip the port search, the simulator and CPL_Open,
    // but the library is still closed after them.
    if (!chosen.opensCoupler) {
        const int status = chosen.run(report) == RCPL_Ok ? kExitOk : kExitCoupler;
        CPL_Close();
        return status;
    }

    // The demo falls back to the simulated coupler rather than search for a real one; with --port
    // it uses that port.
    if (chosen.demo && opt.port.empty()) opt.sim = true;
    if (opt.sim && SimulatedCoupler::unavailable()) return usage_error(SimulatedCoupler::unavailable());
    // search_for_port() fills in opt.port when it succeeds; otherwise it sets the exit status
    // returned here.
    int status = kExitOk;
    // without --port the coupler is looked for
    if (opt.port.empty() && !opt.sim && !search_for_port(opt.json, opt.port, status)) return status;
    // Looks the name up before the open, so that "no reader" can be told from a reader that fails
    // to open. CPL_Open has not been called at this point, so the failed open step is reported by
    // hand with the library's code for it.
    if (names_reader(opt.port) && !opt.sim) {
        std::string problem;
        const std::string reader = resolve_reader(opt.port, problem);
        if (reader.empty()) {
            report.begin("open");
            report.field("port", opt.port);
            report.field("cause", "no reader");
            report.failure("open", "RCPL_OpenCOMError", problem, RCPL_OpenCOMError);
            return kExitCoupler;
        }
        opt.port = reader;
    }

    // Declared at this level because the simulated coupler must serve the port for the whole run.
    // It is destroyed only when main returns, after CPL_Close.
    std::unique_ptr<SimulatedCoupler> sim;
    if (opt.sim) {
        sim = std::make_unique<SimulatedCoupler>();
        opt.port = sim->path();
    }
    // Set before the open, with the one value for both waits. Without --timeout the call is left
    // out and the library's defaults stand.
    if (opt.timeout > 0) CPL_SetTimings(static_cast<int32_t>(opt.timeout), static_cast<int32_t>(opt.timeout), 0);
    ResultCode rc;
    {
        // The inner braces end the notice as soon as CPL_Open returns, before anything is
        // reported.
        SlowNotice notice("opening the coupler");
        rc = CPL_Open(opt.port.c_str());
    }
    if (rc != RCPL_Ok) return open_failure(opt.port, rc, report);
    // Only the demo reports a successful open as a step; for other commands a successful open goes
    // unreported here.
    if (chosen.demo) {
        report.begin("open");
        report.field("port", opt.port);
        report.flag("simulated", opt.sim);
        report.result(RCPL_Ok);
    }
    rc = chosen.run(report);
    CPL_Close();
    return rc == RCPL_Ok ? kExitOk : kExitCoupler;
}
