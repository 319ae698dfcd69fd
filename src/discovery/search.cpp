// Finding a coupler without being told where it is: the port that found one
// last time, then every coupler reader, FTDI device, serial port and
// parallel port, each opened and reset until one answers. Probing a serial
// port writes the reset byte 0x01 to it, so the platform orders the serial
// ports with the couplers' own first.
#include <string>
#include <vector>

#include "link/command.h"
#include "link/exchange.h"
#include "link/session.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

constexpr size_t kRememberedMax = 256;
constexpr int kParallelPortsSearched = 3;

// Open and reset: true leaves the coupler open.
bool probe(CouplerSession& s, const std::string& name) {
    platform::pump_messages();
    if (open_coupler(s, name.c_str()) != RCPL_Ok) return false;
    platform::pump_messages();
    if (reset_coupler(s) == RCPL_Ok) return true;
    (void)close_coupler(s);
    return false;
}

std::string remembered_port() {
    std::vector<uint8_t> value;
    if (!platform::settings_read("PORT", value)) return "";
    if (value.size() > kRememberedMax) value.resize(kRememberedMax);
    std::string name(value.begin(), value.end());
    return name.substr(0, name.find('\0'));
}

// The reader names, taken before any probe refills the list.
std::vector<std::string> pcsc_candidates(Link& l) {
    if (link::list_pcsc_readers(l) != RCPL_Ok) return {};
    return link::pcsc_readers(l);
}

}  // namespace

}  // namespace tavcpl

using namespace tavcpl;

extern "C" CPL_EXPORT ResultCode CPL_API CPL_SearchCPL(void) {
    Command cmd{"CPL_SearchCPL"};
    CouplerSession& s = cmd.coupler();
    // listed first, so that the remembered port's probe finds the readers
    (void)link::list_pcsc_readers(s.link);

    const std::string last = remembered_port();
    if (!last.empty() && probe(s, last)) {
        cmd.trace("CPL_SearchCPL -> %s", last.c_str());
        return cmd.finish(RCPL_Ok);
    }

    uint32_t ftdi = 0;
    if (link::ftdi_device_count(s.link, ftdi) != RCPL_Ok) ftdi = 0;
    std::vector<std::string> candidates = pcsc_candidates(s.link);
    for (uint32_t i = 1; i <= ftdi; ++i) candidates.push_back("USB" + std::to_string(i));

    auto won = [&](const std::string& name) {
        cmd.trace("CPL_SearchCPL -> %s", name.c_str());
        // a store that cannot be written only loses the memory of the port
        (void)platform::settings_write_text("PORT", name.c_str());
        return cmd.finish(RCPL_Ok);
    };
    for (const std::string& name : candidates)
        if (probe(s, name)) return won(name);
    // without the D2XX driver the FTDI ports were tried as "USB1"… already
    const bool ftdiTried = !s.link.resources.loadD2xx();
    for (const std::string& name : platform::search_serial_ports(ftdiTried))
        if (probe(s, name)) return won(name);
    for (int i = 1; i <= kParallelPortsSearched; ++i) {
        const std::string name = "LPT" + std::to_string(i);
        if (probe(s, name)) return won(name);
    }
    return cmd.finish(RCPL_CPLNotFound);
}
