// Serial ports, devices and their arrivals and removals on Windows: the
// device installation interface, and device notifications to a message-only
// window; the HID-to-CDC request as Scroll Lock key presses.
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>

#include <cctype>
#include <memory>
#include <cstdlib>
#include <string>

#include "platform/devices_system.h"
#include "platform/platform.h"

namespace tavcpl::platform {

namespace {

// {4D36E978-E325-11CE-BFC1-08002BE10318}
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr const char kClassName[] = "DUMMY_CLASS";
constexpr const char kWindowName[] = "DevNotifWnd";
constexpr const char kCouplerInterface[] = "VID_7A5C&PID_0108";

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can give for bytes above 0x7F.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// "vid_7a5c" → 0x7A5C, from a lower-case hardware id.
uint16_t id_after(const std::string& id, const char* key) {
    size_t at = id.find(key);
    // Without the key the id counts as 0. Otherwise the four characters of the key are skipped and
    // at most four hex digits read, so "vid_" in "usb\vid_7a5c&pid_0108" gives 0x7A5C.
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::strtoul(id.substr(at + 4, 4).c_str(), nullptr, 16));
}

// The "PortName" text of a port's device key: at least 4 characters.
bool port_name(HDEVINFO set, SP_DEVINFO_DATA& device, std::string& name) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // SetupDiOpenDevRegKey reports failure as INVALID_HANDLE_VALUE, not as null.
    if (key == INVALID_HANDLE_VALUE) return false;
    char value[257] = {};
    // The size offered is one less than the zeroed buffer, so the text stays terminated even if
    // the registry value was stored without its ending zero.
    DWORD type = 0, size = 256;
    LONG rc = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    name = value;
    return name.size() >= 4;
}

}  // namespace

namespace system_devices {

// Lists the ports present now. A port whose name cannot be read is left out, while one lacking
// only its instance or hardware id is still listed, with those fields as they were initialised.
std::vector<SerialDevice> serial_devices() {
    std::vector<SerialDevice> out;
    HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return out;
    SP_DEVINFO_DATA device{};
    // SetupAPI checks cbSize, and the enumeration fails at once if it is not set.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        SerialDevice s;
        if (!port_name(set, device, s.name)) continue;
        char instance[256] = {};
        if (SetupDiGetDeviceInstanceIdA(set, &device, instance, sizeof instance, nullptr)) {
            s.location = instance;
            // a port enumerated by "USB" has an instance id under USB
            s.usb = equal_ignoring_case(s.location.substr(0, 4), "USB\\");
            // The last part of the instance id serves as the serial: "USB\VID_7A5C&PID_0108\0001"
            // gives "0001".
            size_t slash = s.location.rfind('\\');
            if (s.usb && slash != std::string::npos) s.serial = s.location.substr(slash + 1);
        }
        char hardware[256] = {};
        if (SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, nullptr,
                                              reinterpret_cast<PBYTE>(hardware), sizeof hardware - 1, nullptr)) {
            // The property is a list of zero-terminated strings. Building the text from the array
            // stops at the first zero, so only the first hardware id is searched.
            const std::string id = lower(hardware);
            s.vendor = id_after(id, "vid_");
            s.product = id_after(id, "pid_");
        }
        out.push_back(std::move(s));
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

// Appends to ids without clearing it. False means that the device set could not be opened.
bool instance_ids(std::vector<std::string>& ids) {
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        char instance[256] = {};
        // A device whose id cannot be read still gets an entry, an empty one, so the entries added
        // match the devices enumerated.
        if (!SetupDiGetDeviceInstanceIdA(set, &device, instance, sizeof instance, nullptr)) instance[0] = 0;
        ids.push_back(instance);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

}  // namespace system_devices

// The window procedure turns notifications into semaphore counts, and watch_wait takes them. The
// semaphores must outlive the window, whose procedure releases them.
struct DeviceWatch {
    HWND window = nullptr;
    HANDLE removal = nullptr;
    HANDLE arrival = nullptr;
    HDEVNOTIFY notification = nullptr;
};

namespace {

LRESULT CALLBACK watch_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DeviceWatch* w = reinterpret_cast<DeviceWatch*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    // This message comes before WM_CREATE, so the watch passed to CreateWindowExA is stored by the
    // time WM_CREATE needs it. Returning 1 lets the creation go on.
    case WM_NCCREATE: {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 1;
    }
    case WM_CREATE: {
        if (!w) return 0;
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        // 32 is the structure's size with its one-character name: 12 bytes of header fields, 16 of
        // GUID and 1 of name, padded to a multiple of 4.
        filter.dbcc_size = 32;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kUsbDeviceInterface;
        w->notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        return 0;
    }
    case WM_DESTROY:
        if (w && w->notification) UnregisterDeviceNotification(w->notification);
        if (w) w->notification = nullptr;
        return 0;
    case WM_DEVICECHANGE: {
        const DEV_BROADCAST_HDR* h = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        // lParam is null for events that carry no data, and the layout read below holds only for
        // the interface type, so both are checked before the cast.
        if (!w || !h || h->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return 0;
        // interface names are whole paths: every USB device's coming and going counts
        const char* name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam)->dbcc_name;
        if (equal_ignoring_case(name, kCouplerInterface)) return 0;
        if (wParam == DBT_DEVICEARRIVAL) ReleaseSemaphore(w->arrival, 1, nullptr);
        else if (wParam == DBT_DEVICEREMOVECOMPLETE) ReleaseSemaphore(w->removal, 1, nullptr);
        return 0;
    }
    default: return 0;
    }
}

}  // namespace

namespace system_devices {

DeviceWatch* watch_open() {
    std::unique_ptr<DeviceWatch> owned = std::make_unique<DeviceWatch>();
    DeviceWatch* w = owned.get();
    // With a maximum count of 1, several arrivals or removals before a wait merge into one signal.
    w->removal = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    w->arrival = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = watch_procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    // The class name can be registered only once per module, so opening a second watch while one
    // is open fails here and gives null.
    if (RegisterClassA(&wc))
        w->window = CreateWindowExA(0, kClassName, kWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, w);
    if (!w->window || !w->removal || !w->arrival) {
        watch_close(owned.release());
        return nullptr;
    }
    return owned.release();
}

// Must run on the thread that opened the watch, as messages reach a window only through its own
// thread. Notifications are handled during the peek, not during the wait, so a caller polls with
// repeated calls. A successful wait uses up the signal.
bool watch_wait(DeviceWatch* w, DeviceEvent wanted, uint32_t wait_ms) {
    if (!w) return false;
    MSG msg;
    if (PeekMessageA(&msg, w->window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    HANDLE semaphore = wanted == DeviceEvent::Removal ? w->removal : w->arrival;
    return WaitForSingleObject(semaphore, wait_ms) == WAIT_OBJECT_0;
}

void watch_close(DeviceWatch* w) {
    if (!w) return;
    // The window goes first: WM_DESTROY runs inside this call and still uses the watch, and a
    // class cannot be unregistered while a window of it exists. Each handle is tested because
    // watch_open also passes a half-built watch.
    if (w->window) DestroyWindow(w->window);
    UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
    if (w->removal) CloseHandle(w->removal);
    if (w->arrival) CloseHandle(w->arrival);
    std::unique_ptr<DeviceWatch> owned(w);  // goes with this scope
}

// Key presses go to the desktop: no input device is addressed.
std::vector<InputDevice> input_devices() { return {}; }

}  // namespace system_devices

bool same_port(const SerialDevice& d, const std::string& name) { return equal_ignoring_case(d.name, name); }

namespace {

// Spins on the performance counter, as the coupler's timing wants.
void busy_wait_ms(LONGLONG ms) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    // Counter ticks per millisecond: a 10 MHz counter gives 10000, so a 10 ms wait ends after
    // 100000 ticks. A result of 0 would divide by zero below, so the wait is then skipped.
    const LONGLONG perMs = frequency.QuadPart / 1000;
    if (perMs <= 0) return;
    QueryPerformanceCounter(&start);
    do {
        QueryPerformanceCounter(&now);
    } while ((now.QuadPart - start.QuadPart) / perMs < ms);
}

DWORD WINAPI press_scroll_lock(void*) {
    // Four presses of 10 ms down and 100 ms up take about 440 ms. The even count leaves the Scroll
    // Lock state as it was found.
    for (int i = 0; i < 4; ++i) {
        keybd_event(VK_SCROLL, 0, KEYEVENTF_EXTENDEDKEY, 0);
        busy_wait_ms(10);
        keybd_event(VK_SCROLL, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
        busy_wait_ms(100);
    }
    return 0;
}

}  // namespace

// A thread that cannot be started gives 0; the host process goes on.
int hid_to_cdc_sequence() {
    HANDLE thread = CreateThread(nullptr, 0, press_scroll_lock, nullptr, 0, nullptr);
    if (!thread) return 0;
    // Blocks the caller until the whole key sequence has been sent. The 1 returned afterwards says
    // that the sequence ran, not that a device reacted to it.
    WaitForSingleObject(thread, INFINITE);
    return CloseHandle(thread) ? 1 : 0;
}

// The FTDI ports of the D2XX driver are reached through the driver.
bool serial_latency(const std::string&, int) { return false; }

}  // namespace tavcpl::platform
