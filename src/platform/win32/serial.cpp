// Serial ports on Windows: the communications API, 8N1, no flow control.
//
// Reads return at once with what has arrived (read interval MAXDWORD, no
// total timeout), and the frame read polls them. With "PreserveCPUUsage" the
// port is opened for overlapped I/O instead: a read then blocks on an event,
// bounded by the total read timeout the frame read sets, and the calling
// thread's window messages are pumped while it waits.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win32/serial_driver.h"

namespace tavcpl::platform {

struct SerialPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE claim = nullptr;  // the port's named claim, held until close
    bool overlapped = false;

    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        if (claim) CloseHandle(claim);
    }
};

void SerialPortClose::operator()(SerialPort* port) const noexcept { std::unique_ptr<SerialPort> owned(port); }

namespace {

// One process per coupler. Windows' own serial driver opens a port for one
// handle at a time, but not every COM port's driver does (Wine's, some
// USB-serial and virtual ports' do not), and two hosts writing frames to one
// coupler garble each other's. So the library also claims the port by name
// with a named kernel object, which lives until its last handle is closed
// (the process's exit included): an open that finds the claim there is
// refused as busy.
HANDLE claim_port(const char* name) {
    std::string key = "tavcpl-port-";
    const char* p = name;
    if (p[0] == '\\' && p[1] == '\\' && p[2] == '.' && p[3] == '\\') p += 4;
    for (; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        key += c == '\\' ? '/' : c;  // a backslash would name a namespace
    }
    SetLastError(ERROR_SUCCESS);
    HANDLE h = CreateMutexA(nullptr, FALSE, key.c_str());
    if (h && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    return h;
}

constexpr DWORD kWriteTimeout = 3000;  // ms
constexpr DWORD kQueueSize = 2048;  // the largest reply fits whole

// A USB adapter pulled out of its socket fails every read with one of these;
// waiting out the exchange's timeout would only delay the same answer.
bool device_gone(DWORD err) {
    switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_INVALID_HANDLE:
    case ERROR_GEN_FAILURE:
        return true;
    default:
        return false;
    }
}

// Closes the event on every way out.
struct Event {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // manual reset, not signalled
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() {
        if (handle) CloseHandle(handle);
    }
};

// One request to the port's driver; an overlapped handle needs an
// overlapped structure even for requests that complete at once.
bool control(HANDLE h, DWORD code, void* in, DWORD size) {
    Event event;
    if (!event.handle) return false;
    OVERLAPPED ov{};
    ov.hEvent = event.handle;
    DWORD n = 0;
    if (DeviceIoControl(h, code, in, size, nullptr, 0, &n, &ov)) return true;
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(h, &ov, &n, TRUE);
}

// SetCommState sends the DTR and RTS requests along with the line settings,
// and fails as a whole when the driver refuses them, as drivers of virtual
// and wireless ports without modem lines do. The coupler needs neither line:
// the same settings then go to the driver without them.
bool set_line_without_modem_lines(HANDLE h, uint32_t baud) {
    namespace sd = serial_driver;
    sd::BaudRate rate{baud};
    sd::LineControl line{0, 0, 8};  // 8N1
    sd::Handflow flow{};            // no handshake and no flow control of any kind
    sd::Chars chars{};
    return control(h, sd::kSetBaudRate, &rate, sizeof rate) && control(h, sd::kSetLineControl, &line, sizeof line) &&
           control(h, sd::kSetHandflow, &flow, sizeof flow) && control(h, sd::kSetChars, &chars, sizeof chars);
}

bool configure(HANDLE h, uint32_t baud) {
    // every flag zero: no hardware or software flow control, DTR and RTS
    // control disabled, no abort on error
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(h, &dcb) && !set_line_without_modem_lines(h, baud)) return false;

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;  // a read returns at once with what has arrived
    if (!SetCommTimeouts(h, &timeouts)) return false;

    return SetupComm(h, kQueueSize, kQueueSize) != 0;
}

// One write through an overlapped structure, waited for within the write's
// 3000 ms. Returns the count written, or -1.
long write_waited(HANDLE h, HANDLE event, const uint8_t* data, DWORD count) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ResetEvent(event);
    if (!WriteFile(h, data, count, nullptr, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return -1;
        if (WaitForSingleObject(event, kWriteTimeout) != WAIT_OBJECT_0) {
            // the system would finish the write later into this stack frame:
            // cancel it and wait until it has let go of the structure
            CancelIo(h);
            DWORD ignored = 0;
            GetOverlappedResult(h, &ov, &ignored, TRUE);
            return -1;
        }
    }
    DWORD written = 0;
    if (!GetOverlappedResult(h, &ov, &written, TRUE)) return -1;
    return static_cast<long>(written);
}

// "SlowFrame": one call per byte, for adapters that drop bytes of a burst.
size_t write_slowly(const SerialPort* port, HANDLE event, const uint8_t* data, size_t count) {
    size_t done = 0;
    for (; done < count; ++done) {
        if (port->overlapped) {
            // an overlapped handle needs an overlapped structure at every call
            if (write_waited(port->handle, event, data + done, 1) != 1) break;
        } else {
            DWORD n = 0;
            if (!WriteFile(port->handle, data + done, 1, &n, nullptr) || n != 1) break;
        }
    }
    return done;
}

int read_overlapped(const SerialPort* port, uint8_t* buffer, DWORD count, uint32_t wait_ms) {
    Event event;
    if (!event.handle) return kReadStartFailed;
    OVERLAPPED ov{};
    ov.hEvent = event.handle;
    if (!ReadFile(port->handle, buffer, count, nullptr, &ov)) {
        DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING) return device_gone(err) ? kReadDeviceGone : kReadStartFailed;
        // short rounds keep the host's windows answering while the read waits
        for (uint32_t round = 0; round < wait_ms; ++round) {
            pump_messages();
            if (WaitForSingleObject(event.handle, 1) == WAIT_OBJECT_0) break;
        }
    }
    // bounded by the port's total read timeout; the structure must not be
    // left behind while the read is still pending
    DWORD n = 0;
    if (!GetOverlappedResult(port->handle, &ov, &n, TRUE)) {
        return device_gone(GetLastError()) ? kReadDeviceGone : 0;
    }
    return n == count ? static_cast<int>(n) : 0;
}

}  // namespace

SerialPortHandle serial_open(const char* name, uint32_t baud, bool overlapped, bool* busy) {
    if (busy) *busy = false;
    if (!name || !*name) return nullptr;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (overlapped ? FILE_FLAG_OVERLAPPED : 0);
    HANDLE claim = claim_port(name);
    if (!claim) {
        if (busy) *busy = GetLastError() == ERROR_SHARING_VIOLATION;
        return nullptr;
    }
    // no sharing: a port another process has open is refused
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (busy) *busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        CloseHandle(claim);
        return nullptr;
    }
    if (!configure(h, baud)) {
        CloseHandle(h);
        CloseHandle(claim);
        return nullptr;
    }
    auto port = std::make_unique<SerialPort>();
    port->handle = h;
    port->claim = claim;
    port->overlapped = overlapped;
    return SerialPortHandle(port.release());
}

bool serial_write(SerialPort* port, const uint8_t* data, size_t count, bool slow) {
    if (!port) return false;
    Event event;
    if (!event.handle) return count == 0;
    if (slow) return write_slowly(port, event.handle, data, count) == count;
    if (count > MAXDWORD) return false;
    return write_waited(port->handle, event.handle, data, static_cast<DWORD>(count)) == static_cast<long>(count);
}

int serial_read(SerialPort* port, uint8_t* buffer, size_t count, uint32_t wait_ms) {
    if (!port || count == 0) return 0;
    DWORD want = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
    if (port->overlapped) return read_overlapped(port, buffer, want, wait_ms);
    DWORD n = 0;
    if (!ReadFile(port->handle, buffer, want, &n, nullptr)) return device_gone(GetLastError()) ? kReadDeviceGone : 0;
    return static_cast<int>(n);
}

void serial_set_read_timeout(SerialPort* port, uint32_t total_ms) {
    if (!port) return;
    // the interval stays MAXDWORD: without a total timeout a read would
    // return at once, with one it waits for its bytes up to total_ms
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = total_ms;
    SetCommTimeouts(port->handle, &timeouts);
}

void serial_purge(SerialPort* port) {
    if (!port) return;
    PurgeComm(port->handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

}  // namespace tavcpl::platform
