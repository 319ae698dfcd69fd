// A D2XX driver of our own for the tests: the library loads it by the real
// driver's name and calls its entry points; each device is a pseudo-terminal
// served by the simulator. Every call is recorded so a test can check the
// open sequence, and any entry point can be made to fail.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::map<int, std::string> g_ports;  // device index -> pty path
std::string g_calls;                 // "FT_Open(2) FT_ResetDevice …"
std::string g_failing;               // entry point that answers an error
int g_reads = 0;                     // FT_Read calls that brought bytes

void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls += call + " ";
}

bool fails(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_failing == name;
}

int fd_of(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1; }

constexpr uint32_t kOk = 0, kDeviceNotFound = 2, kIoError = 4, kOtherError = 18;

}  // namespace

// ----- test controls
FAKE_API void FakeD2xx_SetPort(int index, const char* path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ports[index] = path;
}
FAKE_API void FakeD2xx_FailOn(const char* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failing = name ? name : "";
}
FAKE_API void FakeD2xx_Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ports.clear();
    g_calls.clear();
    g_failing.clear();
    g_reads = 0;
}
FAKE_API int FakeD2xx_Reads() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_reads;
}
FAKE_API int FakeD2xx_Calls(char* out, int size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (size > 0) {
        std::strncpy(out, g_calls.c_str(), static_cast<size_t>(size) - 1);
        out[size - 1] = 0;
    }
    return static_cast<int>(g_calls.size());
}

// ----- the driver's entry points
FAKE_API uint32_t FT_Open(int device, void** handle) {
    record("FT_Open(" + std::to_string(device) + ")");
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_ports.find(device);
        if (it == g_ports.end()) return kDeviceNotFound;
        path = it->second;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return kDeviceNotFound;
    struct termios tio;
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    *handle = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    return kOk;
}

// The devices are numbered from 0: the count reaches the highest port set.
FAKE_API uint32_t FT_CreateDeviceInfoList(uint32_t* count) {
    record("FT_CreateDeviceInfoList");
    if (fails("FT_CreateDeviceInfoList")) return kOtherError;
    std::lock_guard<std::mutex> lock(g_mutex);
    *count = g_ports.empty() ? 0 : static_cast<uint32_t>(g_ports.rbegin()->first + 1);
    return kOk;
}

FAKE_API uint32_t FT_Close(void* handle) {
    record("FT_Close");
    ::close(fd_of(handle));
    return kOk;
}

FAKE_API uint32_t FT_Read(void* handle, void* buffer, unsigned long count, uint32_t* got) {
    *got = 0;
    // the device's read timeout is 2 ms
    struct pollfd p{fd_of(handle), POLLIN, 0};
    if (::poll(&p, 1, 2) <= 0) return kOk;
    ssize_t n = ::read(fd_of(handle), buffer, count);
    if (n < 0) return errno == EAGAIN ? kOk : kIoError;
    *got = static_cast<uint32_t>(n);
    if (n > 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_reads;
    }
    return kOk;
}

FAKE_API uint32_t FT_Write(void* handle, const void* buffer, unsigned long count, uint32_t* written) {
    ssize_t n = ::write(fd_of(handle), buffer, count);
    if (n < 0) return kIoError;
    *written = static_cast<uint32_t>(n);
    return kOk;
}

#define FAKE_SETTER(name, params, text)        \
    FAKE_API uint32_t name params {            \
        record(text);                          \
        return fails(#name) ? kOtherError : kOk; \
    }

FAKE_SETTER(FT_ResetDevice, (void*), "FT_ResetDevice")
FAKE_SETTER(FT_SetBaudRate, (void*, unsigned long baud), "FT_SetBaudRate(" + std::to_string(baud) + ")")
FAKE_SETTER(FT_SetDataCharacteristics, (void*, unsigned char bits, unsigned char stop, unsigned char parity),
            "FT_SetDataCharacteristics(" + std::to_string(bits) + "," + std::to_string(stop) + "," +
                std::to_string(parity) + ")")
FAKE_SETTER(FT_SetLatencyTimer, (void*, unsigned char ms), "FT_SetLatencyTimer(" + std::to_string(ms) + ")")
FAKE_SETTER(FT_SetUSBParameters, (void*, unsigned long in, unsigned long out),
            "FT_SetUSBParameters(" + std::to_string(in) + "," + std::to_string(out) + ")")
FAKE_SETTER(FT_SetTimeouts, (void*, unsigned long rd, unsigned long wr),
            "FT_SetTimeouts(" + std::to_string(rd) + "," + std::to_string(wr) + ")")

FAKE_API uint32_t FT_Purge(void* handle, unsigned long mask) {
    record("FT_Purge(" + std::to_string(mask) + ")");
    if (mask & 1) ::tcflush(fd_of(handle), TCIFLUSH);
    if (mask & 2) ::tcflush(fd_of(handle), TCOFLUSH);
    return kOk;
}
