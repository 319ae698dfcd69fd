// libcpl.so: the stub library a host installs in place of a coupler. Every
// command the host library hands it is answered by the simulated coupler
// (one ISO 14443-A card in the field) as the data bytes of its reply.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "../default_setup.h"
#include "../engine.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The caller's output area is its 600-byte reply buffer from offset 4.
constexpr std::size_t kOutMax = 600 - 4 - 1;

struct Simulated {
    std::unique_ptr<sim::Coupler> coupler = sim::make_default_coupler();
    sim::Engine engine{*coupler};
};

std::mutex g_mutex;

Simulated& simulated() {
    static Simulated s;
    return s;
}

}  // namespace

// class, command, payload, output area, count (set to 0 by the caller), LEN
// byte of the frame (2 + payload length).
STUB_EXPORT int StubSendAndReceive(int cls, int cmd, const std::uint8_t* payload, std::uint8_t* out,
                                   std::uint32_t* count, int len) {
    std::lock_guard l(g_mutex);
    sim::Command c;
    c.cls = static_cast<std::uint8_t>(cls);
    c.cmd = static_cast<std::uint8_t>(cmd);
    if (payload && len > 2) c.payload.assign(payload, payload + (len - 2));
    c.frame = {0x80, static_cast<std::uint8_t>(len), c.cls, c.cmd};
    c.frame.insert(c.frame.end(), c.payload.begin(), c.payload.end());

    sim::Answer a = simulated().engine.dispatch(c);
    std::size_t n = 0;
    if (a.kind == sim::Answer::Kind::Data && out) {
        n = std::min(a.bytes.size(), kOutMax);
        std::memcpy(out, a.bytes.data(), n);
    }
    if (count) *count = static_cast<std::uint32_t>(n);
    return 0;
}

// The coupler is switched on when the host opens its link, whatever the name.
STUB_EXPORT int PcscFilterOpen(const char* /*port*/) {
    std::lock_guard l(g_mutex);
    simulated().engine.restart();
    return 0;
}

STUB_EXPORT int PcscFilterClose() {
    std::lock_guard l(g_mutex);
    simulated().engine.restart();
    return 0;
}
