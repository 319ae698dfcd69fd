// tavcpl-sim: a simulated coupler on a pseudo-terminal, for host applications
// to open as their serial port. Prints the port's path on a line of its own,
// then serves until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "../attach/pty_coupler.h"
#include "../cards/iso14443.h"
#include "../default_setup.h"

namespace {

void usage() {
    std::cerr << "usage: tavcpl-sim [--link PATH] [--plain] [--address N] [--baud N]\n"
                 "                  [--card a|b|none] [--version TEXT]\n"
                 "  --link PATH     also make PATH a symbolic link to the port\n"
                 "  --plain         start in plain mode (no CRC)\n"
                 "  --address N     answer as RS-485 coupler number N\n"
                 "  --baud N        take the time N baud would need on a real line\n"
                 "  --card KIND     the card in the field: ISO 14443-A (default), -B, or none\n"
                 "  --version TEXT  the version text the coupler reports\n";
}

}  // namespace

int main(int argc, char** argv) {
    sim::PtyOptions options;
    bool plain = false;
    int address = -1;
    std::string card = "a";
    std::string version;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--link") options.link = value();
        else if (arg == "--plain") plain = true;
        else if (arg == "--address") address = std::atoi(value().c_str());
        else if (arg == "--baud") options.baud = static_cast<unsigned>(std::atoi(value().c_str()));
        else if (arg == "--card") card = value();
        else if (arg == "--version") version = value();
        else {
            usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    // 0x80 and 0xC0 would read as start bytes on the bus.
    bool address_ok = address < 0 || (address <= 0xFF && address != 0x80 && address != 0xC0);
    if ((card != "a" && card != "b" && card != "none") || !address_ok) {
        usage();
        return 2;
    }

    // Signals are taken by sigwait() below, so every thread must have them blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    sim::Coupler coupler;
    if (card == "a") coupler.add_card(sim::make_iso_a_card());
    if (card == "b") coupler.add_card(sim::make_iso_b_card());

    try {
        sim::PtyCoupler pty(coupler, options);
        if (plain) pty.engine().set_crc_mode(false);
        if (address >= 0) pty.engine().set_rs485_address(static_cast<std::uint8_t>(address));
        if (!version.empty()) pty.engine().set_version(version);

        std::cout << pty.path() << std::endl;
        int sig = 0;
        sigwait(&stop_signals, &sig);
    } catch (const std::exception& e) {
        std::cerr << "tavcpl-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
