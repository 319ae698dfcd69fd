// Platform check, log file, local time, clocks, the message pump and
// dynamic libraries on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace tavcpl::platform {

int platform_family() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // the version may be reported lower than it is; the family never is
    if (!GetVersionExA(&info)) return -1;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 1;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 4) return 0;
    return -1;
}

// ------------------------------------------------------------- the log

namespace {

// The text at the end of the file, in one write unless the system takes
// fewer bytes at a time.
bool append(const std::string& path, const char* p, size_t left) {
    // no sharing, only for the moment of one line: the file can be copied or
    // deleted between calls
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
    while (ok && left > 0) {
        DWORD n = 0;
        ok = WriteFile(file, p, static_cast<DWORD>(left), &n, nullptr) && n > 0;
        p += n;
        left -= n;
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

bool append_to_file(const std::string& path, const std::string& text) {
    return append(path, text.data(), text.size());
}

bool append_log_line(unsigned log, const char* text, size_t size) { return append(log_path(log), text, size); }

// Each line opens and closes its log: nothing is kept for a coupler.
void release_log(unsigned) {}

LocalTime local_time() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return LocalTime{t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute, t.wSecond};
}

// --------------------------------------------------------------- clocks

namespace {
std::atomic<uint32_t (*)()> g_tick_source{nullptr};
}  // namespace

uint32_t tick_ms() {
    uint32_t (*source)() = g_tick_source.load();
    return source ? source() : GetTickCount();
}

void set_tick_source(uint32_t (*source)()) { g_tick_source.store(source); }

void sleep_ms(uint32_t ms) {
    // wakes for every message that arrives, so a host's window stays alive
    const DWORD start = GetTickCount();
    for (;;) {
        pump_messages();
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_ALLINPUT);
    }
}

void pump_messages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT belongs to no window; hosts have always seen it dropped here
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// ----------------------------------------------------- dynamic libraries

void* library_open(const char* name) { return name ? reinterpret_cast<void*>(LoadLibraryA(name)) : nullptr; }

void* library_symbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* library_entry(void* library, const char* /*name*/, int ordinal) {
    // the driver's entries are bound by ordinal, as hosts' installations expect
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
}

void library_close(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace tavcpl::platform
