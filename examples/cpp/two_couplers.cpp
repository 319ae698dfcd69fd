// Two couplers driven from two threads at once, through tavcpl.hpp: each
// thread makes a coupler of its own, opens its port, reads the coupler's
// version, hunts a card and reads its ATR, and closes the coupler (which is
// freed, and closed if a call failed, when its Coupler ends).
//
//   two_couplers PORT1 PORT2     e.g. the paths two tavcpl-sim print
//
// Prints what each coupler answered, coupler 1 first, once both threads are
// done. Exit status: 0 done, 1 a coupler or card error, 2 a usage error.
#include <cstdio>
#include <string>
#include <thread>

#include <tavcpl.hpp>

namespace {

// What one thread brings back: its coupler's version and the card it found.
struct Reading {
    std::string version;
    tavcpl::Card card;
};

tavcpl::Result<Reading> drive(const char* port) {
    auto coupler = tavcpl::Coupler::make();
    if (!coupler) return std::unexpected(coupler.error());
    if (auto opened = coupler->open(port); !opened) return std::unexpected(opened.error());
    auto version = coupler->version();
    if (!version) return std::unexpected(version.error());
    auto card = coupler->hunt(tavcpl::protocol::iso_a | tavcpl::protocol::iso_b);
    if (!card) return std::unexpected(card.error());
    // an empty field is no error of the library's; here it ends the example
    if (!*card)
        return std::unexpected(tavcpl::Error{RCPL_CardNotFound, "CPL_SearchCardExt", std::nullopt, "no card in the field"});
    if (auto closed = coupler->close(); !closed) return std::unexpected(closed.error());
    return Reading{*version, **card};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT1 PORT2\n", argv[0]);
        return 2;
    }
    tavcpl::Result<Reading> outcomes[2];
    std::thread first([&] { outcomes[0] = drive(argv[1]); });
    std::thread second([&] { outcomes[1] = drive(argv[2]); });
    first.join();
    second.join();
    int status = 0;
    for (int i = 0; i < 2; ++i) {
        if (!outcomes[i]) {
            std::fprintf(stderr, "coupler %d (%s): %s\n", i + 1, argv[1 + i], outcomes[i].error().message().c_str());
            status = 1;
            continue;
        }
        const Reading& r = *outcomes[i];
        std::printf("coupler %d version  %s\n", i + 1, r.version.c_str());
        std::printf("coupler %d card     type 0x%02X\n", i + 1, r.card.type);
        std::printf("coupler %d atr     ", i + 1);
        for (std::uint8_t b : r.card.atr) std::printf(" %02X", b);
        std::printf("\n");
    }
    return status;
}
