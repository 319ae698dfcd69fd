// tavcpl-sim: a simulated coupler on a pseudo-terminal, for host applications
// to open as their serial port. Prints the port's path on a line of its own,
// then serves until SIGTERM or SIGINT. With --couplers N it serves N
// couplers, one port each, their paths one a line in order; coupler k (0 to
// N-1) holds the cards numbered k (default_setup.h), so the first is the
// coupler a single run serves and the others' cards read apart from it.
// With --field NAME,NAME… each coupler's field holds only the cards named.
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "../attach/pty_coupler.h"
#include "../attach/pty_couplers.h"
#include "../cards/iso14443.h"
#include "../default_setup.h"

namespace {

const char kUsage[] =
    "usage: tavcpl-sim [--couplers N] [--link PATH] [--plain] [--address N] [--baud N]\n"
    "                  [--card all|a|b|none] [--field NAME[,NAME…]] [--version TEXT]\n"
    "  --couplers N    serve N couplers (1 to 256), one port each, printed one a line;\n"
    "                  coupler k (0 to N-1) has the cards numbered k: the first is the\n"
    "                  coupler of a single run, the others' card identifiers end in\n"
    "                  their number (XOR) and their contents carry it\n"
    "  --link PATH     also make PATH a symbolic link to the port (with N couplers,\n"
    "                  PATH1 to PATHN); a file already there is never replaced:\n"
    "                  it, or a link that cannot be made, ends the simulator (status 1)\n"
    "  --plain         start in plain mode (no CRC)\n"
    "  --address N     answer as RS-485 coupler number N (0 to 255, not 128 or 192)\n"
    "  --baud N        take the time N baud would need on a real line\n"
    "  --card KIND     the cards in the field: all (default) the cards of tavcpl --sim\n"
    "                  (ISO 14443-A, Calypso, MIFARE Classic, DESFire, MIFARE Plus,\n"
    "                  Ultralight EV1, memory and SRx tickets, with the SAMs), or an\n"
    "                  ISO 14443-A card, an ISO 14443-B card, or none alone\n"
    "  --field NAMES   only these of the cards of tavcpl --sim in the field, in the\n"
    "                  order given, the rest of the coupler as it is (its SAM in slot 1):\n"
    "                  isoa, calypso, mifare, desfire, plus, ultralight (EV1),\n"
    "                  listed-ticket, single-ticket, srx, ultralight-plain (an\n"
    "                  Ultralight, not EV1) or ultralight-c (an Ultralight C),\n"
    "                  separated by commas; not with --card\n"
    "  --version TEXT  the version text the coupler reports\n"
    "  --help          this text\n";

int usage_error(const std::string& message) {
    std::cerr << "tavcpl-sim: " << message << " (see tavcpl-sim --help)\n";
    return 2;
}

// A whole decimal number from low to high, or nothing.
std::optional<unsigned long> number(const std::string& text, unsigned long low, unsigned long high) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v < low || v > high) return std::nullopt;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    sim::PtyOptions options;
    bool plain = false;
    int address = -1;
    std::string card = "all";
    bool cardGiven = false;
    std::string version;
    std::optional<std::vector<std::string>> field;
    std::size_t couplers = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inline_value;
        size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            inline_value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inline_value) return inline_value;
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--plain") {
            plain = true;
            continue;
        }
        if (arg != "--couplers" && arg != "--link" && arg != "--address" && arg != "--baud" && arg != "--card" &&
            arg != "--field" && arg != "--version")
            return usage_error("unknown option " + arg);
        std::optional<std::string> v = value();
        if (!v) return usage_error(arg + " needs a value");
        if (arg == "--couplers") {
            // numbered 0 to N-1, a byte each
            std::optional<unsigned long> n = number(*v, 1, 256);
            if (!n) return usage_error("--couplers needs 1 to 256");
            couplers = static_cast<std::size_t>(*n);
        } else if (arg == "--link") {
            options.link = *v;
        } else if (arg == "--address") {
            // 0x80 and 0xC0 would read as start bytes on the bus
            std::optional<unsigned long> n = number(*v, 0, 0xFF);
            if (!n || *n == 0x80 || *n == 0xC0) return usage_error("--address needs 0 to 255, not 128 or 192");
            address = static_cast<int>(*n);
        } else if (arg == "--baud") {
            std::optional<unsigned long> n = number(*v, 1, 100000000);
            if (!n) return usage_error("--baud needs a speed in baud, e.g. 115200");
            options.baud = static_cast<unsigned>(*n);
        } else if (arg == "--card") {
            if (*v != "all" && *v != "a" && *v != "b" && *v != "none")
                return usage_error("--card needs all, a, b or none");
            card = *v;
            cardGiven = true;
        } else if (arg == "--field") {
            std::vector<std::string> names;
            for (std::size_t start = 0;;) {
                const std::size_t comma = v->find(',', start);
                names.push_back(v->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            for (const std::string& name : names) {
                const auto& known = sim::field_card_names();
                if (std::find(known.begin(), known.end(), name) == known.end())
                    return usage_error("--field: no card named '" + name + "'");
            }
            field = std::move(names);
        } else {
            version = *v;
        }
    }

    if (field && cardGiven) return usage_error("--field and --card exclude each other");

    // Signals are taken by sigwait() below, so every thread must have them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // the same coupler as tavcpl --sim, or one with a single card, numbered
    auto make = [&card, &field](std::uint8_t n) {
        if (field) return sim::make_coupler_with_field(*field, n);
        std::unique_ptr<sim::Coupler> coupler =
            card == "all" ? sim::make_default_coupler(n) : std::make_unique<sim::Coupler>();
        if (card == "a") coupler->add_card(sim::make_numbered_iso_a_card(n));
        if (card == "b") coupler->add_card(sim::make_iso_b_card(sim::numbered({0x5A, 0x11, 0x22, 0x33}, n)));
        return coupler;
    };

    try {
        sim::PtyCouplers set(couplers, 0, options, make);
        for (std::size_t i = 0; i < set.size(); ++i) {
            // a link not made is a port the host cannot find by its name: no serving without it
            if (!options.link.empty() && !set.pty(i).linked()) {
                const std::string link = sim::PtyCouplers::link_for(options.link, couplers, i);
                const int err = set.pty(i).link_error();
                if (err == EEXIST)
                    std::cerr << "tavcpl-sim: " << link << " is there already: not replaced\n";
                else
                    std::cerr << "tavcpl-sim: cannot make the link " << link << ": " << std::strerror(err) << "\n";
                return 1;
            }
            sim::Engine& engine = set.pty(i).engine();
            if (plain) engine.set_crc_mode(false);
            if (address >= 0) engine.set_rs485_address(static_cast<std::uint8_t>(address));
            if (!version.empty()) engine.set_version(version);
        }

        for (std::size_t i = 0; i < set.size(); ++i) std::cout << set.path(i) << "\n";
        std::cout << std::flush;
        // a host that never learns the ports has nothing to open
        if (!std::cout) {
            std::cerr << "tavcpl-sim: cannot write the ports to standard output\n";
            return 1;
        }
        int sig = 0;
        sigwait(&stop_signals, &sig);
    } catch (const std::exception& e) {
        std::cerr << "tavcpl-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
