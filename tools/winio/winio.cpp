// libwinio.so: the port-I/O library the parallel link loads, for Linux. It
// reaches the I/O ports through /dev/port, which needs CAP_SYS_RAWIO (root),
// and works on every architecture the kernel offers the device on. Install
// it on the library search path only on a host with a coupler on its
// parallel port.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#define WINIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_port = -1;
}

WINIO_EXPORT bool InitializeWinIo() {
    if (g_port < 0) g_port = ::open("/dev/port", O_RDWR | O_CLOEXEC);
    return g_port >= 0;
}

WINIO_EXPORT void ShutdownWinIo() {
    if (g_port >= 0) ::close(g_port);
    g_port = -1;
}

WINIO_EXPORT bool GetPortVal(std::uint16_t address, std::uint32_t* value, std::uint8_t size) {
    if (g_port < 0 || !value || size != 1) return false;
    std::uint8_t b = 0;
    if (::pread(g_port, &b, 1, address) != 1) return false;
    *value = b;
    return true;
}

WINIO_EXPORT bool SetPortVal(std::uint16_t address, std::uint32_t value, std::uint8_t size) {
    if (g_port < 0 || size != 1) return false;
    const std::uint8_t b = static_cast<std::uint8_t>(value);
    return ::pwrite(g_port, &b, 1, address) == 1;
}
