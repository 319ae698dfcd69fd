// The stub link: a library named libcpl.so (CPL.DLL on Windows) that the host
// installs answers every frame in place of a coupler. It is looked for at
// every link open through the system's library search and, when it loads,
// takes the link whatever the port name.
#include "link/session.h"
#include "link/stub.h"
#include "link/transport.h"
#include "platform/platform.h"

namespace tavcpl {

namespace {

#if defined(_WIN32)
constexpr const char* kStubLibrary = "CPL.DLL";
#else
constexpr const char* kStubLibrary = "libcpl.so";
#endif

extern "C" {
typedef int (*StubSendAndReceiveFn)(int cls, int cmd, const uint8_t* payload, uint8_t* out, uint32_t* count,
                                     int len);
typedef int (*PcscFilterOpenFn)(const char* port);
typedef int (*PcscFilterCloseFn)(void);
}

struct StubLibrary {
    void* module = nullptr;
    StubSendAndReceiveFn sendAndReceive = nullptr;
    PcscFilterOpenFn filterOpen = nullptr;
    PcscFilterCloseFn filterClose = nullptr;
} g_stub;

bool stub_open(const char* name) {
    void* module = platform::library_open(kStubLibrary);
    if (!module) return false;
    g_stub.module = module;
    g_stub.sendAndReceive = reinterpret_cast<StubSendAndReceiveFn>(platform::library_symbol(module, "StubSendAndReceive"));
    g_stub.filterClose = reinterpret_cast<PcscFilterCloseFn>(platform::library_symbol(module, "PcscFilterClose"));
    g_stub.filterOpen = reinterpret_cast<PcscFilterOpenFn>(platform::library_symbol(module, "PcscFilterOpen"));
    if (g_stub.filterOpen) g_stub.filterOpen(name ? name : "");
    session().linkHandle = 1;
    session().linkKind = LinkStub;
    return true;
}

void stub_close() {
    if (g_stub.filterClose) g_stub.filterClose();
    platform::library_close(g_stub.module);
    g_stub = StubLibrary{};
    session().linkHandle = 0;
}

}  // namespace

uint32_t stub::exchange(uint8_t cls, uint8_t cmd, const uint8_t* payload, uint8_t* out, uint8_t len) {
    uint32_t count = 0;
    if (g_stub.sendAndReceive) g_stub.sendAndReceive(cls, cmd, payload, out, &count, len);
    return count & 0xFFFF;
}

// Raw write, frame read and purge do nothing on the stub link.
const Transport kStubTransport = {LinkStub, stub_open, stub_close, nullptr, nullptr, nullptr};

}  // namespace tavcpl
