// The one seam between the library and the operating system. Everything that
// touches the system — settings store, INI file, log folder, clocks, serial
// ports, dynamic libraries — is declared here and implemented once per system
// under posix/ and win32/. Nothing above this header includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavcpl::platform {

// ------------------------------------------------------------- process

// The library's own attach and detach (the link layer's), which the load
// hook of each system calls: the shared object's constructor and destructor
// on POSIX, DllMain on Windows. processExit: the process is ending, and the
// libraries the link loaded may be finalised already.
bool library_attach();
void library_detach(bool processExit);

// Reads the locations the library uses (settings store, INI file, log
// folder) once, when the library loads. On POSIX the environment variables
// TAVCPL_REGISTRY, TAVCPL_INI and TAVCPL_LOG_DIR name other places, except
// in a program running setuid or setgid.
void load_locations();
// Releases them when the library unloads, and the log file held open.
void unload_locations();

// Full path of the host executable ("" when unknown).
std::string executable_path();

// 0: a supported system of the NT family (every POSIX system), 1: the 9x
// family, -1: a system the library refuses to load on.
int platform_family();

// ------------------------------------------------------ settings store
// The key "SOFTWARE\TAV\TAVCPL.DLL\SETUP" of HKEY_LOCAL_MACHINE. On POSIX a
// text file of Name=Value lines: a missing file is a missing key, and a
// file that is not a regular file of a settings file's size is never read
// nor rewritten.

bool settings_key_exists();
// The value's bytes as the registry hands them out: a DWORD as its four
// little-endian bytes, a text with its terminating zero. False when absent.
bool settings_read(const char* name, std::vector<uint8_t>& value);
// Creates the key when needed. A value that already holds what would be
// written is left untouched. False when the key cannot be written.
bool settings_write_dword(const char* name, uint32_t value);
bool settings_write_text(const char* name, const char* value);

// ------------------------------------------------------------ INI file

// Path of "TavCpl.ini" beside the host executable.
std::string ini_path();
// An integer key as the Windows profile API reads it: leading digits, the
// default when the file, section or key is missing.
int ini_read_int(const std::string& path, const char* section, const char* key, int fallback);

// ------------------------------------------------------------- the log

// Full path of "TAVCPL.LOG" in the Windows directory (POSIX: /var/log), the
// log of the process's default coupler. Log n of another coupler (numbered
// from 2 in the order they were made) is "TAVCPL-n.LOG" beside it.
std::string log_path(unsigned log = 0);
// Appends text to the file, creating it when absent (POSIX: 0600, and only
// a regular file, never through a symlink, is written). False when the file
// cannot be opened; the line is then lost.
bool append_to_file(const std::string& path, const std::string& text);
// Appends one line to the log at log_path() with one write, creating the
// file when absent (as append_to_file does); the file is appended to, never
// truncated. Lines of
// several processes never mix. POSIX keeps the file open between lines, yet
// a log removed, renamed or replaced since the last line is recreated at the
// path; Windows opens it, unshared, for each line. False when the file cannot
// be opened or written; the line is then lost. Called under the session lock.
bool append_log_line(unsigned log, const char* text, size_t size);
// The coupler whose log it is has gone: a log kept open for it is closed.
void release_log(unsigned log);

struct LocalTime {
    int day, month, year, hour, minute, second;
};
LocalTime local_time();

// --------------------------------------------------------------- clocks

// The millisecond tick count every timeout is measured with.
uint32_t tick_ms();
// Tests replace the tick source to step through long waits; nullptr restores
// the system clock.
void set_tick_source(uint32_t (*source)());
// Sleeps, letting the calling thread's window messages through on Windows.
void sleep_ms(uint32_t ms);
// Takes every waiting window message of the calling thread out of its queue
// and dispatches it (WM_QUIT is dropped). Nothing on POSIX.
void pump_messages();

// ----------------------------------------------------- dynamic libraries

void* library_open(const char* name);            // nullptr when it does not load
void* library_symbol(void* library, const char* name);
void library_close(void* library);
// An entry of a driver exported by ordinal on Windows and by name elsewhere.
void* library_entry(void* library, const char* name, int ordinal);

// The libraries the links load at run time, by their file name on this system.
enum class DriverLibrary {
    Stub,     // the host's stand-in for a coupler: CPL.DLL, libcpl.so
    D2xx,     // the FTDI driver: FTD2XX.DLL, libftd2xx.so
    PortIo,   // the parallel port's I/O library: WINIO.DLL, libwinio.so
};
const char* library_file(DriverLibrary library);

// A loaded library, unloaded when it goes.
class Library {
public:
    Library() = default;
    explicit Library(DriverLibrary which) : module_(library_open(library_file(which))) {}
    ~Library() { reset(); }
    Library(Library&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
    Library& operator=(Library&& other) noexcept {
        if (this != &other) {
            reset();
            module_ = std::exchange(other.module_, nullptr);
        }
        return *this;
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    explicit operator bool() const { return module_ != nullptr; }
    // An entry looked up by name, as the function type it is called through.
    template <class Fn>
    bool bind(Fn& fn, const char* name) const {
        fn = reinterpret_cast<Fn>(library_symbol(module_, name));
        return fn != nullptr;
    }
    // An entry exported by ordinal on Windows and by name elsewhere.
    template <class Fn>
    bool bind(Fn& fn, const char* name, int ordinal) const {
        fn = reinterpret_cast<Fn>(library_entry(module_, name, ordinal));
        return fn != nullptr;
    }
    // At process exit the library may be finalised already: it is neither
    // called nor unloaded, and the system reclaims it.
    void abandon() { module_ = nullptr; }
    void reset() {
        if (module_) library_close(module_);
        module_ = nullptr;
    }

private:
    void* module_ = nullptr;
};

// -------------------------------------------------------- port names

// The name the system opens a port by. Windows: "\\.\COM10" for "COM10"
// (the device namespace reaches COM10 and above, and "LPT1" likewise);
// elsewhere the name as given.
std::string port_open_name(const char* port);
// True when the name is a path to a device node ("/dev/ttyUSB0"): a serial
// port, whatever words it contains ("USB" is not the FTDI name "USB1" here).
bool port_is_device_path(const char* name);
// The name without the device-namespace prefix: Windows names arrive in the
// "\\.\COM3" form; on POSIX the prefix is dropped when a host adds it.
std::string port_plain_name(const char* name);
// The names a port the host named may be present under: the name itself
// and, on POSIX, "/dev/ttyACM0" for a bare "ttyACM0".
std::vector<std::string> port_name_forms(const std::string& name);

// Without the D2XX driver an FTDI coupler may still be reachable as the
// kernel's serial port of USB vendor 0403 (Linux): "USB1", "USB2"… name
// them in the order of where they are plugged in. False where the driver is
// the only way (Windows).
bool ftdi_kernel_ports(std::vector<std::string>& names);

// The serial ports a coupler search probes, in the order it probes them.
// Windows: COM1 to COM32, those present. Linux, where a system lists every
// tty it has: coupler ports first (USB vendor 7A5C), then the other USB
// serial ports, then the rest (on-board and card ports), so that modems and
// other devices behind a serial port see the reset byte only when no coupler
// was found before them; skipFtdi leaves out the FTDI ports (vendor 0403),
// tried already as "USB1"….
std::vector<std::string> search_serial_ports(bool skipFtdi);

// ---------------------------------------------------------- serial ports

struct SerialPort;
struct SerialPortClose {
    void operator()(SerialPort* port) const noexcept;
};
// An open port, closed when it goes: the system's own handle, released at
// process exit too.
using SerialPortHandle = std::unique_ptr<SerialPort, SerialPortClose>;

// Opens a serial device at 8N1 with no flow control and the given speed.
// overlapped: the Windows port is opened for overlapped reads
// ("PreserveCPUUsage"); POSIX always waits in poll(). The port is held
// exclusively until it is closed; busy (when given) tells whether a failed
// open found it held by another process or another open.
SerialPortHandle serial_open(const char* name, uint32_t baud, bool overlapped, bool* busy = nullptr);
// Writes every byte within 3000 ms; slow writes them one call each.
// True when all were written.
bool serial_write(SerialPort* port, const uint8_t* data, size_t count, bool slow);

// What a byte read delivered besides a count.
constexpr int kReadStartFailed = -1;  // an overlapped read could not be started
constexpr int kReadDeviceGone = -2;   // the device vanished: stop waiting at once

// Reads up to count bytes, waiting at most wait_ms for the first one.
// Returns the count read, 0 when nothing came, or one of the values above.
int serial_read(SerialPort* port, uint8_t* buffer, size_t count, uint32_t wait_ms);
// Total read timeout of the overlapped mode ("PreserveCPUUsage" 1).
void serial_set_read_timeout(SerialPort* port, uint32_t total_ms);
// Drops what is queued in both directions.
void serial_purge(SerialPort* port);


// ---------------------------------------------------------------- PC/SC
// The resource manager of the system: WinSCard on Windows, pcsc-lite on
// POSIX. Handles are the system's context and card handles; results are its
// own codes, 0 for success.

using PcscHandle = uintptr_t;
constexpr long kPcscSuccess = 0;

long pcsc_establish(PcscHandle& context);  // user scope
void pcsc_release(PcscHandle context);
// The names of the readers of all groups, in the order the manager lists them.
long pcsc_list_readers(PcscHandle context, std::vector<std::string>& names);
// A direct connection: no card needed, no protocol asked for.
long pcsc_connect_direct(PcscHandle context, const char* reader, PcscHandle& card);
// Disconnects, leaving the card as it is.
void pcsc_disconnect(PcscHandle card);
// One control call; received is the count of output bytes.
long pcsc_control(PcscHandle card, uint32_t code, const uint8_t* in, size_t inLength, uint8_t* out,
                  size_t outSize, size_t& received);
// The system's control code of number n (SCARD_CTL_CODE).
uint32_t pcsc_control_code(uint32_t n);
// The control code of the reader's CCID escape.
uint32_t pcsc_escape_code(PcscHandle card);
// Restarts the coupler's vendor PC/SC readers through the device manager.
// True when the walk over the devices ended normally.
bool pcsc_restart_vendor_readers();

// -------------------------------------------------------------- devices
// The serial ports, USB devices and input devices of the system, and the
// arrivals and removals of devices: SetupAPI and device notifications on
// Windows, libudev on Linux. Tests put a source of their own in its place.

struct SerialDevice {
    std::string name;           // what CPL_Open takes: "COM3", "/dev/ttyACM0"
    std::vector<std::string> aliases;  // other names of the same port (udev links)
    bool usb = false;           // a port of a USB device
    uint16_t vendor = 0, product = 0;
    std::string serial;         // the USB device's serial number
    std::string location;       // where it is plugged in, stable across re-plugs
    std::string usbNode;        // Linux: the USB device's node, "/dev/bus/usb/001/005"
};

// The ports present now. Windows: the Ports class, with "PortName"; Linux:
// the ttys that stand for real hardware (no virtual consoles or unknown
// 8250 ports).
std::vector<SerialDevice> serial_devices();
// True when name names the port (Windows: its "PortName", ignoring case;
// Linux: its device path or one of its links, or a link resolving to it).
bool same_port(const SerialDevice& device, const std::string& name);
// The instance ids of every present device; false when the list cannot be
// made. An id that cannot be read is an empty text.
bool device_instance_ids(std::vector<std::string>& ids);

enum class DeviceEvent { Removal, Arrival };
struct DeviceWatch;
// Starts listening for devices that leave and arrive; nullptr when no
// notification can be had.
DeviceWatch* device_watch_open();
// Lets waiting notifications in and waits at most wait_ms for one of the
// kind asked for; true when one came. Others are dropped.
bool device_watch_wait(DeviceWatch* watch, DeviceEvent wanted, uint32_t wait_ms);
void device_watch_close(DeviceWatch* watch);
struct DeviceWatchClose {
    void operator()(DeviceWatch* watch) const noexcept { device_watch_close(watch); }
};
// A watch that stops listening when it goes; empty when no notification can
// be had.
using DeviceWatchHandle = std::unique_ptr<DeviceWatch, DeviceWatchClose>;
inline DeviceWatchHandle watch_devices() { return DeviceWatchHandle(device_watch_open()); }

// An input device of the system (Linux: an evdev node) and the USB device
// it belongs to.
struct InputDevice {
    std::string node;           // "/dev/input/event7"
    bool usb = false;
    uint16_t vendor = 0, product = 0;
};
// The input devices present now; none on Windows, whose key presses go to
// the desktop.
std::vector<InputDevice> input_devices();

// Tells a coupler in its keyboard personality to become a serial port: four
// toggles of Scroll Lock, each 10 ms then a 100 ms pause. Windows: key
// presses for the desktop; Linux: the Scroll Lock LED of the coupler's own
// input device. Nonzero when the sequence was given.
int hid_to_cdc_sequence();

// Sets the latency timer of an FTDI port bound to the kernel's driver.
bool serial_latency(const std::string& name, int ms);

// A device source of a test's own; nullptr puts the system's back. Tests
// play a coupler leaving and coming back (the simulator's unplug and replug
// of its pseudo-terminal) through watchWait, without root or real USB.
struct DeviceSource {
    std::vector<SerialDevice> (*serialDevices)();
    bool (*instanceIds)(std::vector<std::string>& ids);
    DeviceWatch* (*watchOpen)();
    bool (*watchWait)(DeviceWatch* watch, DeviceEvent wanted, uint32_t wait_ms);
    void (*watchClose)(DeviceWatch* watch);
    std::vector<InputDevice> (*inputDevices)();  // may be null: none
};
void set_device_source(const DeviceSource* source);

}  // namespace tavcpl::platform
